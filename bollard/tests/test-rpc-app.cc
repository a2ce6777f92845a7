// A stand-in of the IEC client application on the bus for the forwarding
// tests: "iec60870_client.app" answers "test" and "scan" with the method name
// and the arguments it received; an argument "status" makes it answer with
// that status and no data instead. Serves until SIGTERM.
#include <stdio.h>

extern "C" {
#include <libubox/blobmsg.h>
#include <libubox/uloop.h>
}
#include <libubus.h>

namespace {

int relay(struct ubus_context *ctx, struct ubus_object *, struct ubus_request_data *req,
	  const char *method, struct blob_attr *msg)
{
	static const struct blobmsg_policy status_policy = { "status", BLOBMSG_TYPE_INT32 };
	struct blob_attr *status = nullptr;
	struct blob_buf b = {};

	blobmsg_parse(&status_policy, 1, &status, blob_data(msg), blob_len(msg));
	if (status)
		return (int) blobmsg_get_u32(status);

	blob_buf_init(&b, 0);
	blobmsg_add_string(&b, "app", method);
	void *args = blobmsg_open_table(&b, "args");
	struct blob_attr *cur;
	size_t rem;
	blob_for_each_attr(cur, msg, rem)
		blobmsg_add_blob(&b, cur);
	blobmsg_close_table(&b, args);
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
