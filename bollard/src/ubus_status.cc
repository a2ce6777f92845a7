// The application's bus object: uptime and per-client link state, and the
// store read back.
#include <errno.h>
#include <string.h>
#include <time.h>

#include "ubox.h"
#include <libubus.h>

#include "channel.h"
#include "config.h"
#include "logger.h"
#include "ubus.h"
#include "ubus_data_notify.h"
#include "ubus_history.h"
#include "ubus_status.h"

namespace bollard {
namespace {

// The one bus connection, null while disconnected. ubus_init leaves it alone when set, which makes
// a second call do nothing. ubus_cleanup clears it, so a later ubus_init connects again.
struct ubus_context *g_ctx;
// Monotonic seconds read once ubus_init has registered the object. status_cb subtracts this from
// the current reading to get the uptime.
int64_t g_start_sec;

int raw_clock(struct timespec *ts)
{
	return clock_gettime(CLOCK_MONOTONIC_RAW, ts);
}

// The clock monotonic_now reads. ubus_status_set_clock swaps it, and since it never stores null,
// this pointer is never null.
mono_clock_fn g_mono_clock = raw_clock;
// Null is handed straight to ubus_connect, which then uses libubus's default socket.
const char *g_socket = nullptr;

// A null channel, or any protocol number other than 101 or 104, gives "Unknown".
const char *proto_name(const iec_channel *channel)
{
	if (channel && channel->protocol == 101)
		return "IEC 60870-5-101";
	if (channel && channel->protocol == 104)
		return "IEC 60870-5-104";
	return "Unknown";
}

// The reply is built and sent inside the handler. If the clock read fails, the reply holds only
// "error" and no client list. If it succeeds, the reply holds "uptime" and one table per
// configured client, in configuration order.
int status_cb(struct ubus_context *ctx, struct ubus_object *, struct ubus_request_data *req,
	      const char *, struct blob_attr *)
{
	struct blob_buf b = {};

	if (blob_buf_init(&b, 0) != 0) {
		_log(4, "Failed to initialize blob buffer\n");
		return UBUS_STATUS_UNKNOWN_ERROR;
	}
	mono_time now = monotonic_now();
	int64_t uptime = now.sec - g_start_sec;
	if (!now.ok || uptime == -1) {
		_log(4, "Failed to get uptime\n");
		blobmsg_add_string(&b, "error", "Failed to get uptime");
	} else {
		blobmsg_add_u64(&b, "uptime", (uint64_t) uptime);
		void *clients = blobmsg_open_array(&b, "clients");
		// The loop also stops when the clients array is null, so a nonzero count without an array
		// yields an empty list.
		for (uint32_t i = 0; i < g_cfg.client_count && g_cfg.clients; i++) {
			const iec_client *c = &g_cfg.clients[i];
			// a client that lost its channel is reported, never followed
			const iec_channel *ch = c->channel;
			void *t = blobmsg_open_table(&b, nullptr);
			blobmsg_add_u64(&b, "id", c->id);
			blobmsg_add_string(&b, "proto", proto_name(ch));
			blobmsg_add_string(&b, "state", channel_state_name(ch));
			blobmsg_add_u64(&b, "last_updated", (uint64_t) c->last_updated);
			blobmsg_close_table(&b, t);
		}
		blobmsg_close_array(&b, clients);
	}
	int rc = ubus_send_reply(ctx, req, b.head);
	if (rc != 0)
		_log(4, "Failed to send status reply: %s\n", ubus_strerror(rc));
	blob_buf_free(&b);
	// The handler answers UBUS_STATUS_OK even when ubus_send_reply failed; that failure shows only
	// in the log.
	return UBUS_STATUS_OK;
}

// n_methods is derived from this array's size in fill_object, so an entry added here is registered
// without any other change.
struct ubus_method app_methods[] = {
	UBUS_METHOD_NOARG("status", status_cb),
	UBUS_METHOD("test", ubus_test_cb, test_policy),
	UBUS_METHOD("scan", ubus_scan_cb, scan_policy),
	UBUS_METHOD("history", history_cb, history_policy),
	UBUS_METHOD("latest", latest_cb, latest_policy),
};

struct ubus_object_type app_type = UBUS_OBJECT_TYPE("iec60870_client.app", app_methods);

struct ubus_object app_object = {};

// Zeroes the object before every registration, so nothing left from an earlier connection reaches
// ubus_add_object.
void fill_object()
{
	app_object = ubus_object{};
	// a type id belongs to the connection that registered it
	app_type.id = 0;
	app_object.name = "iec60870_client.app";
	app_object.type = &app_type;
	app_object.methods = app_methods;
	app_object.n_methods = sizeof(app_methods) / sizeof(app_methods[0]);
}

} // namespace

mono_time monotonic_now()
{
	struct timespec ts = {};

	if (g_mono_clock(&ts) != 0) {
		_log(4, "Failed to get current time: %s\n", strerror(errno));
		// The sec value of -1 only marks the failure; callers must test ok before using sec.
		return { -1, 0, false };
	}
	return { (int64_t) ts.tv_sec, ts.tv_nsec, true };
}

void ubus_status_set_clock(mono_clock_fn clock)
{
	g_mono_clock = clock ? clock : raw_clock;
}

void ubus_status_set_socket(const char *path)
{
	// Only the pointer is kept, and it is read at the next ubus_init. A change made while
	// connected takes effect only after ubus_cleanup and a new init.
	g_socket = path;
}

} // namespace bollard

using namespace bollard;

// Runs in this order: connect, join the event loop, register the object, record the start time,
// start the data notifications. Any failure after the connection calls ubus_cleanup, which leaves
// g_ctx null for a retry.
extern "C" int ubus_init(void)
{
	_log(0, "Initializing UBUS\n");
	if (g_ctx) {
		_log(3, "UBUS already initialized\n");
		return 0;
	}
	g_ctx = ubus_connect(g_socket);
	if (!g_ctx) {
		_log(4, "Failed to connect to ubus\n");
		return -1;
	}
	ubus_add_uloop(g_ctx);
	fill_object();
	int rc = ubus_add_object(g_ctx, &app_object);
	if (rc != 0) {
		_log(4, "Failed to add object to ubus: %s\n\n", ubus_strerror(rc));
		ubus_cleanup();
		return -1;
	}
	mono_time start = monotonic_now();
	if (!start.ok) {
		_log(4, "Failed to get start time\n");
		ubus_cleanup();
		return -1;
	}
	g_start_sec = start.sec;
	if (data_notify_start(g_ctx, &app_object) != 0) {
		ubus_cleanup();
		return -1;
	}
	_log(1, "UBUS initialized\n");
	return 0;
}

extern "C" void ubus_cleanup(void)
{
	_log(0, "Cleaning up UBUS\n");
	if (!g_ctx)
		return;
	// The notifications were started with this context, so they are stopped before the context is
	// freed.
	data_notify_stop();
	ubus_free(g_ctx);
	g_ctx = nullptr;
}
