/*
 * ubus-example-server: publishes "example" with "hello" and "watch". A
 * "watch" call makes its subscriber follow the object id given, and every
 * notification, event ("example.*") and vanished target is printed as a line.
 */
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <libubox/blobmsg_json.h>
#include <libubus.h>

static struct ubus_context *ctx;
/* One reply buffer serves every hello call, since each call builds and sends its reply before
   returning. */
static struct blob_buf b;

static void print_msg(const char *what, const char *name, struct blob_attr *msg)
{
	/* A NULL result, when formatting fails, is printed as {}. The string is freed after printing. */
	char *s = blobmsg_format_json(msg, true);

	printf("%s %s: %s\n", what, name, s ? s : "{}");
	fflush(stdout);
	free(s);
}

/* Called for each notification from a watched object. The 0 it returns becomes that reply's
   status. */
static int example_notified(struct ubus_context *c, struct ubus_object *obj,
			    struct ubus_request_data *req, const char *method, struct blob_attr *msg)
{
	(void) c;
	(void) obj;
	(void) req;
	print_msg("notify", method, msg);
	return 0;
}

/* Called when a watched target disappears. The id is printed as eight hex digits. */
static void example_target_gone(struct ubus_context *c, struct ubus_subscriber *s, uint32_t id)
{
	(void) c;
	(void) s;
	printf("gone %08x\n", id);
	fflush(stdout);
}

/* One subscriber object is used for every id that "watch" asks it to follow. */
static struct ubus_subscriber watcher = {
	.cb = example_notified,
	.remove_cb = example_target_gone,
};

static void example_event(struct ubus_context *c, struct ubus_event_handler *ev,
			  const char *type, struct blob_attr *msg)
{
	(void) c;
	(void) ev;
	print_msg("event", type, msg);
}

static struct ubus_event_handler listener = { .cb = example_event };

enum { HELLO_NAME, __HELLO_MAX };
static const struct blobmsg_policy hello_policy[__HELLO_MAX] = {
	[HELLO_NAME] = { .name = "name", .type = BLOBMSG_TYPE_STRING },
};

static int example_hello(struct ubus_context *c, struct ubus_object *obj,
			 struct ubus_request_data *req, const char *method, struct blob_attr *msg)
{
	struct blob_attr *tb[__HELLO_MAX];
	char text[128];

	(void) obj;
	(void) method;
	/* "name" is optional: tb[HELLO_NAME] is NULL when it is missing or not a string, and the reply
	   then greets "world". */
	blobmsg_parse(hello_policy, __HELLO_MAX, tb, blob_data(msg), blob_len(msg));
	/* snprintf truncates a long name so the text fits in 128 bytes, including the terminator. */
	snprintf(text, sizeof(text), "hello, %s", tb[HELLO_NAME] ? blobmsg_get_string(tb[HELLO_NAME]) : "world");
	blob_buf_init(&b, 0);
	blobmsg_add_string(&b, "message", text);
	/* The reply is sent from inside the handler; returning 0 then ends the call with status OK. */
	ubus_send_reply(c, req, b.head);
	return 0;
}

enum { WATCH_ID, __WATCH_MAX };
static const struct blobmsg_policy watch_policy[__WATCH_MAX] = {
	[WATCH_ID] = { .name = "id", .type = BLOBMSG_TYPE_INT32 },
};

static int example_watch(struct ubus_context *c, struct ubus_object *obj,
			 struct ubus_request_data *req, const char *method, struct blob_attr *msg)
{
	struct blob_attr *tb[__WATCH_MAX];
	uint32_t id;
	int ret;

	(void) obj;
	(void) req;
	(void) method;
	blobmsg_parse(watch_policy, __WATCH_MAX, tb, blob_data(msg), blob_len(msg));
	/* Without an "id" the caller gets INVALID_ARGUMENT and nothing is subscribed. */
	if (!tb[WATCH_ID])
		return UBUS_STATUS_INVALID_ARGUMENT;
	id = blobmsg_get_u32(tb[WATCH_ID]);
	ret = ubus_subscribe(c, &watcher, id);
	printf("watching %08x: %s\n", id, ubus_strerror(ret));
	fflush(stdout);
	/* The subscribe result becomes the call's status, so a caller naming a missing object gets
	   that error back. */
	return ret;
}

static const struct ubus_method example_methods[] = {
	UBUS_METHOD("hello", example_hello, hello_policy),
	UBUS_METHOD("watch", example_watch, watch_policy),
};

static struct ubus_object_type example_type = UBUS_OBJECT_TYPE("example", example_methods);

static struct ubus_object example_object = {
	.name = "example",
	.type = &example_type,
	.methods = example_methods,
	.n_methods = ARRAY_SIZE(example_methods),
};

int main(int argc, char **argv)
{
	int ret;

	static const char usage[] = "Usage: ubus-example-server (the bus socket comes from UBUS_SOCKET)\n";

	/* Only a lone -h or --help prints the usage to stdout. Any other argument is an error. */
	if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
		fputs(usage, stdout);
		return 0;
	}
	if (argc != 1) {
		fputs(usage, stderr);
		return 1;
	}
	ctx = ubus_connect(NULL);
	if (!ctx) {
		fprintf(stderr, "Failed to connect to ubus\n");
		return 1;
	}
	ubus_add_uloop(ctx);

	/* Each step runs only if the previous one succeeded. The subscriber is registered before the
	   object is published, so a "watch" call can subscribe as soon as the object is visible. */
	ret = ubus_register_subscriber(ctx, &watcher);
	if (!ret)
		ret = ubus_register_event_handler(ctx, &listener, "example.*");
	if (!ret)
		ret = ubus_add_object(ctx, &example_object);
	if (ret) {
		fprintf(stderr, "Failed to set up: %s\n", ubus_strerror(ret));
		ubus_free(ctx);
		return 1;
	}

	/* This runs until the loop is ended. Then the context, the loop and the reply buffer are
	   released. */
	uloop_run();
	ubus_free(ctx);
	uloop_done();
	blob_buf_free(&b);
	return 0;
}
