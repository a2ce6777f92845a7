// A stand-in of the IEC client application on the bus for the forwarding
// tests: "iec60870_client.app" answers "test" and "scan" with the method name
// and the arguments it received; an argument "status" makes it answer with
// that status and no data instead, and "hold" (ms) makes it answer that much
// later (a slow application). Serves until SIGTERM.
#include <stdio.h>
#include <stdlib.h>

extern "C" {
#include <libubox/blobmsg.h>
#include <libubox/uloop.h>
}
#include <libubus.h>

namespace {

// An answer given later: the deferred request and its reply.
struct held {
	struct uloop_timeout timer;
	struct ubus_context *ctx;
	struct ubus_request_data req;
	struct blob_buf reply;
};

void answer_held(struct uloop_timeout *t)
{
	auto *h = reinterpret_cast<held *>(t);
	ubus_send_reply(h->ctx, &h->req, h->reply.head);
	ubus_complete_deferred_request(h->ctx, &h->req, 0);
	blob_buf_free(&h->reply);
	free(h);
}

int relay(struct ubus_context *ctx, struct ubus_object *, struct ubus_request_data *req,
	  const char *method, struct blob_attr *msg)
{
	enum { STATUS, HOLD, __MAX };
	static const struct blobmsg_policy policy[__MAX] = {
		{ "status", BLOBMSG_TYPE_INT32 },
		{ "hold", BLOBMSG_TYPE_INT32 },
	};
	struct blob_attr *tb[__MAX];
	struct blob_buf b = {};

	blobmsg_parse(policy, __MAX, tb, blob_data(msg), blob_len(msg));
	if (tb[STATUS])
		return (int) blobmsg_get_u32(tb[STATUS]);

	blob_buf_init(&b, 0);
	blobmsg_add_string(&b, "app", method);
	void *args = blobmsg_open_table(&b, "args");
	struct blob_attr *cur;
	size_t rem;
	blob_for_each_attr(cur, msg, rem)
		blobmsg_add_blob(&b, cur);
	blobmsg_close_table(&b, args);
	if (tb[HOLD]) {
		auto *h = static_cast<held *>(calloc(1, sizeof(held)));
		h->ctx = ctx;
		h->reply = b;
		h->timer.cb = answer_held;
		ubus_defer_request(ctx, req, &h->req);
		uloop_timeout_set(&h->timer, (int) blobmsg_get_u32(tb[HOLD]));
		printf("holding %s\n", method);
		fflush(stdout);
		return 0;
	}
	int rc = ubus_send_reply(ctx, req, b.head);
	blob_buf_free(&b);
	return rc;
}

struct ubus_method app_methods[] = {
	UBUS_METHOD_NOARG("test", relay),
	UBUS_METHOD_NOARG("scan", relay),
};
struct ubus_object_type app_type = UBUS_OBJECT_TYPE("iec60870_client.app", app_methods);
struct ubus_object app_object = {};

void lost(struct ubus_context *)
{
	uloop_end();
}

} // namespace

int main()
{
	uloop_init();
	struct ubus_context *ctx = ubus_connect(nullptr);
	if (!ctx) {
		fprintf(stderr, "cannot connect\n");
		return 1;
	}
	ctx->connection_lost = lost;
	ubus_add_uloop(ctx);
	app_object.name = "iec60870_client.app";
	app_object.type = &app_type;
	app_object.methods = app_methods;
	app_object.n_methods = sizeof(app_methods) / sizeof(app_methods[0]);
	if (ubus_add_object(ctx, &app_object) != 0) {
		fprintf(stderr, "cannot add the object\n");
		return 1;
	}
	uloop_run();
	ubus_free(ctx);
	uloop_done();
	return 0;
}
