/* Requests of a client: sending them, matching replies, waiting for the status. */
#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "ubus_internal.h"

/* The request is unlinked and its queued replies are dropped before complete_cb runs. The callback
   therefore sees a finished request that no further reply can reach. */
void ubus_req_finish(struct ubus_request *req, int status)
{
	struct ubus_context *ctx = req->ctx;

	req->status_code = status;
	list_del_init(&req->list);
	ubus_pending_free_all(&req->pending);
	if (ctx)
		ctx->cancel_poll = true;
	if (req->complete_cb)
		req->complete_cb(req, status);
}

/* Zeroes the whole request, so callers must set their callbacks after this returns. Each call
   takes the next sequence number, which replies must carry to be matched. Returns the send result;
   callers treat a negative value as failure. */
int ubus_start_request(struct ubus_context *ctx, struct ubus_request *req,
		       struct blob_attr *msg, int type, uint32_t peer)
{
	memset(req, 0, sizeof(*req));
	INIT_LIST_HEAD(&req->list);
	INIT_LIST_HEAD(&req->pending);
	req->fd = -1;
	req->ctx = ctx;
	req->peer = peer;
	req->seq = ++ctx->request_seq;
	return ubus_send_msg(ctx, req->seq, msg, type, peer, -1);
}

/* Does nothing for a request that is already queued or has already received its status, so waiting
   on a finished request does not queue it again. Queuing at the tail keeps ubus_fail_requests in
   start order. */
void ubus_complete_request_async(struct ubus_context *ctx, struct ubus_request *req)
{
	if (!list_empty(&req->list) || req->status_msg)
		return;
	req->ctx = ctx;
	list_add_tail(&req->list, &ctx->requests);
}

/* Unlike ubus_req_finish, this sets no status and runs no completion callback. A request that is
   not queued is left alone. */
void ubus_abort_request(struct ubus_context *ctx, struct ubus_request *req)
{
	(void) ctx;
	if (list_empty(&req->list))
		return;
	req->cancelled = true;
	list_del_init(&req->list);
	ubus_pending_free_all(&req->pending);
}

void ubus_fail_requests(struct ubus_context *ctx, int status)
{
	/* Always takes the first entry, since each finish unlinks it from the list. */
	while (!list_empty(&ctx->requests))
		ubus_req_finish(list_first_entry(&ctx->requests, struct ubus_request, list), status);
}

/* Uses a monotonic clock, so changing the wall clock does not move deadlines. */
static int64_t ubus_now_ms(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (int64_t) ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

/* A timeout of 0 or below waits with no deadline. With timeout 100, a check 60 ms in leaves 40, so
   poll waits at most 40 ms. Replies to other queued requests are dispatched meanwhile, so those
   can finish first. A request that has already finished returns its stored status without polling. */
int ubus_complete_request(struct ubus_context *ctx, struct ubus_request *req, int timeout)
{
	int64_t deadline = ubus_now_ms() + timeout;

	ubus_complete_request_async(ctx, req);

	/* incoming calls are queued until the outermost wait or handler is done */
	ctx->stack_depth++;
	while (!list_empty(&req->list)) {
		struct pollfd pfd = { .fd = ctx->sock.fd, .events = POLLIN };
		int wait = -1;

		if (ctx->sock.eof) {
			/* drain what the daemon sent before it went away */
			while (ubus_poll_data(ctx) > 0)
				;
			if (!list_empty(&req->list))
				ubus_req_finish(req, UBUS_STATUS_CONNECTION_FAILED);
			break;
		}
		if (timeout > 0) {
			int64_t left = deadline - ubus_now_ms();

			if (left <= 0) {
				/* late replies find no request and are dropped */
				ubus_req_finish(req, UBUS_STATUS_TIMEOUT);
				break;
			}
			/* poll takes an int, so very long waits are capped. */
			wait = left > 0x7fffffff ? 0x7fffffff : (int) left;
		}
		/* A signal that interrupts poll just runs the loop again. */
		if (poll(&pfd, 1, wait) < 0 && errno != EINTR) {
			ubus_req_finish(req, UBUS_STATUS_CONNECTION_FAILED);
			break;
		}
		/* After a poll that timed out, nothing is read and the loop rechecks the deadline. */
		if (pfd.revents)
			ubus_poll_data(ctx);
	}
	ctx->stack_depth--;
	ubus_schedule_pending(ctx);
	return req->status_code;
}

/* Handles one reply; returns true when it ended the request. */
static bool ubus_req_handle(struct ubus_request *req, int type, uint32_t peer,
			    struct blob_attr *data, int fd)
{
	struct blob_attr *tb[UBUS_ATTR_MAX];

	/* Notifications have several answering peers and keep their own slot bookkeeping. */
	if (req->notify)
		return ubus_notify_handle(req, type, peer, data, fd);

	ubus_wire_parse(data, tb);
	if (type == UBUS_MSG_STATUS) {
		/* A STATUS message without the STATUS attribute is treated as an invalid argument. */
		int status = tb[UBUS_ATTR_STATUS] ? (int) blob_get_u32(tb[UBUS_ATTR_STATUS])
						  : UBUS_STATUS_INVALID_ARGUMENT;

		if (fd >= 0) {
			/* fd_cb takes ownership of the descriptor; without fd_cb the descriptor is closed. */
			if (req->fd_cb)
				req->fd_cb(req, fd);
			else
				close(fd);
		}
		/* Records that the status arrived, so ubus_complete_request_async will not queue this
		   request again. */
		req->status_msg = true;
		ubus_req_finish(req, status);
		return true;
	}

	if (fd >= 0)
		close(fd);
	/* While blocked is set, replies for this request are queued instead of nesting. raw_data_cb
	   sees the whole message, while data_cb sees only its DATA attribute. */
	req->blocked = true;
	if (req->raw_data_cb)
		req->raw_data_cb(req, type, data);
	if (req->data_cb && tb[UBUS_ATTR_DATA])
		req->data_cb(req, type, tb[UBUS_ATTR_DATA]);
	req->blocked = false;
	return false;
}

/* A plain request matches on its sequence number and on the peer it was sent to. */
static struct ubus_request *ubus_find_request(struct ubus_context *ctx, uint16_t seq, uint32_t peer)
{
	struct ubus_request *req;

	list_for_each_entry(req, &ctx->requests, list) {
		if (req->seq != seq)
			continue;
		/* a notification is answered by the daemon and by each subscriber object */
		if (req->notify ? ubus_notify_slot(req, peer) >= 0 : req->peer == peer)
			return req;
	}
	return NULL;
}

void ubus_process_req_msg(struct ubus_context *ctx, struct ubus_msghdr *hdr,
			  struct blob_attr *data, int fd)
{
	struct ubus_request *req = ubus_find_request(ctx, hdr->seq, hdr->peer);

	/* Replies for no queued request, such as late ones after a timeout, are dropped together with
	   their descriptor. */
	if (!req) {
		if (fd >= 0)
			close(fd);
		return;
	}

	/* callbacks of one request never nest: keep the reply for later */
	if (req->blocked) {
		ubus_pending_add(&req->pending, hdr, data, fd);
		return;
	}

	if (ubus_req_handle(req, hdr->type, hdr->peer, data, fd))
		return;

	/* Delivers the replies queued while a callback ran, in arrival order. It stops when the queue
	   is empty, the request ends, or a callback is running again. */
	while (!req->blocked && !list_empty(&req->list) && !list_empty(&req->pending)) {
		struct ubus_pending_msg *p;
		bool done;

		p = list_first_entry(&req->pending, struct ubus_pending_msg, list);
		list_del(&p->list);
		done = ubus_req_handle(req, p->hdr.type, p->hdr.peer, p->data, p->fd);
		free(p);
		if (done)
			return;
	}
}

/* Prepares and sends an INVOKE but does not queue the request; the caller sets callbacks and then
   waits on or queues it. Replies are matched against obj as the expected peer. */
int ubus_invoke_async_fd(struct ubus_context *ctx, uint32_t obj, const char *method,
			 struct blob_attr *msg, struct ubus_request *req, int fd)
{
	struct blob_buf b = { 0 };
	int ret = 0;

	memset(req, 0, sizeof(*req));
	INIT_LIST_HEAD(&req->list);
	INIT_LIST_HEAD(&req->pending);

	if (msg && blob_pad_len(msg) > UBUS_MAX_MSGLEN) {
		ret = UBUS_STATUS_INVALID_ARGUMENT;
		goto out;
	}

	blob_buf_init(&b, 0);
	blob_put_int32(&b, UBUS_ATTR_OBJID, obj);
	blob_put_string(&b, UBUS_ATTR_METHOD, method);
	if (msg)
		blob_put(&b, UBUS_ATTR_DATA, blob_data(msg), blob_len(msg));
	else
		blob_put(&b, UBUS_ATTR_DATA, NULL, 0);

	req->fd = -1;
	req->ctx = ctx;
	req->peer = obj;
	req->seq = ++ctx->request_seq;
	if (ubus_send_msg(ctx, req->seq, b.head, UBUS_MSG_INVOKE, obj, fd) < 0)
		ret = UBUS_STATUS_INVALID_ARGUMENT;

/* Reached on the error paths too, so the caller's descriptor is consumed whether or not the call
   went out. */
out:
	/* the descriptor now belongs to the receiver */
	if (fd >= 0)
		close(fd);
	blob_buf_free(&b);
	return ret;
}

int ubus_invoke_fd(struct ubus_context *ctx, uint32_t obj, const char *method,
		   struct blob_attr *msg, ubus_data_handler_t cb, void *priv,
		   int timeout, int fd)
{
	struct ubus_request req;
	int ret;

	ret = ubus_invoke_async_fd(ctx, obj, method, msg, &req, fd);
	if (ret)
		return ret;
	/* Set after ubus_invoke_async_fd because that call zeroes req. */
	req.data_cb = cb;
	req.priv = priv;
	return ubus_complete_request(ctx, &req, timeout);
}

struct ubus_lookup_request {
	struct ubus_request req;
	ubus_lookup_handler_t cb;
	void *priv;
};

/* Entries without an id or a path are skipped. The path and signature point into the reply and are
   not copies. */
static void ubus_lookup_cb(struct ubus_request *ureq, int type, struct blob_attr *msg)
{
	struct ubus_lookup_request *req = container_of(ureq, struct ubus_lookup_request, req);
	struct blob_attr *tb[UBUS_ATTR_MAX];
	struct ubus_object_data obj = { 0 };

	(void) type;
	ubus_wire_parse(msg, tb);
	if (!tb[UBUS_ATTR_OBJID] || !tb[UBUS_ATTR_OBJPATH])
		return;
	obj.id = blob_get_u32(tb[UBUS_ATTR_OBJID]);
	obj.path = blob_data(tb[UBUS_ATTR_OBJPATH]);
	if (tb[UBUS_ATTR_OBJTYPE])
		obj.type_id = blob_get_u32(tb[UBUS_ATTR_OBJTYPE]);
	obj.signature = tb[UBUS_ATTR_SIGNATURE];
	req->cb(ureq->ctx, &obj, req->priv);
}

/* With a null path, the lookup goes out without OBJPATH. cb runs once for each entry in the reply. */
int ubus_lookup(struct ubus_context *ctx, const char *path,
		ubus_lookup_handler_t cb, void *priv)
{
	struct ubus_lookup_request lookup;
	struct blob_buf b = { 0 };
	int ret;

	blob_buf_init(&b, 0);
	if (path)
		blob_put_string(&b, UBUS_ATTR_OBJPATH, path);
	ret = ubus_start_request(ctx, &lookup.req, b.head, UBUS_MSG_LOOKUP, 0);
	blob_buf_free(&b);
	if (ret < 0)
		return UBUS_STATUS_INVALID_ARGUMENT;

	lookup.req.raw_data_cb = ubus_lookup_cb;
	lookup.cb = cb;
	lookup.priv = priv;
	return ubus_complete_request(ctx, &lookup.req, 0);
}

/* When several objects are reported, the last one wins. */
static void ubus_lookup_id_cb(struct ubus_context *ctx, struct ubus_object_data *obj, void *priv)
{
	(void) ctx;
	*(uint32_t *) priv = obj->id;
}

/* Zeroed first, so a failed or empty lookup leaves 0. */
int ubus_lookup_id(struct ubus_context *ctx, const char *path, uint32_t *id)
{
	*id = 0;
	return ubus_lookup(ctx, path, ubus_lookup_id_cb, id);
}
