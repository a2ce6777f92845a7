/* Private interfaces between the parts of the client library. */
#ifndef __UBUS_INTERNAL_H
#define __UBUS_INTERNAL_H

/* Built with hidden visibility: only what libubus.h declares is exported. */
#pragma GCC visibility push(default)
#include "libubus.h"
#pragma GCC visibility pop
#include "ubus_wire.h"

#define __hidden_fn __attribute__((visibility("hidden")))

/* One message into ctx->msgbuf: 1 read, 0 none waiting, -1 connection unusable. */
__hidden_fn int ubus_recv_msg(struct ubus_context *ctx, int *fd);

/* Sends header + container, waiting for socket space; fd (if >= 0) rides along. */
__hidden_fn int ubus_send_msg(struct ubus_context *ctx, uint32_t seq, struct blob_attr *msg,
			      int type, uint32_t peer, int fd);

/*
 * Reads and dispatches what the socket holds; stops early on ctx->cancel_poll
 * or a pending uloop_end(). Returns the number of messages handled; a dead
 * connection sets ctx->sock.eof.
 */
__hidden_fn int ubus_poll_data(struct ubus_context *ctx);

/* A message kept for later: an incoming call while another runs, or a reply
 * while a callback of its request runs. */
struct ubus_pending_msg {
	struct list_head list;
	struct ubus_msghdr hdr;
	int fd;
	struct blob_attr data[];
};

/* Copies the message to the tail of list; on failure the fd is closed. */
__hidden_fn void ubus_pending_add(struct list_head *list, struct ubus_msghdr *hdr,
				  struct blob_attr *data, int fd);
__hidden_fn void ubus_pending_free_all(struct list_head *list);

/* Reader side, ubus_dispatch.c */
__hidden_fn void ubus_handle_data(struct uloop_fd *u, unsigned int events);
__hidden_fn void ubus_process_pending_msg(struct uloop_timeout *t);
__hidden_fn void ubus_schedule_pending(struct ubus_context *ctx);

/* Requests, ubus_request.c */
__hidden_fn int ubus_start_request(struct ubus_context *ctx, struct ubus_request *req,
				   struct blob_attr *msg, int type, uint32_t peer);
__hidden_fn void ubus_process_req_msg(struct ubus_context *ctx, struct ubus_msghdr *hdr,
				      struct blob_attr *data, int fd);
__hidden_fn void ubus_fail_requests(struct ubus_context *ctx, int status);
/* Ends a request; the caller must not touch req afterwards (complete_cb may free it). */
__hidden_fn void ubus_req_finish(struct ubus_request *req, int status);

/* Notifications, ubus_notify.c: the reply slot peer answers in, or -1. */
__hidden_fn int ubus_notify_slot(struct ubus_request *req, uint32_t peer);
/* Handles one reply to a notification; returns true when it ended the request. */
__hidden_fn bool ubus_notify_handle(struct ubus_request *req, int type, uint32_t peer,
				    struct blob_attr *data, int fd);

/* Subscriptions, ubus_subscribe.c */
__hidden_fn void ubus_process_subscription_msg(struct ubus_context *ctx, struct ubus_msghdr *hdr,
					       struct blob_attr *data);
/* After a reconnect: listen for new objects again and offer the current ones. */
__hidden_fn void ubus_auto_subscribe_refresh(struct ubus_context *ctx);

/* Objects, ubus_object.c */
__hidden_fn void ubus_process_obj_msg(struct ubus_context *ctx, struct ubus_msghdr *hdr,
				      struct blob_attr *data, int fd);

#endif
