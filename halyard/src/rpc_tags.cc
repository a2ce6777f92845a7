// "get_tags" and "get_tag_value": every configured read request is a tag;
// reading one runs its request right then, forwarded or locally.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <tag.h>

#include "config_snapshot.h"
#include "debug.h"
#include "rpc.h"
#include "rpc_forward.h"
#include "run_pool.h"
#include "tag_reply.h"

namespace halyard {

namespace {

// What a tag needs to run its request: copies that own their texts.
struct dnp3_tag_priv {
	// Holds copies of the configuration's client and request whose text pointers are owned by this
	// struct and are released by dnp3_tag_priv_free.
	dnp3_client client;
	dnp3_request request;
};

using tag_handler = int (*)(struct tag_manager *, struct ubus_context *, struct ubus_request_data *,
			    struct blob_attr *, struct blob_buf *);

int dnp3_tag_read_cb(struct tag *tag, void *user);

const char *or_empty(const char *s)
{
	return s ? s : "";
}

// Frees only the texts that make_priv duplicated: the link (ip or port, chosen by is_tcp), the
// master name and the request name. Each pointer is nulled afterwards, so a second call frees
// nothing. free on a null field does nothing, so a partly filled priv can be released.
void dnp3_tag_priv_free(void *p)
{
	auto *priv = static_cast<dnp3_tag_priv *>(p);

	if (!priv)
		return;
	dnp3_client &c = priv->client;
	if (c.is_tcp) {
		free(c.tcp.ip);
		c.tcp.ip = nullptr;
	} else {
		free(c.serial.port);
		c.serial.port = nullptr;
	}
	dnp3_master_opts &m = c.is_tcp ? c.tcp.master : c.serial.master;
	free(m.name);
	m.name = nullptr;
	free(priv->request.name);
	priv->request.name = nullptr;
}

// A copy of src in dst, or dst left null when there is no text.
bool copy_text(char *&dst, const char *src)
{
	dst = src ? strdup(src) : nullptr;
	// A missing source counts as success with dst left null; only a failed strdup of a real text
	// returns false.
	return !src || dst;
}

// Fills priv from the configuration with texts of its own, which outlive
// the configuration; false (owning nothing) when a copy fails.
bool make_priv(const dnp3_client &c, const dnp3_request &r, dnp3_tag_priv &priv)
{
	const dnp3_master_opts &src = c.is_tcp ? c.tcp.master : c.serial.master;

	// The struct copies below bring the configuration's pointers along, so every text field is
	// reset to null before duplication. A failed copy then frees only what this function
	// allocated. request.id is left null because the tag never uses it.
	priv = {};
	priv.client.is_tcp = c.is_tcp;
	if (c.is_tcp)
		priv.client.tcp = c.tcp;
	else
		priv.client.serial = c.serial;
	priv.request = r;
	priv.request.id = nullptr;

	dnp3_master_opts &m = c.is_tcp ? priv.client.tcp.master : priv.client.serial.master;
	char *&link = c.is_tcp ? priv.client.tcp.ip : priv.client.serial.port;
	link = m.name = priv.request.name = nullptr;

	// The && chain stops at the first failed copy, leaving the later fields null, so the free that
	// follows never touches a configuration pointer.
	bool ok = copy_text(link, c.is_tcp ? c.tcp.ip : c.serial.port) && copy_text(m.name, src.name) &&
		  copy_text(priv.request.name, r.name);
	if (!ok)
		dnp3_tag_priv_free(&priv);
	return ok;
}

void register_tag(struct tag_manager *manager, const dnp3_client &c, const dnp3_request &r)
{
	const dnp3_master_opts &m = c.is_tcp ? c.tcp.master : c.serial.master;
	// The tag id is "<client id>.<request id>", for example "c1.r2"; a missing id becomes an empty
	// text, giving ".r2". find_records rebuilds the id the same way to map a tag back to its
	// records.
	std::string id = std::string(or_empty(c.id)) + "." + or_empty(r.id);
	std::string description =
		std::string("Client: ") + or_empty(m.name) + " | Request: " + or_empty(r.name);
	dnp3_tag_priv priv;

	if (!make_priv(c, r, priv)) {
		debug_trace(TRACE_ERROR, "read_tags", "%s -> Failed to allocate memory for tag %s", id.c_str());
		return;
	}

	struct tag_description d = {};
	d.name = id.c_str();
	d.id = id.c_str();
	d.description = description.c_str();
	d.source = "dnp3_client";
	d.type = dnp3_tag_type(r.data_type);
	// index_count is used as the last point index, not a count: index 10 and index_count 14 give
	// 14 - 10 + 1 = 5 values.
	d.count = static_cast<unsigned>(r.index_count) - static_cast<unsigned>(r.index) + 1u;
	d.type_size = tag_type_size(d.type);
	d.read_cb = dnp3_tag_read_cb;
	d.priv = &priv;
	d.priv_size = sizeof(priv);
	d.priv_free = dnp3_tag_priv_free;
	// The texts now belong to the tag, or were released by a failed registration.
	tag_register(manager, &d);
}

// One tag per configured request of the snapshot.
void read_tags(struct tag_manager *manager, const ConfigSnapshot &config)
{
	// Registers one tag for each request of each client, in configuration order.
	const dnp3_config &cfg = config.get();

	for (size_t i = 0; i < cfg.client_count; i++)
		for (size_t j = 0; j < cfg.clients[i].request_count; j++)
			register_tag(manager, cfg.clients[i], cfg.clients[i].requests[j]);
}

std::shared_ptr<const ConfigSnapshot> load_config()
{
	// The argument true is passed to the snapshot loader. A null result is logged under both
	// handler names and returned as is, and each caller then answers with an unknown error.
	auto config = ConfigSnapshot::load(true);
	if (!config) {
		debug_trace(TRACE_WARNING, "read_tags", "%s -> Failed to read config");
		debug_trace(TRACE_WARNING, "execute_dnp3_tag_ubus_handler", "%s -> Failed to read tags from configuration");
	}
	return config;
}

const char *strto_parity(int parity)
{
	static constexpr const char *names[] = { "none", "even", "odd", "mark", "space" };
	// The unsigned cast turns negative values into large ones, so a single comparison rejects both
	// ends. For example, 2 gives "odd", while -1 or 5 gives "none" and an error log.
	if (static_cast<unsigned>(parity) < 5)
		return names[parity];
	debug_trace(TRACE_ERROR, __func__, "%s -> Invalid parity value: %d", parity);
	return "none";
}

const char *strto_flow_control(int flow)
{
	static constexpr const char *names[] = { "none", "rts/cts", "xon/xoff" };
	// Same single unsigned bound as the parity table: 1 gives "rts/cts", and anything outside 0..2
	// gives "none".
	if (static_cast<unsigned>(flow) < 3)
		return names[flow];
	debug_trace(TRACE_ERROR, __func__, "%s -> Invalid flow control value: %d", flow);
	return "none";
}

// The arguments of "tcp.test" / "serial.test" for this tag's request.
void dnp3_inst_to_blob(const dnp3_tag_priv &priv, struct blob_buf *b)
{
	const dnp3_client &c = priv.client;
	const dnp3_master_opts &m = c.is_tcp ? c.tcp.master : c.serial.master;
	const dnp3_request &r = priv.request;

	debug_trace(TRACE_DEBUG, __func__, "%s -> Forming DNP3 request");
	// Builds exactly the argument set the test policies describe, so the application or the local
	// runner receives the same fields a direct test call would carry. "count" carries index_count,
	// the last index.
	blobmsg_add_string(b, "name", r.name ? r.name : kDefaultMasterName);
	blobmsg_add_u32(b, "data_type", r.data_type);
	blobmsg_add_u32(b, "index", r.index);
	blobmsg_add_u32(b, "count", r.index_count);
	blobmsg_add_u32(b, "local_addr", m.local_addr);
	blobmsg_add_u32(b, "remote_addr", m.remote_addr);
	blobmsg_add_u32(b, "timeout", m.timeout);
	if (c.is_tcp) {
		blobmsg_add_string(b, "ip", or_empty(c.tcp.ip));
		blobmsg_add_u32(b, "port", c.tcp.port);
		return;
	}
	blobmsg_add_string(b, "device", or_empty(c.serial.port));
	blobmsg_add_u32(b, "baudrate", c.serial.baud_rate);
	blobmsg_add_u32(b, "databits", c.serial.data_bits);
	blobmsg_add_u32(b, "stopbits", c.serial.stop_bits);
	blobmsg_add_u32(b, "time_duration", c.serial.time_duration);
	blobmsg_add_string(b, "parity", strto_parity(c.serial.parity));
	blobmsg_add_string(b, "flowcontrol", strto_flow_control(c.serial.flow_control));
}

// Keeps the application's last reply message in the read's buffer.
void ubus_dnp3_invoke_tag_reply_cb(struct ubus_request *request, int, struct blob_attr *msg)
{
	auto *reply = static_cast<struct blob_buf *>(request ? request->priv : nullptr);

	debug_trace(TRACE_VERBOSE, __func__, "%s -> DNP3 application tag reply received");
	if (!reply || !msg)
		return;
	// Each message resets the buffer, so only the last message the application sends is kept. A
	// failed copy leaves the buffer empty, which tag_read_finish reports as no response (-6).
	blob_buf_init(reply, 0);
	if (!blob_put_raw(reply, blob_data(msg), blob_len(msg))) {
		debug_trace(TRACE_ERROR, __func__, "%s -> Failed to copy the application's reply");
		blob_buf_init(reply, 0);
	}
}

// Blocking read path used by the tag library's callback. When ctx is null, or the application
// object cannot be found or has id 0, the request runs locally. Otherwise ubus_invoke_fd waits up
// to kForwardTimeoutMs for the application's answer. Returns 0 when the request ran and -1 when it
// did not; the reply buffer holds whatever came back.
int execute_dnp3_request(const dnp3_tag_priv &priv, struct ubus_context *ctx, struct blob_buf *reply)
{
	const char *method = priv.client.is_tcp ? "tcp.test" : "serial.test";
	uint32_t id = 0;
	BlobBuf request;

	if (!request.ok()) {
		debug_trace(TRACE_ERROR, __func__, "%s -> Failed to initialize request blob buffer");
		return -1;
	}
	dnp3_inst_to_blob(priv, request.get());

	if (ctx && !ubus_lookup_id(ctx, kAppObject, &id) && id) {
		debug_trace(TRACE_DEBUG, __func__, "%s -> DNP3 application '%s' found (id=%u), forwarding request via UBUS",
			    kAppObject, id);
		int rc = ubus_invoke_fd(ctx, id, method, request.get()->head, ubus_dnp3_invoke_tag_reply_cb, reply,
					kForwardTimeoutMs, -1);
		if (rc) {
			debug_trace(TRACE_ERROR, __func__, "%s -> ubus_invoke for %s failed with code %d", method, rc);
			return -1;
		}
		return 0;
	}
	debug_trace(TRACE_DEBUG, __func__, "%s -> DNP3 application '%s' not found, handling request locally",
		    kAppObject);
	return rpc_handle_local_test_request(&priv.client, &priv.request, reply) ? -1 : 0;
}

// The tag's values from what its request brought back; executed is the
// request's own result (0 ran, -1 not). 0, -6 or -7 as the read callback.
int tag_read_finish(struct tag *tag, unsigned int first_index, int executed, struct blob_buf *reply)
{
	const char *name = or_empty(tag->name);

	// -6 means nothing usable came back: either the request did not run or its reply is empty. -7
	// means a reply arrived but could not be turned into the tag's values.
	if (executed) {
		debug_trace(TRACE_ERROR, "dnp3_tag_read_cb", "%s -> Failed to execute DNP3 request for tag: %s", name);
		return -6;
	}
	struct blob_attr *head = reply->head;
	if (!head || !blob_len(head)) {
		debug_trace(TRACE_ERROR, "dnp3_tag_read_cb", "%s -> No response received for tag: %s", name);
		return -6;
	}
	// blob_to_tag leaves one flag per tag value in set. With first_index 10, a false set[2] is
	// reported as point 12.
	std::vector<bool> set;
	if (blob_to_tag(tag, first_index, head, &set)) {
		debug_trace(TRACE_ERROR, "dnp3_tag_read_cb", "%s -> Failed to parse response and update tag values for: %s", name);
		return -7;
	}
	// a point the reply did not bring (or brought as another type) has no
	// value: the read fails rather than show a zero that was never read
	for (size_t i = 0; i < set.size(); i++) {
		if (!set[i]) {
			debug_trace(TRACE_ERROR, "dnp3_tag_read_cb", "%s -> Point %u missing from the reply for: %s",
				    first_index + static_cast<unsigned>(i), name);
			return -7;
		}
	}
	debug_trace(TRACE_INFO, "dnp3_tag_read_cb", "%s -> Tag read successfully: %s", name);
	return 0;
}

void trace_tag_read(const struct tag *tag, const dnp3_request &r)
{
	debug_trace(TRACE_INFO, "dnp3_tag_read_cb", "%s -> Reading tag: %s (data_type=%d, index=%d, count=%d)",
		    or_empty(tag->name), r.data_type, r.index, r.index_count);
}

int dnp3_tag_read(struct tag *tag, void *user)
{
	// Returns -1 when the tag or its private data is missing, and -2 when the reply buffer cannot
	// be set up. After that, the result is tag_read_finish's 0, -6 or -7. user is passed on as the
	// bus context for execute_dnp3_request.
	auto *priv = static_cast<dnp3_tag_priv *>(tag ? tag->priv : nullptr);

	if (!priv) {
		debug_trace(TRACE_ERROR, "dnp3_tag_read_cb", "%s -> Invalid tag or tag private data");
		return -1;
	}
	BlobBuf reply;
	if (!reply.ok()) {
		debug_trace(TRACE_ERROR, "dnp3_tag_read_cb", "%s -> Failed to initialize reply blob buffer");
		return -2;
	}
	trace_tag_read(tag, priv->request);
	int executed = execute_dnp3_request(*priv, static_cast<struct ubus_context *>(user), reply.get());
	return tag_read_finish(tag, static_cast<unsigned>(priv->request.index), executed, reply.get());
}

// Called by the tag library, which is C: nothing may be thrown through it.
int dnp3_tag_read_cb(struct tag *tag, void *user)
{
	// -6 is the fallback result handed to no_throw, the same value a failed request produces.
	return no_throw(__func__, -6, [&] { return dnp3_tag_read(tag, user); });
}

int handle_get_tags(struct tag_manager *manager, struct ubus_context *, struct ubus_request_data *,
		    struct blob_attr *, struct blob_buf *reply)
{
	// Writes the whole tag list; the bus context, request and message are not used.
	if (tag_manager_to_blob(manager, reply)) {
		debug_trace(TRACE_ERROR, __func__, "%s -> Failed to put the tag list into the reply");
		// never a half-written list
		blob_buf_init(reply, 0);
		return UBUS_STATUS_UNKNOWN_ERROR;
	}
	return UBUS_STATUS_OK;
}

// Sends what the reply holds; the status is result unless sending fails.
int answer(struct ubus_context *ctx, struct ubus_request_data *req, struct blob_buf *reply, int result)
{
	// A reply without a head is never sent, and the status becomes unknown error whatever result
	// was. Otherwise rpc_send_reply's own failure status takes precedence over result.
	if (!reply->head) {
		debug_trace(TRACE_ERROR, "execute_dnp3_tag_ubus_handler", "%s -> No blob data to send in response");
		return UBUS_STATUS_UNKNOWN_ERROR;
	}
	int sent = rpc_send_reply(ctx, req, reply);
	return sent ? sent : result;
}

using TagManager = std::unique_ptr<struct tag_manager, void (*)(struct tag_manager *)>;

// A "get_tag_value" call whose read goes on after its handler returned: it
// owns the configuration it read, the tags made from it and the request.
struct TagRead {
	// The bus context the deferred request is later completed on.
	struct ubus_context *ctx = nullptr;
	// Filled by ubus_defer_request, so the read can be answered after the handler has returned.
	struct ubus_request_data req = {};
	// Kept alive for the whole read because client and request point into it.
	std::shared_ptr<const ConfigSnapshot> config;
	// Owns every tag made for this call; tag points at one of them.
	TagManager manager{ nullptr, tag_manager_cleanup };
	struct tag *tag = nullptr;
	// the tag's records inside config, for a local read
	const dnp3_client *client = nullptr;
	const dnp3_request *request = nullptr;
	// The window of values answered: index is the offset of the first value and count how many to
	// send, defaulting to the whole tag.
	size_t index = 0, count = 0;
	BlobBuf read_reply; // what the outstation or the application answered
	BlobBuf reply; // the caller's answer
};

// Loop thread, once the read ended: the caller's answer, and the request completed.
void tag_read_done(TagRead &t, int executed)
{
	// tag_read_finish first stores the read into the tag's values; only then is the requested
	// window copied out. A failed read answers NOT_FOUND. Each path ends by completing the
	// deferred request once, with answer's status, so the caller always gets a final status.
	const char *func = "handle_get_tag_value";
	const char *id = or_empty(t.tag->id);
	int status;

	if (tag_read_finish(t.tag, static_cast<unsigned>(t.request->index), executed, t.read_reply.get())) {
		debug_trace(TRACE_ERROR, func, "%s -> Failed to read tag: %s", id);
		status = UBUS_STATUS_NOT_FOUND;
	} else if (tag_values_to_blob(t.tag, t.index, t.count, t.reply.get())) {
		debug_trace(TRACE_ERROR, func, "%s -> Failed to convert tag values to blob");
		// never a half-written list
		blob_buf_init(t.reply.get(), 0);
		status = UBUS_STATUS_UNKNOWN_ERROR;
	} else {
		status = UBUS_STATUS_OK;
	}
	ubus_complete_deferred_request(t.ctx, &t.req, answer(t.ctx, &t.req, t.reply.get(), status));
}

// A local read on a worker thread, on the records of its own snapshot.
class TagRun final : public Run {
public:
	explicit TagRun(std::unique_ptr<TagRead> t) : t_(std::move(t)) {}

	void work() override
	{
		// Runs on a worker thread with the pool's signal and deadline, using the records inside
		// this read's own snapshot. Nonzero from the runner becomes -1, the same convention
		// execute_dnp3_request uses.
		executed_ = rpc_handle_local_test_request(t_->client, t_->request, t_->read_reply.get(), signal, deadline)
				    ? -1
				    : 0;
	}
	// Called after work, on the loop thread named above tag_read_done.
	void finish() override { tag_read_done(*t_, executed_); }
	// Taken instead of work when the pool does not run the read. The caller gets the still empty
	// reply with UBUS_STATUS_TIMEOUT, and the deferred request is completed here.
	void refuse(const char *why) override
	{
		debug_trace(TRACE_ERROR, "handle_get_tag_value", "%s -> Failed to read tag: %s (%s)", or_empty(t_->tag->id),
			    why);
		ubus_complete_deferred_request(t_->ctx, &t_->req,
					       answer(t_->ctx, &t_->req, t_->reply.get(), UBUS_STATUS_TIMEOUT));
	}

private:
	std::unique_ptr<TagRead> t_;
	// Starts at -1, so a finish without a completed work reports the request as not run.
	int executed_ = -1;
};

// A read through the application: its last message is the read's reply.
class TagForward final : public Forward {
public:
	TagForward(std::unique_ptr<TagRead> t, const char *method) : t_(std::move(t)), method_(method) {}

protected:
	void on_data(struct blob_attr *msg) override
	{
		// Wraps the read's buffer in a throwaway request, so the same last-message-wins callback
		// serves both the blocking path and the forwarded path.
		ubus_request request = {};
		request.priv = t_->read_reply.get();
		ubus_dnp3_invoke_tag_reply_cb(&request, 0, msg);
	}
	// A nonzero libubus code counts as a request that did not run (-1). Either way, tag_read_done
	// answers and completes the caller's request.
	void on_done(int rc) override
	{
		if (rc)
			debug_trace(TRACE_ERROR, "execute_dnp3_request", "%s -> ubus_invoke for %s failed with code %d",
				    method_.c_str(), rc);
		tag_read_done(*t_, rc ? -1 : 0);
	}

private:
	std::unique_ptr<TagRead> t_;
	std::string method_;
};

// The tag's client and request inside the snapshot the tags were made from.
bool find_records(TagRead &t)
{
	// A linear search over the snapshot the tags were made from. The first client and request
	// whose rebuilt id matches wins, in configuration order. False when no pair matches, which the
	// caller reports as NOT_FOUND.
	const dnp3_config &cfg = t.config->get();
	const std::string id = or_empty(t.tag->id);

	for (size_t i = 0; i < cfg.client_count; i++) {
		const dnp3_client &c = cfg.clients[i];
		for (size_t j = 0; j < c.request_count; j++) {
			if (std::string(or_empty(c.id)) + "." + or_empty(c.requests[j].id) == id) {
				t.client = &c;
				t.request = &c.requests[j];
				return true;
			}
		}
	}
	return false;
}

// Checks the arguments; 0 when the read may start, else the status to answer with.
int tag_value_args(TagRead &t, struct blob_attr *msg)
{
	const char *func = "handle_get_tag_value";
	struct blob_attr *tb[TAG_VALUE_MAX];

	// A missing message parses as empty, so every argument is absent and the id check below
	// refuses it.
	if (blobmsg_parse(tag_value_policy, TAG_VALUE_MAX, tb, msg ? blob_data(msg) : nullptr,
			  msg ? blob_len(msg) : 0)) {
		debug_trace(TRACE_ERROR, func, "%s -> Failed to parse message");
		return UBUS_STATUS_INVALID_ARGUMENT;
	}
	if (!tb[TAG_VALUE_ID]) {
		debug_trace(TRACE_ERROR, func, "%s -> Tag ID is required");
		return UBUS_STATUS_INVALID_ARGUMENT;
	}
	const char *id = blobmsg_get_string(tb[TAG_VALUE_ID]);
	t.tag = tag_get_by_id(t.manager.get(), id);
	if (!t.tag || !t.tag->priv || !find_records(t)) {
		debug_trace(TRACE_ERROR, func, "%s -> Failed to read tag: %s", id);
		return UBUS_STATUS_NOT_FOUND;
	}

	// Without index and count the whole tag is answered. Giving only one of the two is refused.
	t.index = 0;
	t.count = t.tag->count;
	if (tb[TAG_VALUE_INDEX] && tb[TAG_VALUE_COUNT]) {
		t.index = blobmsg_get_u32(tb[TAG_VALUE_INDEX]);
		t.count = blobmsg_get_u32(tb[TAG_VALUE_COUNT]);
	} else if (tb[TAG_VALUE_INDEX] || tb[TAG_VALUE_COUNT]) {
		debug_trace(TRACE_ERROR, func, "%s -> Tag index and count is required");
		return UBUS_STATUS_INVALID_ARGUMENT;
	}
	// For a tag of 5 values, index 4 is accepted and index 5 is refused. A tag with count 0 skips
	// this check.
	if (t.tag->count && t.index >= t.tag->count) {
		debug_trace(TRACE_ERROR, func, "%s -> Index %u out of bounds for tag %s which has %zu values",
			    static_cast<unsigned>(t.index), id, t.tag->count);
		return UBUS_STATUS_INVALID_ARGUMENT;
	}
	return 0;
}

// Defers the request and starts the read: forwarded when the application is
// on the bus, else a local run.
int start_tag_read(std::unique_ptr<TagRead> t, struct ubus_request_data *req)
{
	struct ubus_context *ctx = t->ctx;
	// tag_value_args has already checked that tag->priv is set.
	const auto &priv = *static_cast<const dnp3_tag_priv *>(t->tag->priv);
	const char *method = priv.client.is_tcp ? "tcp.test" : "serial.test";
	uint32_t id = 0;

	trace_tag_read(t->tag, *t->request);
	// The request is deferred before either path starts. From here on, every outcome must finish
	// with ubus_complete_deferred_request, through tag_read_done or TagRun::refuse, and the
	// handler returns OK.
	ubus_defer_request(ctx, req, &t->req);
	if (!ubus_lookup_id(ctx, kAppObject, &id) && id) {
		debug_trace(TRACE_DEBUG, "execute_dnp3_request",
			    "%s -> DNP3 application '%s' found (id=%u), forwarding request via UBUS", kAppObject, id);
		BlobBuf request;
		if (!request.ok()) {
			debug_trace(TRACE_ERROR, "execute_dnp3_request", "%s -> Failed to initialize request blob buffer");
			// The request is already deferred, so a failure here must still be answered through
			// tag_read_done rather than by returning an error status.
			tag_read_done(*t, -1);
			return UBUS_STATUS_OK;
		}
		dnp3_inst_to_blob(priv, request.get());
		Forward::start(std::make_unique<TagForward>(std::move(t), method), ctx, id, method, request.get()->head);
		return UBUS_STATUS_OK;
	}

	debug_trace(TRACE_DEBUG, "execute_dnp3_request", "%s -> DNP3 application '%s' not found, handling request locally",
		    kAppObject);
	// c stays valid after t moves into the run, because it points into the snapshot the run now
	// owns.
	const dnp3_client &c = *t->client;
	std::string endpoint = c.is_tcp ? tcp_endpoint(or_empty(c.tcp.ip), c.tcp.port) : serial_endpoint(or_empty(c.serial.port));
	auto run = std::make_unique<TagRun>(std::move(t));
	run->endpoint = endpoint;
	const dnp3_master_opts &m = c.is_tcp ? c.tcp.master : c.serial.master;
	// The deadline is the master's timeout in seconds from now; for example, timeout 10 allows the
	// worker 10 s.
	run->deadline = Run::clock::now() + std::chrono::seconds(static_cast<unsigned>(m.timeout));
	run_submit(std::move(run));
	return UBUS_STATUS_OK;
}

int get_tag_value(struct ubus_context *ctx, struct ubus_request_data *req, struct blob_attr *msg)
{
	// Each call builds a fresh tag manager and a fresh set of tags from a newly loaded
	// configuration, so a read always reflects the configuration as it is now. Failures before the
	// request is deferred are returned directly as the handler's status.
	auto t = std::make_unique<TagRead>();

	t->ctx = ctx;
	if (!t->reply.ok() || !t->read_reply.ok()) {
		debug_trace(TRACE_ERROR, "execute_dnp3_tag_ubus_handler", "%s -> Failed to initialize blob buffer");
		return UBUS_STATUS_UNKNOWN_ERROR;
	}
	t->manager.reset(tag_manager_init());
	if (!t->manager) {
		debug_trace(TRACE_ERROR, "execute_dnp3_tag_ubus_handler", "%s -> Failed to initialize tag manager");
		return UBUS_STATUS_UNKNOWN_ERROR;
	}
	t->config = load_config();
	if (!t->config)
		return UBUS_STATUS_UNKNOWN_ERROR;
	read_tags(t->manager.get(), *t->config);

	int status = tag_value_args(*t, msg);
	// Argument errors are answered at once with the empty reply; nothing has been deferred yet.
	if (status)
		return answer(ctx, req, t->reply.get(), status);
	return start_tag_read(std::move(t), req);
}

// Synchronous handler frame: it builds the tags, runs callback on them, and sends the reply before
// returning.
int execute_dnp3_tag_ubus_handler(struct ubus_context *ctx, struct ubus_request_data *req, struct blob_attr *msg,
				  tag_handler callback)
{
	BlobBuf reply;
	if (!reply.ok()) {
		debug_trace(TRACE_ERROR, __func__, "%s -> Failed to initialize blob buffer");
		return UBUS_STATUS_UNKNOWN_ERROR;
	}
	TagManager manager(tag_manager_init(), tag_manager_cleanup);
	if (!manager) {
		debug_trace(TRACE_ERROR, __func__, "%s -> Failed to initialize tag manager");
		return UBUS_STATUS_UNKNOWN_ERROR;
	}
	auto config = load_config();
	if (!config)
		return UBUS_STATUS_UNKNOWN_ERROR;
	read_tags(manager.get(), *config);
	// The tags hold their own copies of every text (see make_priv), so the snapshot can be
	// released before the callback runs.
	config.reset();

	int result = callback(manager.get(), ctx, req, msg, reply.get());
	return answer(ctx, req, reply.get(), result);
}

} // namespace

// Bus entry for "get_tags". Any exception stops at no_throw, which answers with an unknown error
// status.
int ubus_dnp3_get_tags_cb(struct ubus_context *ctx, struct ubus_object *, struct ubus_request_data *req,
			  const char *, struct blob_attr *msg)
{
	return no_throw(__func__, UBUS_STATUS_UNKNOWN_ERROR,
			[&] { return execute_dnp3_tag_ubus_handler(ctx, req, msg, handle_get_tags); });
}

// Bus entry for "get_tag_value". The read it starts may finish after this handler has returned.
int ubus_dnp3_get_tag_value_cb(struct ubus_context *ctx, struct ubus_object *, struct ubus_request_data *req,
			       const char *, struct blob_attr *msg)
{
	return no_throw(__func__, UBUS_STATUS_UNKNOWN_ERROR, [&] { return get_tag_value(ctx, req, msg); });
}

} // namespace halyard
