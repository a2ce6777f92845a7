/*
 * A bus object whose methods exercise what real handlers do: plain replies,
 * several replies, error statuses, forwarding with a synchronous invoke,
 * deferred answers, a nested loop run, a handler that blocks and one that
 * uses the descriptor passed with the call.
 */
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <libubox/blobmsg.h>
#include <libubox/uloop.h>

#include "test_object.h"

/* Completion order of the handlers that report it, to observe queuing. */
static int served;

/* echo_cb sends msg back without parsing it, so this table only feeds the UBUS_METHOD entry for
   "echo" in test_methods. */
enum { A_TEXT, A_N, __A_ECHO_MAX };
static const struct blobmsg_policy echo_policy[__A_ECHO_MAX] = {
	[A_TEXT] = { .name = "text", .type = BLOBMSG_TYPE_STRING },
	[A_N] = { .name = "n", .type = BLOBMSG_TYPE_INT32 },
};

/* One table serves every other method: each handler parses all seven fields through parse_args,
   and the bit masks in test_methods name the subset each method uses. */
enum { A_COUNT, A_CODE, A_MS, A_TOKEN, A_OBJECT, A_METHOD, A_DATA, __A_MAX };
static const struct blobmsg_policy args_policy[__A_MAX] = {
	[A_COUNT] = { .name = "count", .type = BLOBMSG_TYPE_INT32 },
	[A_CODE] = { .name = "code", .type = BLOBMSG_TYPE_INT32 },
	[A_MS] = { .name = "ms", .type = BLOBMSG_TYPE_INT32 },
	[A_TOKEN] = { .name = "token", .type = BLOBMSG_TYPE_STRING },
	[A_OBJECT] = { .name = "object", .type = BLOBMSG_TYPE_STRING },
	[A_METHOD] = { .name = "method", .type = BLOBMSG_TYPE_STRING },
	[A_DATA] = { .name = "data", .type = BLOBMSG_TYPE_TABLE },
};

/* A missing field yields def. A present one is read as unsigned 32 bits and cast, so a count sent
   as -1 comes back as -1 and multi_cb's loop sends nothing. */
static int arg_int(struct blob_attr **tb, int i, int def)
{
	return tb[i] ? (int) blobmsg_get_u32(tb[i]) : def;
}

/* A missing field gives an empty string rather than NULL, so ubus_lookup_id, ubus_invoke and
   strncpy never receive a null pointer from here. */
static const char *arg_str(struct blob_attr **tb, int i)
{
	return tb[i] ? blobmsg_get_string(tb[i]) : "";
}

/* Fields that are absent or have the wrong type stay NULL in tb, and arg_int and arg_str turn
   those into defaults. */
static void parse_args(struct blob_attr **tb, struct blob_attr *msg)
{
	blobmsg_parse(args_policy, __A_MAX, tb, blob_data(msg), blob_len(msg));
}

/* Replies {"started": true, "token": ...} so a caller knows the handler runs. */
static void reply_started(struct ubus_context *ctx, struct ubus_request_data *req, const char *token)
{
	/* Starts zeroed so blobmsg_buf_init begins from an empty buffer, and it is freed right after
	   sending, so nothing outlives the call. */
	struct blob_buf b = { 0 };

	blobmsg_buf_init(&b);
	blobmsg_add_u8(&b, "started", 1);
	blobmsg_add_string(&b, "token", token);
	ubus_send_reply(ctx, req, b.head);
	blob_buf_free(&b);
}

/* Unlike reply_started, this bumps the shared served counter. The "order" field therefore shows in
   which sequence the deferred, nested and blocked handlers finished, and the first to finish
   reports 1. */
static void reply_done(struct ubus_context *ctx, struct ubus_request_data *req,
		       const char *key, const char *token)
{
	struct blob_buf b = { 0 };

	blobmsg_buf_init(&b);
	blobmsg_add_u8(&b, key, 1);
	blobmsg_add_string(&b, "token", token);
	blobmsg_add_u32(&b, "order", ++served);
	ubus_send_reply(ctx, req, b.head);
	blob_buf_free(&b);
}

static int echo_cb(struct ubus_context *ctx, struct ubus_object *obj,
		   struct ubus_request_data *req, const char *method, struct blob_attr *msg)
{
	(void) obj, (void) method;
	/* The reply is the request payload itself, so whatever fields the caller sent come back
	   unchanged. */
	ubus_send_reply(ctx, req, msg);
	return 0;
}

static int multi_cb(struct ubus_context *ctx, struct ubus_object *obj,
		    struct ubus_request_data *req, const char *method, struct blob_attr *msg)
{
	struct blob_attr *tb[__A_MAX];
	struct blob_buf b = { 0 };
	int i, n;

	(void) obj, (void) method;
	parse_args(tb, msg);
	/* Defaults to 3 replies. Zero or a negative count sends none, and the call still ends with
	   status 0. */
	n = arg_int(tb, A_COUNT, 3);
	for (i = 0; i < n; i++) {
		/* Re-initialising b on each pass drops the previous reply, so count 3 yields {"i":0},
		   {"i":1}, {"i":2} as separate replies. */
		blobmsg_buf_init(&b);
		blobmsg_add_u32(&b, "i", i);
		ubus_send_reply(ctx, req, b.head);
	}
	blob_buf_free(&b);
	return 0;
}

static int fail_cb(struct ubus_context *ctx, struct ubus_object *obj,
		   struct ubus_request_data *req, const char *method, struct blob_attr *msg)
{
	struct blob_attr *tb[__A_MAX];
	struct blob_buf b = { 0 };

	(void) obj, (void) method;
	parse_args(tb, msg);
	blobmsg_buf_init(&b);
	blobmsg_add_string(&b, "error", "failed on purpose");
	/* The error body goes out before the status is returned, so the caller sees data and then the
	   status. A "code" of 0 turns the call into a success. */
	ubus_send_reply(ctx, req, b.head);
	blob_buf_free(&b);
	return arg_int(tb, A_CODE, UBUS_STATUS_UNKNOWN_ERROR);
}

/* Carries the incoming request into forward_data_cb. It can live on forward_cb's stack because
   ubus_invoke is synchronous and returns before forward_cb does. */
struct forward_ctx {
	struct ubus_context *ctx;
	struct ubus_request_data *req;
};

static void forward_data_cb(struct ubus_request *r, int type, struct blob_attr *msg)
{
	struct forward_ctx *fwd = r->priv;

	(void) type;
	/* Each reply of the forwarded call becomes a reply to the original caller, so forwarding to
	   "multi" relays several replies. */
	ubus_send_reply(fwd->ctx, fwd->req, msg);
}

/* Calls another object from inside the handler and relays its replies. */
static int forward_cb(struct ubus_context *ctx, struct ubus_object *obj,
		      struct ubus_request_data *req, const char *method, struct blob_attr *msg)
{
	struct blob_attr *tb[__A_MAX];
	struct forward_ctx fwd = { ctx, req };
	struct blob_buf b = { 0 };
	uint32_t id;
	int ret;

	(void) obj, (void) method;
	parse_args(tb, msg);
	ret = ubus_lookup_id(ctx, arg_str(tb, A_OBJECT), &id);
	/* An unknown object ends the call with the lookup's status, and nothing is invoked. */
	if (ret)
		return ret;
	blobmsg_buf_init(&b);
	/* The members of "data" are copied to the top level of a fresh table, so the target sees them
	   as its own arguments. Without "data", an empty table is sent. */
	if (tb[A_DATA]) {
		struct blob_attr *cur;
		size_t rem;

		blobmsg_for_each_attr(cur, tb[A_DATA], rem)
			blobmsg_add_blob(&b, cur);
	}
	/* The forwarded call's status becomes this handler's status, and "ms" bounds the wait, 5000 by
	   default. */
	ret = ubus_invoke(ctx, id, arg_str(tb, A_METHOD), b.head, forward_data_cb, &fwd,
			  arg_int(tb, A_MS, 5000));
	blob_buf_free(&b);
	return ret;
}

/* Heap state that outlives defer_cb: container_of on the embedded timer recovers the struct, and
   req holds the request saved by ubus_defer_request. */
struct deferred {
	struct uloop_timeout timer;
	struct ubus_context *ctx;
	struct ubus_request_data req;
	char token[64];
};

static void deferred_done(struct uloop_timeout *t)
{
	struct deferred *d = container_of(t, struct deferred, timer);

	/* The reply is sent before the request is completed, so it reaches the caller while the
	   request is still open; the struct is freed last. */
	reply_done(d->ctx, &d->req, "deferred", d->token);
	ubus_complete_deferred_request(d->ctx, &d->req, 0);
	free(d);
}

/* Answers later, from a timer of the event loop. */
static int defer_cb(struct ubus_context *ctx, struct ubus_object *obj,
		    struct ubus_request_data *req, const char *method, struct blob_attr *msg)
{
	struct blob_attr *tb[__A_MAX];
	struct deferred *d;

	(void) obj, (void) method;
	parse_args(tb, msg);
	/* calloc zeroes token, so strncpy with size-1 always leaves a terminator; a 70-character token
	   is cut to 63. */
	d = calloc(1, sizeof(*d));
	if (!d)
		return UBUS_STATUS_NO_MEMORY;
	d->ctx = ctx;
	strncpy(d->token, arg_str(tb, A_TOKEN), sizeof(d->token) - 1);
	/* After deferral, the caller gets its status only when deferred_done completes the request,
	   not from this return value. */
	ubus_defer_request(ctx, req, &d->req);
	d->timer.cb = deferred_done;
	uloop_timeout_set(&d->timer, arg_int(tb, A_MS, 50));
	return 0;
}

/* Lives on nested_cb's stack. done tells this handler's own timer apart from any other uloop_end,
   such as another nested handler's timer. */
struct nested {
	struct uloop_timeout timer;
	bool done;
};

static void nested_done(struct uloop_timeout *t)
{
	container_of(t, struct nested, timer)->done = true;
	/* This ends only the innermost uloop_run, which is why test_server's main loop re-enters
	   uloop_run until the connection is lost. */
	uloop_end();
}

/* Runs the loop inside the handler until a timer of its own fires. */
static int nested_cb(struct ubus_context *ctx, struct ubus_object *obj,
		     struct ubus_request_data *req, const char *method, struct blob_attr *msg)
{
	struct blob_attr *tb[__A_MAX];
	struct nested n = { .timer.cb = nested_done };

	(void) obj, (void) method;
	parse_args(tb, msg);
	reply_started(ctx, req, arg_str(tb, A_TOKEN));
	uloop_timeout_set(&n.timer, arg_int(tb, A_MS, 50));
	/* uloop_run also returns on a uloop_end from elsewhere, so the loop re-enters it until this
	   handler's own timer has set done. */
	while (!n.done)
		uloop_run();
	reply_done(ctx, req, "nested", arg_str(tb, A_TOKEN));
	return 0;
}

/* Blocks the loop thread, as a handler doing a long synchronous job does. */
static int block_cb(struct ubus_context *ctx, struct ubus_object *obj,
		    struct ubus_request_data *req, const char *method, struct blob_attr *msg)
{
	struct blob_attr *tb[__A_MAX];
	int ms;

	(void) obj, (void) method;
	parse_args(tb, msg);
	ms = arg_int(tb, A_MS, 0);
	reply_started(ctx, req, arg_str(tb, A_TOKEN));
	if (ms > 0) {
		struct timespec ts = { .tv_sec = ms / 1000, .tv_nsec = (long) (ms % 1000) * 1000000 };

		/* nanosleep writes the remaining time back into ts, so an interrupting signal resumes the
		   sleep rather than restarting it. For example, ms 1500 gives tv_sec 1 and tv_nsec
		   500000000. */
		while (nanosleep(&ts, &ts) < 0)
			;
	}
	reply_done(ctx, req, "blocked", arg_str(tb, A_TOKEN));
	return 0;
}

/* Never answers: the caller learns about it only through a time-out or the owner's end. */
static int hang_cb(struct ubus_context *ctx, struct ubus_object *obj,
		   struct ubus_request_data *req, const char *method, struct blob_attr *msg)
{
	struct blob_attr *tb[__A_MAX];

	(void) obj, (void) method;
	parse_args(tb, msg);
	reply_started(ctx, req, arg_str(tb, A_TOKEN));
	/* pause returns only after a caught signal, and the loop re-enters it, so this handler never
	   returns. */
	for (;;)
		pause();
	return 0;
}

/* Writes a line into the descriptor that came with the call. */
static int write_fd_cb(struct ubus_context *ctx, struct ubus_object *obj,
		       struct ubus_request_data *req, const char *method, struct blob_attr *msg)
{
	static const char line[] = "written by the owner\n";
	int fd = ubus_request_get_caller_fd(req);
	ssize_t n;

	(void) ctx, (void) obj, (void) method, (void) msg;
	/* Without a descriptor passed with the call, this reports an invalid argument. */
	if (fd < 0)
		return UBUS_STATUS_INVALID_ARGUMENT;
	n = write(fd, line, sizeof(line) - 1);
	/* The descriptor is closed whatever the write did. A short write counts as a system error. */
	close(fd);
	return n == sizeof(line) - 1 ? 0 : UBUS_STATUS_SYSTEM_ERROR;
}

static const struct ubus_method test_methods[] = {
	UBUS_METHOD("echo", echo_cb, echo_policy),
	UBUS_METHOD_MASK("multi", multi_cb, args_policy, 1 << A_COUNT),
	UBUS_METHOD_MASK("fail", fail_cb, args_policy, 1 << A_CODE),
	UBUS_METHOD_MASK("forward", forward_cb, args_policy,
			 (1 << A_OBJECT) | (1 << A_METHOD) | (1 << A_DATA) | (1 << A_MS)),
	UBUS_METHOD_MASK("defer", defer_cb, args_policy, (1 << A_MS) | (1 << A_TOKEN)),
	UBUS_METHOD_MASK("nested", nested_cb, args_policy, (1 << A_MS) | (1 << A_TOKEN)),
	UBUS_METHOD_MASK("block", block_cb, args_policy, (1 << A_MS) | (1 << A_TOKEN)),
	UBUS_METHOD_NOARG("hang", hang_cb),
	UBUS_METHOD_NOARG("write_fd", write_fd_cb),
};

/* Both the type and the object point at name without copying it and share the static test_methods,
   so name must outlive the object, as argv strings do in test_server. If either allocation fails,
   the other is freed and NULL is returned. */
struct ubus_object *test_object_create(const char *name)
{
	struct ubus_object_type *type = calloc(1, sizeof(*type));
	struct ubus_object *obj = calloc(1, sizeof(*obj));

	if (!type || !obj) {
		free(type);
		free(obj);
		return NULL;
	}
	type->name = name;
	type->methods = test_methods;
	type->n_methods = ARRAY_SIZE(test_methods);
	obj->name = name;
	obj->type = type;
	obj->methods = test_methods;
	obj->n_methods = ARRAY_SIZE(test_methods);
	return obj;
}
