// "get_tags" and "get_tag_value": every configured read request is a tag;
// reading one runs its request right then, forwarded or locally.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <tag.h>

#include "debug.h"
#include "rpc.h"
#include "tag_reply.h"

namespace halyard {

namespace {

// What a tag needs to run its request: copies that own their texts.
struct dnp3_tag_priv {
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
	return !src || dst;
}

// Fills priv from the configuration with texts of its own, which outlive
// the configuration; false (owning nothing) when a copy fails.
bool make_priv(const dnp3_client &c, const dnp3_request &r, dnp3_tag_priv &priv)
{
	const dnp3_master_opts &src = c.is_tcp ? c.tcp.master : c.serial.master;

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

	bool ok = copy_text(link, c.is_tcp ? c.tcp.ip : c.serial.port) && copy_text(m.name, src.name) &&
		  copy_text(priv.request.name, r.name);
	if (!ok)
		dnp3_tag_priv_free(&priv);
	return ok;
}

void register_tag(struct tag_manager *manager, const dnp3_client &c, const dnp3_request &r)
{
	const dnp3_master_opts &m = c.is_tcp ? c.tcp.master : c.serial.master;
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
	d.count = static_cast<unsigned>(r.index_count) - static_cast<unsigned>(r.index) + 1u;
	d.type_size = tag_type_size(d.type);
	d.read_cb = dnp3_tag_read_cb;
	d.priv = &priv;
	d.priv_size = sizeof(priv);
	d.priv_free = dnp3_tag_priv_free;
	// The texts now belong to the tag, or were released by a failed registration.
	tag_register(manager, &d);
}

int read_tags(struct tag_manager *manager)
{
	dnp3_config cfg = {};

	cfg.keep_disabled_tcp = 1;
	if (uci_mtr_read_config(&cfg)) {
		debug_trace(TRACE_WARNING, __func__, "%s -> Failed to read config");
		return -1;
	}
	for (size_t i = 0; i < cfg.client_count; i++)
		for (size_t j = 0; j < cfg.clients[i].request_count; j++)
			register_tag(manager, cfg.clients[i], cfg.clients[i].requests[j]);
	uci_mtr_free_config(&cfg);
	return 0;
}

const char *strto_parity(int parity)
{
	static constexpr const char *names[] = { "none", "even", "odd", "mark", "space" };
	if (static_cast<unsigned>(parity) < 5)
		return names[parity];
	debug_trace(TRACE_ERROR, __func__, "%s -> Invalid parity value: %d", parity);
	return "none";
}

const char *strto_flow_control(int flow)
{
	static constexpr const char *names[] = { "none", "rts/cts", "xon/xoff" };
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
	blob_buf_init(reply, 0);
	if (!blob_put_raw(reply, blob_data(msg), blob_len(msg))) {
		debug_trace(TRACE_ERROR, __func__, "%s -> Failed to copy the application's reply");
		blob_buf_init(reply, 0);
	}
}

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

int dnp3_tag_read(struct tag *tag, void *user)
{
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
	const char *name = or_empty(tag->name);
	debug_trace(TRACE_INFO, "dnp3_tag_read_cb", "%s -> Reading tag: %s (data_type=%d, index=%d, count=%d)", name,
		    priv->request.data_type, priv->request.index, priv->request.index_count);

	if (execute_dnp3_request(*priv, static_cast<struct ubus_context *>(user), reply.get())) {
		debug_trace(TRACE_ERROR, "dnp3_tag_read_cb", "%s -> Failed to execute DNP3 request for tag: %s", name);
		return -6;
	}
	struct blob_attr *head = reply.get()->head;
	if (!head || !blob_len(head)) {
		debug_trace(TRACE_ERROR, "dnp3_tag_read_cb", "%s -> No response received for tag: %s", name);
		return -6;
	}
	if (blob_to_tag(tag, static_cast<unsigned>(priv->request.index), head)) {
		debug_trace(TRACE_ERROR, "dnp3_tag_read_cb", "%s -> Failed to parse response and update tag values for: %s", name);
		return -7;
	}
	debug_trace(TRACE_INFO, "dnp3_tag_read_cb", "%s -> Tag read successfully: %s", name);
	return 0;
}

// Called by the tag library, which is C: nothing may be thrown through it.
int dnp3_tag_read_cb(struct tag *tag, void *user)
{
	return no_throw(__func__, -6, [&] { return dnp3_tag_read(tag, user); });
}

int handle_get_tags(struct tag_manager *manager, struct ubus_context *, struct ubus_request_data *,
		    struct blob_attr *, struct blob_buf *reply)
{
	if (tag_manager_to_blob(manager, reply)) {
		debug_trace(TRACE_ERROR, __func__, "%s -> Failed to put the tag list into the reply");
		// never a half-written list
		blob_buf_init(reply, 0);
		return UBUS_STATUS_UNKNOWN_ERROR;
	}
	return UBUS_STATUS_OK;
}

int handle_get_tag_value(struct tag_manager *manager, struct ubus_context *ctx, struct ubus_request_data *,
			 struct blob_attr *msg, struct blob_buf *reply)
{
	struct blob_attr *tb[TAG_VALUE_MAX];

	if (blobmsg_parse(tag_value_policy, TAG_VALUE_MAX, tb, msg ? blob_data(msg) : nullptr,
			  msg ? blob_len(msg) : 0)) {
		debug_trace(TRACE_ERROR, __func__, "%s -> Failed to parse message");
		return UBUS_STATUS_INVALID_ARGUMENT;
	}
	if (!tb[TAG_VALUE_ID]) {
		debug_trace(TRACE_ERROR, __func__, "%s -> Tag ID is required");
		return UBUS_STATUS_INVALID_ARGUMENT;
	}
	const char *id = blobmsg_get_string(tb[TAG_VALUE_ID]);
	struct tag *tag = tag_read_by_id(manager, id, ctx);
	if (!tag) {
		debug_trace(TRACE_ERROR, __func__, "%s -> Failed to read tag: %s", id);
		return UBUS_STATUS_NOT_FOUND;
	}

	size_t index = 0, count = tag->count;
	if (tb[TAG_VALUE_INDEX] && tb[TAG_VALUE_COUNT]) {
		index = blobmsg_get_u32(tb[TAG_VALUE_INDEX]);
		count = blobmsg_get_u32(tb[TAG_VALUE_COUNT]);
	} else if (tb[TAG_VALUE_INDEX] || tb[TAG_VALUE_COUNT]) {
		debug_trace(TRACE_ERROR, __func__, "%s -> Tag index and count is required");
		return UBUS_STATUS_INVALID_ARGUMENT;
	}
	if (tag->count && index >= tag->count) {
		debug_trace(TRACE_ERROR, __func__, "%s -> Index %u out of bounds for tag %s which has %zu values",
			    static_cast<unsigned>(index), id, tag->count);
		return UBUS_STATUS_INVALID_ARGUMENT;
	}
	if (tag_values_to_blob(tag, index, count, reply)) {
		debug_trace(TRACE_ERROR, __func__, "%s -> Failed to convert tag values to blob");
		// never a half-written list
		blob_buf_init(reply, 0);
		return UBUS_STATUS_UNKNOWN_ERROR;
	}
	return UBUS_STATUS_OK;
}

int execute_dnp3_tag_ubus_handler(struct ubus_context *ctx, struct ubus_request_data *req, struct blob_attr *msg,
				  tag_handler callback)
{
	BlobBuf reply;
	if (!reply.ok()) {
		debug_trace(TRACE_ERROR, __func__, "%s -> Failed to initialize blob buffer");
		return UBUS_STATUS_UNKNOWN_ERROR;
	}
	std::unique_ptr<struct tag_manager, void (*)(struct tag_manager *)> manager(tag_manager_init(),
										      tag_manager_cleanup);
	if (!manager) {
		debug_trace(TRACE_ERROR, __func__, "%s -> Failed to initialize tag manager");
		return UBUS_STATUS_UNKNOWN_ERROR;
	}
	if (read_tags(manager.get())) {
		debug_trace(TRACE_WARNING, __func__, "%s -> Failed to read tags from configuration");
		return UBUS_STATUS_UNKNOWN_ERROR;
	}

	int result = callback(manager.get(), ctx, req, msg, reply.get());
	if (!reply.get()->head) {
		debug_trace(TRACE_ERROR, __func__, "%s -> No blob data to send in response");
		return UBUS_STATUS_UNKNOWN_ERROR;
	}
	int sent = rpc_send_reply(ctx, req, reply.get());
	return sent ? sent : result;
}

} // namespace

int ubus_dnp3_get_tags_cb(struct ubus_context *ctx, struct ubus_object *, struct ubus_request_data *req,
			  const char *, struct blob_attr *msg)
{
	return no_throw(__func__, UBUS_STATUS_UNKNOWN_ERROR,
			[&] { return execute_dnp3_tag_ubus_handler(ctx, req, msg, handle_get_tags); });
}

int ubus_dnp3_get_tag_value_cb(struct ubus_context *ctx, struct ubus_object *, struct ubus_request_data *req,
			       const char *, struct blob_attr *msg)
{
	return no_throw(__func__, UBUS_STATUS_UNKNOWN_ERROR,
			[&] { return execute_dnp3_tag_ubus_handler(ctx, req, msg, handle_get_tag_value); });
}

} // namespace halyard
