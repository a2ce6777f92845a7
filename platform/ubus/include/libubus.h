/*
 * Client library of the ubus message bus.
 *
 * A context is one connection to the daemon. Objects added to it are served
 * from the context's socket callback (ubus_add_uloop) on the thread that runs
 * the loop; calls made with ubus_invoke wait synchronously on the socket.
 */
#ifndef __LIBUBUS_H
#define __LIBUBUS_H

#include <stdint.h>
#include <string.h>

/* libubox's headers have no C++ linkage of their own. */
#ifdef __cplusplus
extern "C" {
#endif

#include <libubox/avl.h>
#include <libubox/list.h>
#include <libubox/blobmsg.h>
#include <libubox/uloop.h>
#include "ubusmsg.h"
#include "ubus_common.h"

#define UBUS_MAX_NOTIFY_PEERS	16
#define UBUS_MSG_CHUNK_SIZE	65536
#define UBUS_CLIENT_ID_CHANNEL	1

struct ubus_context;
struct ubus_msg_src;
struct ubus_object;
struct ubus_request;
struct ubus_request_data;
struct ubus_object_data;
struct ubus_event_handler;
struct ubus_subscriber;
struct ubus_notify_request;

/* The context's receive buffer: ubus_recv_msg stores hdr with seq and peer already in host order,
   and data holds the whole container, blob header included, in a block that realloc grows only
   when a longer message arrives. */
struct ubus_msghdr_buf {
	struct ubus_msghdr hdr;
	struct blob_attr *data;
};

typedef void (*ubus_lookup_handler_t)(struct ubus_context *ctx,
				      struct ubus_object_data *obj,
				      void *priv);
/* Called for an incoming call with the method name and its payload; ubus_event_method, the handler
   behind event objects, ignores req and returns 0. */
typedef int (*ubus_handler_t)(struct ubus_context *ctx, struct ubus_object *obj,
			      struct ubus_request_data *req,
			      const char *method, struct blob_attr *msg);
typedef void (*ubus_state_handler_t)(struct ubus_context *ctx, struct ubus_object *obj);
typedef void (*ubus_remove_handler_t)(struct ubus_context *ctx,
				      struct ubus_subscriber *obj, uint32_t id);
typedef void (*ubus_event_handler_t)(struct ubus_context *ctx, struct ubus_event_handler *ev,
				     const char *type, struct blob_attr *msg);
typedef void (*ubus_data_handler_t)(struct ubus_request *req,
				    int type, struct blob_attr *msg);
typedef void (*ubus_fd_handler_t)(struct ubus_request *req, int fd);
typedef void (*ubus_complete_handler_t)(struct ubus_request *req, int ret);
typedef void (*ubus_notify_complete_handler_t)(struct ubus_notify_request *req,
					       int idx, int ret);
typedef void (*ubus_notify_data_handler_t)(struct ubus_notify_request *req,
					   int type, struct blob_attr *msg);
typedef void (*ubus_connect_handler_t)(struct ubus_context *ctx);
typedef bool (*ubus_new_object_handler_t)(struct ubus_context *ctx,
					  struct ubus_subscriber *sub, const char *path);

/* Leaves id at 0 so the type still counts as unannounced; ubus_refresh_objects sets it back to 0
   after a reconnect. ARRAY_SIZE needs a real array for _methods, not a pointer. */
#define UBUS_OBJECT_TYPE(_name, _methods)		\
	{						\
		.name = _name,				\
		.id = 0,				\
		.methods = _methods,			\
		.n_methods = ARRAY_SIZE(_methods)	\
	}

#define __UBUS_METHOD_BASE(_name, _handler, _mask, _tags)	\
	.name = _name,						\
	.handler = _handler,					\
	.mask = _mask,						\
	.tags = _tags

#define __UBUS_METHOD_NOARG(_name, _handler, _mask, _tags)	\
	__UBUS_METHOD_BASE(_name, _handler, _mask, _tags),	\
	.policy = NULL,						\
	.n_policy = 0

/* n_policy comes from ARRAY_SIZE, so _policy must be an array; the NOARG forms set policy to NULL
   and n_policy to 0 instead. */
#define __UBUS_METHOD(_name, _handler, _mask, _policy, _tags)	\
	__UBUS_METHOD_BASE(_name, _handler, _mask, _tags),	\
	.policy = _policy,					\
	.n_policy = ARRAY_SIZE(_policy)

#define UBUS_METHOD(_name, _handler, _policy)				\
	{ __UBUS_METHOD(_name, _handler, 0, _policy, 0) }

#define UBUS_METHOD_TAG(_name, _handler, _policy, _tags)		\
	{ __UBUS_METHOD(_name, _handler, 0, _policy, _tags) }

#define UBUS_METHOD_MASK(_name, _handler, _policy, _mask)		\
	{ __UBUS_METHOD(_name, _handler, _mask, _policy, 0) }

#define UBUS_METHOD_NOARG(_name, _handler)				\
	{ __UBUS_METHOD_NOARG(_name, _handler, 0, 0) }

#define UBUS_METHOD_TAG_NOARG(_name, _handler, _tags)			\
	{ __UBUS_METHOD_NOARG(_name, _handler, 0, _tags) }

/* Single bits for ubus_method.tags, combined with |, for example through UBUS_METHOD_TAG. */
#define UBUS_TAG_STATUS		(1ul << 0)
#define UBUS_TAG_ADMIN		(1ul << 1)
#define UBUS_TAG_PRIVATE	(1ul << 2)

struct ubus_method {
	const char *name;
	ubus_handler_t handler;

	unsigned long mask;
	unsigned long tags;
	const struct blobmsg_policy *policy;
	int n_policy;
};

struct ubus_object_type {
	const char *name;
	uint32_t id;

	const struct ubus_method *methods;
	int n_methods;
};

/* avl links the object into ctx->objects, a tree built with ubus_wire_cmp_id; after a reconnect
   the nodes are taken out and each object is added again. */
struct ubus_object {
	struct avl_node avl;

	const char *name;
	/* Stays 0 while the object is not registered; ubus_register_event_handler adds the object only
	   in that case. */
	uint32_t id;

	const char *path;
	struct ubus_object_type *type;

	ubus_state_handler_t subscribe_cb;
	bool has_subscribers;

	const struct ubus_method *methods;
	int n_methods;
};

/* list must be a valid head even if it was never linked, for example set with INIT_LIST_HEAD,
   because ubus_unregister_subscriber tests it with list_empty before unlinking. */
struct ubus_subscriber {
	struct list_head list;
	struct ubus_object obj;

	ubus_handler_t cb;
	ubus_remove_handler_t remove_cb;
	ubus_new_object_handler_t new_obj_cb;
};

/* ubus_event_method reaches this struct from obj with container_of and passes the event name to cb
   as type. */
struct ubus_event_handler {
	struct ubus_object obj;

	ubus_event_handler_t cb;
};

struct ubus_context {
	/* Outstanding requests; when the socket hangs up, they end with UBUS_STATUS_CONNECTION_FAILED
	   before connection_lost runs. */
	struct list_head requests;
	struct avl_tree objects;
	/* Incoming calls held back while stack_depth is non-zero; pending_timer, armed with delay 0,
	   replays them in arrival order. */
	struct list_head pending;

	/* fd is -1 while no connection is open; cb is ubus_handle_data, and ubus_send_msg refuses a
	   socket marked eof. */
	struct uloop_fd sock;
	struct uloop_timeout pending_timer;

	/* Client id taken from the daemon's greeting; ubus_reconnect accepts only values above 1. */
	uint32_t local_id;
	uint16_t request_seq;
	/* Cleared when ubus_poll_data starts; a handler that sets it makes that loop stop after the
	   current message. */
	bool cancel_poll;
	/* Number of object handlers running; while it is non-zero, new calls are queued in pending
	   instead of running nested. */
	int stack_depth;

	/* Runs after the outstanding requests have failed. */
	void (*connection_lost)(struct ubus_context *ctx);
	void (*monitor_cb)(struct ubus_context *ctx, uint32_t seq, struct blob_attr *data);

	struct ubus_msghdr_buf msgbuf;
	/* Capacity of msgbuf.data, not the length of the current message; ubus_poll_data detaches the
	   buffer during dispatch and frees it if a nested read allocated a new one. */
	uint32_t msgbuf_data_len;
	int msgbuf_reduction_counter;

	/* Both structs share storage: ubus_connect_ctx initialises auto_subscribers, and writing
	   request_handler overwrites that list head, so only one set can be in use on a context. */
	union {
		struct {
			struct list_head auto_subscribers;
			struct ubus_event_handler auto_subscribe_event_handler;
		};
		struct {
			ubus_handler_t request_handler;
		};
	};
};

struct ubus_object_data {
	uint32_t id;
	uint32_t type_id;
	const char *path;
	struct blob_attr *signature;
};

struct ubus_acl_key {
	const char *user;
	const char *group;
	const char *object;
};

struct ubus_request_data {
	uint32_t object;
	uint32_t peer;
	uint16_t seq;

	struct ubus_acl_key acl;

	/* owned by the library */
	bool deferred;
	int fd;
	/* The descriptor the caller sent with the call; ubus_request_get_caller_fd hands it out once
	   and leaves -1 here. */
	int req_fd;
};

struct ubus_request {
	struct list_head list;

	struct list_head pending;
	int status_code;
	bool status_msg;
	bool blocked;
	bool cancelled;
	bool notify;

	uint32_t peer;
	uint16_t seq;

	ubus_data_handler_t raw_data_cb;
	ubus_data_handler_t data_cb;
	ubus_fd_handler_t fd_cb;
	ubus_complete_handler_t complete_cb;

	int fd;

	struct ubus_context *ctx;
	void *priv;
};

struct ubus_notify_request {
	struct ubus_request req;

	ubus_notify_complete_handler_t status_cb;
	ubus_notify_complete_handler_t complete_cb;
	ubus_notify_data_handler_t data_cb;

	uint32_t pending;
	uint32_t id[UBUS_MAX_NOTIFY_PEERS + 1];
};

/* Connections */

struct ubus_context *ubus_connect(const char *path);
/* Zeroes the whole struct with memset first, so it must not get a context that is still connected;
   returns 0 or -1, not a status code. */
int ubus_connect_ctx(struct ubus_context *ctx, const char *path);
void ubus_free(struct ubus_context *ctx);
/* Closes the socket and drops queued calls and the receive buffer but keeps ctx itself; a second
   call finds fd -1 and data NULL. */
void ubus_shutdown(struct ubus_context *ctx);
/* Returns 0 or a UBUS_STATUS_* value; a context that was in uloop is put back in with the new
   socket. */
int ubus_reconnect(struct ubus_context *ctx, const char *path);
/* Codes outside the table come back as text in a per-thread buffer, which the next such call on
   that thread overwrites. */
const char *ubus_strerror(int error);

static inline void ubus_add_uloop(struct ubus_context *ctx)
{
	/* ubus_reconnect already set O_NONBLOCK on the socket; ubus_recv_msg and ubus_send_msg poll
	   when it is not ready. */
	uloop_fd_add(&ctx->sock, ULOOP_BLOCKING | ULOOP_READ);
}

/* Serve whatever the socket has when the caller does not use uloop. */
static inline void ubus_handle_event(struct ubus_context *ctx)
{
	/* Runs the queued calls first and then reads everything the socket holds; on hang-up it also
	   fails the open requests. */
	ctx->sock.cb(&ctx->sock, ULOOP_READ);
}

/* Objects */

int ubus_add_object(struct ubus_context *ctx, struct ubus_object *obj);
int ubus_remove_object(struct ubus_context *ctx, struct ubus_object *obj);

int ubus_lookup(struct ubus_context *ctx, const char *path,
		ubus_lookup_handler_t cb, void *priv);
int ubus_lookup_id(struct ubus_context *ctx, const char *path, uint32_t *id);

/* Requests */

void ubus_complete_request_async(struct ubus_context *ctx, struct ubus_request *req);
int ubus_complete_request(struct ubus_context *ctx, struct ubus_request *req, int timeout);
void ubus_abort_request(struct ubus_context *ctx, struct ubus_request *req);

int ubus_invoke_fd(struct ubus_context *ctx, uint32_t obj, const char *method,
		   struct blob_attr *msg, ubus_data_handler_t cb, void *priv,
		   int timeout, int fd);
static inline int ubus_invoke(struct ubus_context *ctx, uint32_t obj, const char *method,
			      struct blob_attr *msg, ubus_data_handler_t cb, void *priv,
			      int timeout)
{
	return ubus_invoke_fd(ctx, obj, method, msg, cb, priv, timeout, -1);
}

int ubus_invoke_async_fd(struct ubus_context *ctx, uint32_t obj, const char *method,
			 struct blob_attr *msg, struct ubus_request *req, int fd);
static inline int ubus_invoke_async(struct ubus_context *ctx, uint32_t obj, const char *method,
				    struct blob_attr *msg, struct ubus_request *req)
{
	return ubus_invoke_async_fd(ctx, obj, method, msg, req, -1);
}

/* Serving calls */

int ubus_send_reply(struct ubus_context *ctx, struct ubus_request_data *req,
		    struct blob_attr *msg);

static inline void ubus_defer_request(struct ubus_context *ctx,
				      struct ubus_request_data *req,
				      struct ubus_request_data *new_req)
{
	(void) ctx;
	/* The copy is taken before the flag is set, so new_req keeps the old deferred value; new_req
	   is later finished with ubus_complete_deferred_request. */
	memcpy(new_req, req, sizeof(*req));
	req->deferred = true;
}

static inline void ubus_request_set_fd(struct ubus_context *ctx,
				       struct ubus_request_data *req, const int fd)
{
	(void) ctx;
	req->fd = fd;
}

static inline int ubus_request_get_caller_fd(struct ubus_request_data *req)
{
	int fd = req->req_fd;

	/* Ownership moves to the caller, and a second call returns -1. */
	req->req_fd = -1;
	return fd;
}

void ubus_complete_deferred_request(struct ubus_context *ctx,
				    struct ubus_request_data *req, int ret);

/* Events: names delivered to handlers whose pattern matches (a trailing '*' matches any rest) */

int ubus_register_event_handler(struct ubus_context *ctx, struct ubus_event_handler *ev,
				const char *pattern);

static inline int ubus_unregister_event_handler(struct ubus_context *ctx,
						struct ubus_event_handler *ev)
{
	return ubus_remove_object(ctx, &ev->obj);
}

int ubus_send_event(struct ubus_context *ctx, const char *id, struct blob_attr *data);

/* Subscriptions: a subscriber object receives the notifications of the objects it follows */

int ubus_register_subscriber(struct ubus_context *ctx, struct ubus_subscriber *obj);

static inline int ubus_unregister_subscriber(struct ubus_context *ctx,
					     struct ubus_subscriber *obj)
{
	if (!list_empty(&obj->list))
		list_del_init(&obj->list);
	return ubus_remove_object(ctx, &obj->obj);
}

int ubus_subscribe(struct ubus_context *ctx, struct ubus_subscriber *obj, uint32_t id);
int ubus_unsubscribe(struct ubus_context *ctx, struct ubus_subscriber *obj, uint32_t id);

/*
 * timeout < 0: no replies wanted; 0: wait for every subscriber without
 * limit; > 0: wait at most that many ms (UBUS_STATUS_TIMEOUT otherwise).
 */
int ubus_notify(struct ubus_context *ctx, struct ubus_object *obj, const char *type,
		struct blob_attr *msg, int timeout);
/* Set req's callbacks after this returns, then ubus_complete_request_async(). */
int ubus_notify_async(struct ubus_context *ctx, struct ubus_object *obj, const char *type,
		      struct blob_attr *msg, struct ubus_notify_request *req);

/* Monitoring: every message on the bus goes to ctx->monitor_cb (root only) */

int __ubus_monitor(struct ubus_context *ctx, const char *type);

static inline int ubus_monitor_start(struct ubus_context *ctx)
{
	return __ubus_monitor(ctx, "add");
}

static inline int ubus_monitor_stop(struct ubus_context *ctx)
{
	return __ubus_monitor(ctx, "remove");
}

#ifdef __cplusplus
}
#endif

#endif
