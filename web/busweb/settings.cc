/*
 * Builds Settings from the UCI package "busweb", starting from the defaults and overriding only
 * what the package gives within range. busweb sections set numbers and host names, user sections
 * add name-to-hash pairs, and access sections add or extend per-object entries. If there is no
 * access section at all, default_access() supplies the list. If the package cannot be loaded, the
 * defaults stand.
 */
#include "settings.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <uci.h>

namespace busweb {

namespace {

const char kPackage[] = "busweb";

// Falls back on null, empty, non-numeric, partly numeric ("30s") or out-of-range text. For
// example, "0" for session_timeout with lo 1 keeps the previous value. An overflowing number
// exceeds hi and falls back too.
int bounded_int(const char *text, int fallback, int lo, int hi)
{
	if (!text || !*text)
		return fallback;
	char *end = nullptr;
	long v = strtol(text, &end, 10);
	if (*end || v < lo || v > hi)
		return fallback;
	return static_cast<int>(v);
}

// The values of an option or a list.
void add_values(uci_context *ctx, uci_section *s, const char *name, std::set<std::string> &out)
{
	uci_option *o = uci_lookup_option(ctx, s, name);
	if (!o)
		return;
	// A plain option adds one value and a list adds each item. Values accumulate across sections
	// and never replace earlier ones.
	if (o->type == UCI_TYPE_STRING) {
		out.insert(o->v.string);
		return;
	}
	uci_element *e;
	uci_foreach_element(&o->v.list, e)
		out.insert(e->name);
}

void read_access(uci_context *ctx, uci_section *s, std::map<std::string, Access> &out)
{
	const char *object = uci_lookup_option_string(ctx, s, "object");
	if (!object || !*object)
		return;
	// Sections naming the same object merge: their methods add up, and a later valid timeout
	// overrides an earlier one.
	Access &a = out[object];
	a.timeout_s = bounded_int(uci_lookup_option_string(ctx, s, "timeout"), a.timeout_s, 1, kMaxCallTimeout);
	add_values(ctx, s, "method", a.methods);
}

void read_main(uci_context *ctx, uci_section *s, Settings &st)
{
	struct Field {
		const char *option;
		int Settings::*field;
		int lo, hi;
	};
	// Option name, member and bounds per row. A missing or out-of-range value keeps the current
	// member, so a second busweb section overrides only what it sets.
	static constexpr Field fields[] = {
		{ "session_timeout", &Settings::session_timeout_s, 1, kMaxSessionTimeout },
		{ "session_lifetime", &Settings::session_lifetime_s, 1, kMaxSessionLifetime },
		{ "sessions_per_user", &Settings::sessions_per_user, 1, kMaxSessionsPerUser },
		{ "bus_connections", &Settings::bus_connections, 1, kMaxBusConnections },
		{ "max_connections", &Settings::max_connections, 1, kMaxConnections },
		{ "max_connections_per_address", &Settings::max_connections_per_address, 1, kMaxConnections },
		{ "request_head_timeout", &Settings::request_head_timeout_s, 1, kMaxRequestTimeout },
		{ "request_body_timeout", &Settings::request_body_timeout_s, 1, kMaxRequestTimeout },
		{ "login_free_attempts", &Settings::login_free_attempts, 1, kMaxLoginFreeAttempts },
		{ "login_max_delay", &Settings::login_max_delay_s, 1, kMaxLoginDelay },
	};
	for (const Field &f : fields)
		st.*f.field = bounded_int(uci_lookup_option_string(ctx, s, f.option), st.*f.field, f.lo, f.hi);
	add_values(ctx, s, "hostname", st.hostnames);
}

} // namespace

std::map<std::string, Access> default_access()
{
	std::map<std::string, Access> m;
	m["dnp3_client.rpc"] = { { "tcp.test", "serial.test", "get_tags", "get_tag_value" }, 90 };
	m["iec60870_client.rpc"] = { { "test", "scan", "get_tags", "get_tag_value" }, 120 };
	m["iec60870_client.app"] = { { "status", "history", "latest" }, 10 };
	return m;
}

Settings load_settings()
{
	Settings st;
	// The unique_ptr frees the context on every return path.
	std::unique_ptr<uci_context, void (*)(uci_context *)> ctx(uci_alloc_context(), uci_free_context);
	uci_package *pkg = nullptr;
	bool any_access = false;

	if (ctx && uci_load(ctx.get(), kPackage, &pkg) == UCI_OK && pkg) {
		uci_element *e;
		uci_foreach_element(&pkg->sections, e) {
			uci_section *s = uci_to_section(e);
			if (!strcmp(s->type, "busweb")) {
				read_main(ctx.get(), s, st);
			} else if (!strcmp(s->type, "user")) {
				const char *name = uci_lookup_option_string(ctx.get(), s, "name");
				const char *hash = uci_lookup_option_string(ctx.get(), s, "password");
				// A user without a password option is skipped, so that name can never log in.
				if (name && *name && hash && *hash)
					st.password_hashes[name] = hash;
			} else if (!strcmp(s->type, "access")) {
				// Set before the object is checked, so even an access section without an object
				// turns off the defaults.
				any_access = true;
				read_access(ctx.get(), s, st.access);
			}
		}
	}
	if (!any_access)
		st.access = default_access();
	return st;
}

} // namespace busweb
