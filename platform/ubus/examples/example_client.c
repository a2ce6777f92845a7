/*
 * ubus-example-client [COUNT]: publishes "example.client", asks "example"
 * to watch it, then notifies its subscribers COUNT times (waiting for their
 * replies) and sends an "example.ping" event each time; last comes one
 * notification answered asynchronously. Prints what happens, one line each.
 */
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <libubus.h>

static struct blob_buf b;

static void client_subscribers_changed(struct ubus_context *ctx, struct ubus_object *obj)
{
	(void) ctx;
	printf("subscribers: %d\n", obj->has_subscribers);
	fflush(stdout);
	uloop_end();
}

static struct ubus_object_type client_type = { .name = "example.client" };

static struct ubus_object client_object = {
	.name = "example.client",
	.type = &client_type,
	.subscribe_cb = client_subscribers_changed,
};

static void client_timeout(struct uloop_timeout *t)
{
	(void) t;
	uloop_end();
}

/* Runs the loop until a callback ends it, or for at most ms. */
static void client_run(int ms)
{
	struct uloop_timeout timer = { .cb = client_timeout };

	uloop_timeout_set(&timer, ms);
	uloop_run();
	uloop_timeout_cancel(&timer);
}

static void client_status(struct ubus_notify_request *req, int idx, int ret)
{
	(void) req;
	printf("async reply %d: %s\n", idx, ubus_strerror(ret));
	fflush(stdout);
}

static void client_complete(struct ubus_notify_request *req, int idx, int ret)
{
	(void) req;
	(void) idx;
	printf("async done: %s\n", ubus_strerror(ret));
	fflush(stdout);
	uloop_end();
}

int main(int argc, char **argv)
{
	struct ubus_notify_request nreq;
	struct ubus_context *ctx;
	int count = argc > 1 ? atoi(argv[1]) : 3;
	uint32_t server;
	int i, ret;

	if (argc > 1 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
		printf("Usage: ubus-example-client [COUNT]\n"
		       "Publishes \"example.client\", asks ubus-example-server's \"example\" to watch it,\n"
		       "then notifies COUNT times (default 3) and sends an \"example.ping\" event each\n"
		       "time. The bus socket comes from UBUS_SOCKET.\n");
		return 0;
	}

	ctx = ubus_connect(NULL);
	if (!ctx) {
		fprintf(stderr, "Failed to connect to ubus\n");
		return 1;
	}
	ubus_add_uloop(ctx);

	ret = ubus_add_object(ctx, &client_object);
	if (!ret)
		ret = ubus_lookup_id(ctx, "example", &server);
	if (!ret) {
		blob_buf_init(&b, 0);
		blobmsg_add_u32(&b, "id", client_object.id);
		ret = ubus_invoke(ctx, server, "watch", b.head, NULL, NULL, 3000);
	}
	if (ret) {
		fprintf(stderr, "Failed to get watched: %s\n", ubus_strerror(ret));
		return 1;
	}
	/* the daemon's word about the new subscriber arrives on the loop */
	if (!client_object.has_subscribers)
		client_run(5000);

	for (i = 1; i <= count; i++) {
		blob_buf_init(&b, 0);
		blobmsg_add_u32(&b, "count", i);
		ret = ubus_notify(ctx, &client_object, "ping", b.head, 1000);
		printf("notify %d: %s\n", i, ubus_strerror(ret));
		ret = ubus_send_event(ctx, "example.ping", b.head);
		printf("event %d: %s\n", i, ubus_strerror(ret));
		fflush(stdout);
	}

	blob_buf_init(&b, 0);
	blobmsg_add_string(&b, "last", "async");
	ret = ubus_notify_async(ctx, &client_object, "bye", b.head, &nreq);
	if (!ret) {
		nreq.status_cb = client_status;
		nreq.complete_cb = client_complete;
		ubus_complete_request_async(ctx, &nreq.req);
		client_run(5000);
	}

	ubus_free(ctx);
	blob_buf_free(&b);
	return 0;
}
