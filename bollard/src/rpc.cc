// The plug-in's entry: descriptor, bus object, forwarding and local runs.
#include <stdio.h>
#include <stdlib.h>

#include <cfgx.h>
#include "ubox.h"
#include <libubus.h>

#include "channel.h"
#include "config.h"
#include "forward.h"
#include "logger.h"
#include "rpc.h"
#include "rpc_tags.h"
#include "runs.h"
#include "ubus.h"

namespace bollard {
namespace {

// Level the logger starts with; rpc_logger_init overwrites it from the configuration on each call.
uint32_t g_debug_level = 4;

// What ubus_iec_invoke_app_reply_cb expects in a request's priv: the connection, and the request
// to answer.
struct forward_ctx {
	struct ubus_context *ctx;
	struct ubus_request_data *req;
};

// The host ends its loop, frees the bus connection and returns from main:
// what is still in flight is released here, at process exit, so that the
// library threads are joined and nothing outlives the host. Registered at
// init, after this library's statics, so it runs before their destructors.
void exit_cleanup()
{
	runs_drop_all();
	forward_drop_all();
	// Dropping the snapshot clears g_cfg's pointers to the clients the snapshot owns and frees
	// them, before config_free releases what g_cfg still holds.
	rpc_tags_release();
	config_free(&g_cfg);
}

enum { TAG_ID, TAG_INDEX, TAG_COUNT, __TAG_MAX };

const struct blobmsg_policy tag_value_policy[__TAG_MAX] = {
	{ "id", BLOBMSG_TYPE_STRING },
	{ "index", BLOBMSG_TYPE_INT32 },
	{ "count", BLOBMSG_TYPE_INT32 },
};

using local_fn = int (*)(struct ubus_context *, struct ubus_object *, struct ubus_request_data *,
			 const char *, struct blob_attr *);

// Every call re-reads the logging settings and makes sure the loop is set up. When the application
// is on the bus, the call is forwarded and forward_start's status is returned without loading
// configuration. Otherwise config_init runs and local handles the request here.
int handle_call(const char *word, local_fn local, struct ubus_context *ctx, struct ubus_object *obj,
		struct ubus_request_data *req, const char *method, struct blob_attr *msg)
{
	uint32_t id = 0;

	rpc_logger_init();
	// If the loop cannot start, the tag snapshot and the configuration are released before the
	// call fails.
	if (uloop_init() < 0) {
		rpc_tags_release();
		config_free(&g_cfg);
		return UBUS_STATUS_UNKNOWN_ERROR;
	}

	// ubus_lookup_id gives 0 on success, and an id of 0 is also treated as not found.
	if (ubus_lookup_id(ctx, "iec60870_client.app", &id) == 0 && id != 0) {
		// every message of the answer is relayed to the deferred request
		return forward_start(
			ctx, req, id, method, msg, RPC_FORWARD_TIMEOUT_MS,
			[](forward_call *call, struct blob_attr *reply) {
				// Each message is relayed through ubus_iec_invoke_app_reply_cb with a request
				// built on the stack. Its priv is aimed at the forward's deferred request instead
				// of the original req.
				forward_ctx fwd = { call->ctx, &call->deferred };
				struct ubus_request r = {};
				r.priv = &fwd;
				ubus_iec_invoke_app_reply_cb(&r, 0, reply);
			},
			nullptr);
	}

	if (config_init() != 0)
		return UBUS_STATUS_INVALID_ARGUMENT;
	_log(0, "RPC %s method called\n", word);

	// A status of 0 from local means the run answers later. Any other status is already the call's
	// final answer.
	int status = local(ctx, obj, req, method, msg);
	if (status == 0)
		_log(0, "RPC %s method executed successfully, waiting for response...\n", word);
	_log(0, "RPC %s method exiting with status: %d\n", word, status);
	return status;
}

int rpc_test(struct ubus_context *ctx, struct ubus_object *obj, struct ubus_request_data *req,
	     const char *method, struct blob_attr *msg)
{
	return handle_call("test", ubus_test_cb, ctx, obj, req, method, msg);
}

int rpc_scan(struct ubus_context *ctx, struct ubus_object *obj, struct ubus_request_data *req,
	     const char *method, struct blob_attr *msg)
{
	return handle_call("scan", ubus_scan_cb, ctx, obj, req, method, msg);
}

int rpc_get_tag_value(struct ubus_context *ctx, struct ubus_object *obj, struct ubus_request_data *req,
		      const char *method, struct blob_attr *msg)
{
	return rpc_tags_get_value(ctx, obj, req, method, msg);
}

int rpc_get_tags(struct ubus_context *ctx, struct ubus_object *obj, struct ubus_request_data *req,
		 const char *method, struct blob_attr *msg)
{
	return rpc_tags_get_tags(ctx, obj, req, method, msg);
}

// Method table of the bus object. get_tags takes no arguments, and get_tag_value's policy names
// id, index and count.
struct ubus_method rpc_methods[] = {
	UBUS_METHOD("test", rpc_test, test_policy),
	UBUS_METHOD("scan", rpc_scan, scan_policy),
	UBUS_METHOD("get_tag_value", rpc_get_tag_value, tag_value_policy),
	UBUS_METHOD_NOARG("get_tags", rpc_get_tags),
};

struct ubus_object_type rpc_object_type = UBUS_OBJECT_TYPE("iec60870_client.rpc", rpc_methods);

} // namespace
} // namespace bollard

using namespace bollard;

extern "C" {

struct rpc_plugin_desc rpc_plugin = {
	{ nullptr, nullptr }, iec_rpc_init, "iec60870_client", 0, RPC_FORWARD_TIMEOUT_MS,
};

struct ubus_object *iec_rpc_init(void)
{
	// obj is handed to the host, and its name, type and methods point at static data.
	auto *obj = (struct ubus_object *) calloc(1, sizeof(struct ubus_object));

	if (!obj) {
		fputs("Failed to allocate memory for UBUS client object", stderr);
		return nullptr;
	}
	obj->name = "iec60870_client.rpc";
	obj->type = &rpc_object_type;
	obj->methods = rpc_methods;
	obj->n_methods = sizeof(rpc_methods) / sizeof(rpc_methods[0]);
	// Set only after atexit succeeds, so exit_cleanup is registered at most once and a failed
	// registration is tried again on the next init.
	static bool cleanup_registered;
	if (!cleanup_registered && atexit(exit_cleanup) == 0)
		cleanup_registered = true;
	_log(0, "Initialized RPC UBUS object\n");
	return obj;
}

void rpc_logger_init(void)
{
	// Every failure path still reaches cfgx_context_free. A missing context or global section
	// leaves g_debug_level and g_hex_dump as they were.
	struct cfgx_context *ctx = cfgx_context_init_uci("iec60870_client");
	struct cfgx_section *global;

	if (!ctx) {
		fputs("Failed to initialize cfgx context\n", stderr);
		goto out;
	}
	global = cfgx_context_find_by_id(ctx, "global");
	if (!global) {
		fputs("Failed to find global section in config\n", stderr);
		goto out;
	}
	g_debug_level = (uint32_t) cfgx_section_get_i64(ctx, global, "debug_level", 0, 8, 4);
	// Any nonzero hex_dump reads as 1.
	g_hex_dump = cfgx_section_get_i64(ctx, global, "hex_dump", 0, 1, 0) != 0 ? 1 : 0;
	if (logger_init((int) g_debug_level, 1, "iec60870_client") != 0)
		fputs("WARNING: Failed to initialize logger\n", stderr);
out:
	cfgx_context_free(ctx);
}

void ubus_iec_invoke_app_reply_cb(struct ubus_request *req, int type, struct blob_attr *msg)
{
	(void) type;
	// type is not used. priv must be a forward_ctx, as the forward path in handle_call builds it.
	auto *fwd = static_cast<forward_ctx *>(req ? req->priv : nullptr);

	if (!fwd || !fwd->ctx || !fwd->req) {
		_log(4, "Invalid callback data in ubus_iec_invoke_app_reply_cb\n");
		return;
	}
	// Sends msg unchanged as one message of the answer; a failed send is only logged.
	if (ubus_send_reply(fwd->ctx, fwd->req, msg) != 0)
		_log(3, "Failed to send reply after invoking app\n");
}

} // extern "C"
