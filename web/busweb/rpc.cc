/*
 * Answers JSON-RPC 2.0 request bodies for the browser. handle() accepts only complete UTF-8 JSON,
 * dispatch() checks the envelope and picks "call" or "list", and call() handles the "session"
 * object's login and destroy itself. Every other call goes over the bus only when the session is
 * live and the access list names both object and method. Settings are fetched afresh for each
 * call, login and list, so password and access changes apply to the next request. Every answer is
 * one JSON object built by envelope(), error() or result(), and handle() releases both the parsed
 * request and the answer.
 */
#include "rpc.h"

#include <syslog.h>

#include <chrono>
#include <cstring>

#include <libubus.h>

#include "password.h"
#include "request_text.h"

namespace busweb {

const char kNullSession[] = "00000000000000000000000000000000";

namespace {

json_object *envelope(json_object *id)
{
	json_object *o = json_object_new_object();
	json_object_object_add(o, "jsonrpc", json_object_new_string("2.0"));
	// The id gets its own reference because it is borrowed from the request, which handle() puts
	// right after dispatch. A null id is added as a JSON null.
	json_object_object_add(o, "id", id ? json_object_get(id) : nullptr);
	return o;
}

// Used for protocol failures: parse errors, bad envelopes, bad params and denied access. A bus
// call that fails still goes back through result() with its ubus status.
json_object *error(json_object *id, int code, const char *message)
{
	json_object *o = envelope(id);
	json_object *e = json_object_new_object();
	json_object_object_add(e, "code", json_object_new_int(code));
	json_object_object_add(e, "message", json_object_new_string(message));
	json_object_object_add(o, "error", e);
	return o;
}

// "result": [status] or [status, reply]; takes reply.
json_object *result(json_object *id, int status, json_object *reply)
{
	json_object *o = envelope(id);
	json_object *r = json_object_new_array();
	json_object_array_add(r, json_object_new_int(status));
	// Without a reply the result is the one-element array, such as [6] for a refused login.
	if (reply)
		json_object_array_add(r, reply);
	json_object_object_add(o, "result", r);
	return o;
}

// Null both when i is past the end and when the element is not a string, so callers test one
// pointer for both cases.
const char *string_at(json_object *arr, size_t i)
{
	json_object *v = json_object_array_get_idx(arr, i);
	return v && json_object_is_type(v, json_type_string) ? json_object_get_string(v) : nullptr;
}

// Null when the member is missing or not a string, so a password given as the number 1 counts as
// absent.
const char *member_string(json_object *obj, const char *name)
{
	json_object *v = nullptr;
	if (!json_object_object_get_ex(obj, name, &v) || !json_object_is_type(v, json_type_string))
		return nullptr;
	return json_object_get_string(v);
}

// A user name fit for the log: printable ASCII of a sane length.
std::string loggable(const char *name)
{
	std::string out;
	// Stops at 64 characters. Control characters, bytes outside printable ASCII and the single
	// quote become '?', because the log line wraps the name in single quotes. A null name gives
	// "".
	for (const char *p = name; p && *p && out.size() < 64; p++)
		out += *p >= 0x20 && *p < 0x7f && *p != '\'' ? *p : '?';
	return out;
}

// Seconds a login waits for a free hash slot before it is turned away.
constexpr auto kHashWait = std::chrono::seconds(5);

} // namespace

std::string rpc_error_text(int code, const char *message)
{
	// There is no parsed request here, so the id is always null.
	json_object *o = error(nullptr, code, message);
	std::string text = json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN);
	json_object_put(o);
	return text;
}

std::string Rpc::handle(const std::string &body, const std::string &client)
{
	// Text that is not UTF-8 is no JSON, and none of it is echoed back.
	json_object *req = nullptr;
	bool complete = false;
	if (valid_utf8(body)) {
		json_tokener *tok = json_tokener_new();
		// json-c takes the length as an int.
		req = json_tokener_parse_ex(tok, body.data(), static_cast<int>(body.size()));
		// The tokener must have used every byte, so "{...} trailing" is a parse error rather than
		// its first value. An empty body yields no object and is a parse error too.
		complete = req && json_tokener_get_error(tok) == json_tokener_success &&
			   json_tokener_get_parse_end(tok) == body.size();
		json_tokener_free(tok);
	}

	json_object *answer;
	if (!complete) {
		answer = error(nullptr, kParseError, "Parse error");
	} else {
		json_object *id = nullptr;
		// An id is only looked for when the request is an object, so arrays and scalars are
		// answered with a null id.
		if (json_object_is_type(req, json_type_object))
			json_object_object_get_ex(req, "id", &id);
		// A body for which has_nul() holds is refused as an invalid request, with its id echoed,
		// even though the JSON parsed.
		answer = has_nul(body) ? error(id, kInvalidRequest, "Invalid request") : dispatch(req, id, client);
	}
	// Putting a null object does nothing, so the parse-failure path needs no branch here.
	json_object_put(req);
	std::string text = json_object_to_json_string_ext(answer, JSON_C_TO_STRING_PLAIN);
	json_object_put(answer);
	return text;
}

// jsonrpc must be the string "2.0", method must be a string and params an array, and any miss
// gives -32600. Only "call" and "list" exist; any other name gives -32601.
json_object *Rpc::dispatch(json_object *req, json_object *id, const std::string &client)
{
	if (!json_object_is_type(req, json_type_object))
		return error(nullptr, kInvalidRequest, "Invalid request");
	const char *version = member_string(req, "jsonrpc");
	const char *method = member_string(req, "method");
	json_object *params = nullptr;
	json_object_object_get_ex(req, "params", &params);
	if (!version || strcmp(version, "2.0") || !method || !json_object_is_type(params, json_type_array))
		return error(id, kInvalidRequest, "Invalid request");
	if (!strcmp(method, "call"))
		return call(params, id, client);
	if (!strcmp(method, "list"))
		return list(params, id);
	return error(id, kMethodNotFound, "Method not found");
}

json_object *Rpc::call(json_object *params, json_object *id, const std::string &client)
{
	const char *session = string_at(params, 0);
	const char *object = string_at(params, 1);
	const char *method = string_at(params, 2);
	json_object *args = json_object_array_get_idx(params, 3);
	// Exactly four params are needed: session, object and method strings, then an args object. For
	// example ["x","y"], a number as session, or [] as args all give -32602.
	if (json_object_array_length(params) != 4 || !session || !object || !method ||
	    !json_object_is_type(args, json_type_object))
		return error(id, kInvalidParams, "Invalid params");

	// Login is routed before any session check, so its session string is never looked at.
	if (!strcmp(object, "session") && !strcmp(method, "login"))
		return login(args, id, client);
	// One settings snapshot serves both the session check and the access lookup, so the two agree
	// within the request.
	Settings st = settings_();
	// touch() also drops a session whose user's hash in these settings differs from the one it
	// logged in with.
	if (!sessions_.touch(session, st.password_hashes))
		return error(id, kAccessDenied, "Access denied");
	// Destroy comes after touch(), so only a live session can end itself, and it needs no access
	// entry.
	if (!strcmp(object, "session") && !strcmp(method, "destroy")) {
		sessions_.destroy(session);
		return result(id, UBUS_STATUS_OK, nullptr);
	}

	// Names must match exactly. "get_tags " with a trailing space, or an object missing from the
	// map, gets the same -32002 as a dead session.
	auto acc = st.access.find(object);
	if (acc == st.access.end() || !acc->second.methods.count(method))
		return error(id, kAccessDenied, "Access denied");

	json_object *reply = nullptr;
	// The object's timeout in seconds becomes milliseconds (the 60 s default gives 60000). The bus
	// status goes back unchanged, so a plug-in's own refusal still arrives as [status, reply].
	int status = bus_.call(object, method, args, acc->second.timeout_s * 1000, &reply);
	// An empty reply object is dropped, so the answer reads [status] alone, such as [4].
	if (json_object_object_length(reply) == 0) {
		json_object_put(reply);
		reply = nullptr;
	}
	return result(id, status, reply);
}

// A hash to check against for unknown users, so that the answer takes as
// long as for a known one and does not tell which names exist.
static const std::string &decoy_hash()
{
	// Hashed once on first use. A function-local static is initialised exactly once, even if
	// logins run concurrently.
	static const std::string hash = hash_password("decoy");
	return hash;
}

json_object *Rpc::login(json_object *args, json_object *id, const std::string &client)
{
	const char *user = member_string(args, "username");
	const char *password = member_string(args, "password");
	Settings st = settings_();
	int wait_s = 0;
	// Throttling by user name and client address comes before any hash work, and a missing name
	// counts as "". On refusal wait_s goes into the text, e.g. "try again in 4 s".
	if (!throttle_.admit(user ? user : "", client, st.login_free_attempts, st.login_max_delay_s, &wait_s)) {
		json_object *reply = json_object_new_object();
		std::string text = "Too many failed logins; try again in " + std::to_string(wait_s) + " s";
		json_object_object_add(reply, "error", json_object_new_string(text.c_str()));
		return result(id, UBUS_STATUS_PERMISSION_DENIED, reply);
	}
	// At most kHashSlots (2) checks hold a slot at once. Another login waits up to kHashWait and
	// is then answered with a timeout status. The slot object lives until login returns.
	HashSlots::Hold slot(hashes_, kHashWait);
	if (!slot) {
		json_object *reply = json_object_new_object();
		json_object_object_add(reply, "error", json_object_new_string("Too many logins at once; try again"));
		return result(id, UBUS_STATUS_TIMEOUT, reply);
	}
	auto it = user ? st.password_hashes.find(user) : st.password_hashes.end();
	bool known = it != st.password_hashes.end();
	// check_ runs on every admitted login: against the decoy hash when the name is unknown or
	// missing, and only then are known and password tested. A non-string password is checked as
	// "".
	bool ok = check_(password ? password : "", known ? it->second : decoy_hash()) && known && password;
	if (!ok) {
		// Every cause of failure, whether bad name, bad password or missing field, logs the same
		// way and answers with a bare permission-denied status. An empty client address is logged
		// as "?".
		syslog(LOG_NOTICE, "busweb: failed login for '%s' from %s", loggable(user).c_str(),
		       client.empty() ? "?" : client.c_str());
		return result(id, UBUS_STATUS_PERMISSION_DENIED, nullptr);
	}
	throttle_.succeeded(user, client);
	// The session keeps the hash it was made with, so a changed or removed password entry ends it
	// at its next touch(). Per-user and time limits come from the same snapshot.
	std::string sid =
		sessions_.create(user, st.session_timeout_s, st.session_lifetime_s, it->second, st.sessions_per_user);
	if (sid.empty())
		return result(id, UBUS_STATUS_UNKNOWN_ERROR, nullptr);
	json_object *reply = json_object_new_object();
	json_object_object_add(reply, "ubus_rpc_session", json_object_new_string(sid.c_str()));
	json_object_object_add(reply, "timeout", json_object_new_int(st.session_timeout_s));
	// user is non-null here because known was true.
	json_object_object_add(reply, "username", json_object_new_string(user));
	return result(id, UBUS_STATUS_OK, reply);
}

json_object *Rpc::list(json_object *params, json_object *id)
{
	const char *session = string_at(params, 0);
	Settings st = settings_();
	// A missing session string and a dead session both give -32002.
	if (!session || !sessions_.touch(session, st.password_hashes))
		return error(id, kAccessDenied, "Access denied");
	json_object *all = nullptr;
	// The listing uses a fixed 10000 ms instead of the per-object timeouts.
	int rc = bus_.list(&all, 10000);
	if (rc != UBUS_STATUS_OK) {
		json_object_put(all);
		return result(id, rc, nullptr);
	}
	// Only what the access list lets the browser call, and only the named
	// objects when names follow the session.
	json_object *shown = json_object_new_object();
	size_t wanted = json_object_array_length(params);
	json_object_object_foreach(all, path, methods) {
		auto acc = st.access.find(path);
		if (acc == st.access.end())
			continue;
		// With only the session in params, every allowed object is shown. With further names, an
		// object is shown only if one of them matches it exactly, and non-string names match
		// nothing.
		bool named = wanted <= 1;
		for (size_t i = 1; i < wanted && !named; i++) {
			const char *n = string_at(params, i);
			named = n && !strcmp(n, path);
		}
		if (!named)
			continue;
		json_object *allowed = json_object_new_object();
		// Each allowed method keeps its argument signature. The extra reference is needed because
		// all is put below while shown still holds these.
		json_object_object_foreach(methods, m, sig) {
			if (acc->second.methods.count(m))
				json_object_object_add(allowed, m, json_object_get(sig));
		}
		// An allowed object whose bus methods are all unlisted still appears, as an empty object.
		json_object_object_add(shown, path, allowed);
	}
	json_object_put(all);
	json_object *o = envelope(id);
	// Unlike call, the listing is the result itself rather than a [status, reply] array.
	json_object_object_add(o, "result", shown);
	return o;
}

} // namespace busweb
