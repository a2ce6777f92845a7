/* ubus listen, send, subscribe and wait_for: the event and notification commands. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <libubox/blobmsg_json.h>

#include "ubus_cli.h"

/* Holds the message for send. ubus_cli_events_free releases it from main. */
static struct blob_buf b;

/* One line per event or notification: { "<name>": <payload> } */
static void ubus_cli_print_event(const char *type, struct blob_attr *msg)
{
	/* A NULL result prints as an empty object, so every line keeps the same shape. */
	char *s = ubus_cli_json(msg, -1);

	printf("{ \"%s\": %s }\n", type, s ? s : "{}");
	free(s);
	/* nobody reads any more (a pipe closed): stop listening */
	if (fflush(stdout))
		uloop_end();
}

static void ubus_cli_event_cb(struct ubus_context *ctx, struct ubus_event_handler *ev,
			      const char *type, struct blob_attr *msg)
{
	(void) ctx;
	(void) ev;
	ubus_cli_print_event(type, msg);
}

static void ubus_cli_register_error(const char *what, int ret)
{
	if (!opt.simple)
		fprintf(stderr, "Error while registering for event '%s': %s\n", what, ubus_strerror(ret));
}

int ubus_cli_listen(struct ubus_context *ctx, int argc, char **argv)
{
	/* Static because its registrations stay in ctx until main frees the context after this
	   returns. */
	static struct ubus_event_handler listener = { .cb = ubus_cli_event_cb };
	static char *every[] = { "*" };
	int i, ret;

	/* With no patterns, the single pattern "*" is used, which matches every event. */
	if (!argc) {
		argc = 1;
		argv = every;
	}
	for (i = 0; i < argc; i++) {
		ret = ubus_register_event_handler(ctx, &listener, argv[i]);
		if (ret) {
			ubus_cli_register_error(argv[i], ret);
			/* -1 tells main the error is already printed. The process then exits with 255. */
			return -1;
		}
	}
	ubus_cli_run(ctx);
	return 0;
}

int ubus_cli_send(struct ubus_context *ctx, int argc, char **argv)
{
	if (argc < 1 || argc > 2)
		return -UBUS_CLI_USAGE;
	/* Takes the event type, then an optional JSON message. A bad message gives a positive status
	   for main to report. */
	blob_buf_init(&b, 0);
	if (argc == 2 && !blobmsg_add_json_from_string(&b, argv[1]))
		return UBUS_STATUS_PARSE_ERROR;
	return ubus_send_event(ctx, argv[0], b.head);
}

static int ubus_cli_notify_cb(struct ubus_context *ctx, struct ubus_object *obj,
			      struct ubus_request_data *req, const char *method,
			      struct blob_attr *msg)
{
	(void) ctx;
	(void) obj;
	(void) req;
	ubus_cli_print_event(method, msg);
	return 0;
}

int ubus_cli_subscribe(struct ubus_context *ctx, int argc, char **argv)
{
	/* One static subscriber serves every object named, and it stays valid while the loop runs. */
	static struct ubus_subscriber sub = { .cb = ubus_cli_notify_cb };
	uint32_t id;
	int i, ret;

	if (argc < 1) {
		if (!opt.simple)
			fprintf(stderr, "You need to specify an object to subscribe to\n");
		return -1;
	}
	ret = ubus_register_subscriber(ctx, &sub);
	/* Stops at the first lookup or subscribe that fails. */
	for (i = 0; !ret && i < argc; i++) {
		ret = ubus_lookup_id(ctx, argv[i], &id);
		if (!ret)
			ret = ubus_subscribe(ctx, &sub, id);
	}
	if (ret) {
		/* names the first object, whichever failed */
		ubus_cli_register_error(argv[0], ret);
		return -1;
	}
	ubus_cli_run(ctx);
	return 0;
}

static struct {
	/* Points into argv, so nothing here is freed. */
	char **names;		/* a name seen is set to NULL */
	/* n counts the names; pending counts those not yet seen. */
	int n, pending;
	bool timed_out;
} wait_for;

static void ubus_cli_wait_seen(const char *path)
{
	int i;

	for (i = 0; i < wait_for.n; i++) {
		/* Every equal name is cleared. For example, "wait_for a a" starts with pending 2 and drops
		   to 0 when a appears once. */
		if (wait_for.names[i] && !strcmp(wait_for.names[i], path)) {
			wait_for.names[i] = NULL;
			wait_for.pending--;
		}
	}
	/* Ends the loop once nothing is pending. */
	if (!wait_for.pending)
		uloop_end();
}

static void ubus_cli_wait_lookup_cb(struct ubus_context *ctx, struct ubus_object_data *obj, void *priv)
{
	(void) ctx;
	(void) priv;
	ubus_cli_wait_seen(obj->path);
}

static void ubus_cli_wait_event_cb(struct ubus_context *ctx, struct ubus_event_handler *ev,
				   const char *type, struct blob_attr *msg)
{
	static const struct blobmsg_policy path_policy = { .name = "path", .type = BLOBMSG_TYPE_STRING };
	struct blob_attr *path;

	(void) ctx;
	(void) ev;
	(void) type;
	/* Events whose payload has no string "path" are ignored. */
	blobmsg_parse(&path_policy, 1, &path, blob_data(msg), blob_len(msg));
	if (path)
		ubus_cli_wait_seen(blobmsg_get_string(path));
}

static void ubus_cli_wait_timeout(struct uloop_timeout *t)
{
	(void) t;
	/* Lets wait_for tell a timeout apart from other ways the loop ends. */
	wait_for.timed_out = true;
	uloop_end();
}

int ubus_cli_wait_for(struct ubus_context *ctx, int argc, char **argv)
{
	static struct ubus_event_handler added = { .cb = ubus_cli_wait_event_cb };
	struct uloop_timeout timer = { .cb = ubus_cli_wait_timeout };
	int ret;

	if (argc < 1)
		return -UBUS_CLI_USAGE;
	wait_for.names = argv;
	wait_for.n = wait_for.pending = argc;

	/* listen first, so an object added during the lookup is not missed */
	ret = ubus_register_event_handler(ctx, &added, "ubus.object.add");
	if (ret)
		return ret;
	/* Objects already present are marked seen here. If that clears every name, no loop is run. */
	ubus_lookup(ctx, NULL, ubus_cli_wait_lookup_cb, NULL);
	if (!wait_for.pending)
		return 0;

	ubus_add_uloop(ctx);
	/* Unlike ubus_cli_run, this timer is always set, to 30 s unless -t gives another value. */
	uloop_timeout_set(&timer, opt.timeout * 1000);
	uloop_run();
	uloop_timeout_cancel(&timer);
	if (!wait_for.pending)
		return 0;
	if (wait_for.timed_out)
		return UBUS_STATUS_TIMEOUT;
	/* a signal ends the wait without a message */
	return ctx->sock.eof ? UBUS_STATUS_CONNECTION_FAILED : -1;
}

void ubus_cli_events_free(void)
{
	/* Called from main after any command, whichever one ran. */
	blob_buf_free(&b);
}
