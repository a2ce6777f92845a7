/*
 * Notifications from an object to its subscribers. The daemon answers
 * first, with the subscriber objects it forwarded to (slot 0); every
 * subscriber then answers from its own object id (slots 1..16).
 */
#include <unistd.h>

#include "ubus_internal.h"

/* Adapts the generic completion hook to the notification's own complete_cb. It reports slot 0 with
   the final status, whether the daemon refused the notification or every expected answer came in. */
static void ubus_notify_complete(struct ubus_request *req, int ret)
{
	struct ubus_notify_request *nreq = container_of(req, struct ubus_notify_request, req);

	if (nreq->complete_cb)
		nreq->complete_cb(nreq, 0, ret);
}

/* Builds and sends the NOTIFY message, then arms the request so that only slot 0 is expected at
   first: the daemon's answer, arriving from the notifying object's id. ubus_notify_expect opens
   the subscriber slots later. */
static int ubus_notify_send(struct ubus_context *ctx, struct ubus_object *obj, const char *type,
			    struct blob_attr *msg, struct ubus_notify_request *req, bool reply)
{
	struct blob_buf b = { 0 };
	int ret;

	/* An oversized message is refused before req is touched or anything is sent. */
	if (msg && blob_pad_len(msg) > UBUS_MAX_MSGLEN)
		return UBUS_STATUS_INVALID_ARGUMENT;

	blob_buf_init(&b, 0);
	blob_put_int32(&b, UBUS_ATTR_OBJID, obj->id);
	blob_put_string(&b, UBUS_ATTR_METHOD, type);
	blob_put(&b, UBUS_ATTR_DATA, msg ? blob_data(msg) : NULL, msg ? blob_len(msg) : 0);
	/* Without replies, the message is marked so that no answers are asked for. The request is
	   still armed, but nobody waits on it. */
	if (!reply)
		blob_put_int8(&b, UBUS_ATTR_NO_REPLY, 1);

	/* the caller's callbacks are cleared too: they are set after this returns */
	memset(req, 0, sizeof(*req));
	ret = ubus_start_request(ctx, &req->req, b.head, UBUS_MSG_NOTIFY, obj->id);
	blob_buf_free(&b);
	if (ret < 0)
		return UBUS_STATUS_INVALID_ARGUMENT;

	/* ubus_start_request zeroes the embedded request, so these fields have to be set after it
	   returns. */
	req->req.notify = true;
	req->req.complete_cb = ubus_notify_complete;
	req->pending = 1;
	req->id[0] = obj->id;
	return 0;
}

int ubus_notify_async(struct ubus_context *ctx, struct ubus_object *obj, const char *type,
		      struct blob_attr *msg, struct ubus_notify_request *req)
{
	return ubus_notify_send(ctx, obj, type, msg, req, true);
}

/* A timeout below zero sends without asking for replies and returns right after sending. A timeout
   of 0 waits with no deadline, and a positive value is the wait in milliseconds. */
int ubus_notify(struct ubus_context *ctx, struct ubus_object *obj, const char *type,
		struct blob_attr *msg, int timeout)
{
	struct ubus_notify_request req;
	int ret;

	ret = ubus_notify_send(ctx, obj, type, msg, &req, timeout >= 0);
	if (ret || timeout < 0)
		return ret;
	return ubus_complete_request(ctx, &req.req, timeout);
}

/* Only slots still pending can match, so a second answer from the same peer finds no slot. For
   example, with pending 0b101 and id[2] equal to peer, the result is 2. */
int ubus_notify_slot(struct ubus_request *req, uint32_t peer)
{
	struct ubus_notify_request *nreq = container_of(req, struct ubus_notify_request, req);
	int i;

	for (i = 0; i <= UBUS_MAX_NOTIFY_PEERS; i++)
		if ((nreq->pending & (1u << i)) && nreq->id[i] == peer)
			return i;
	return -1;
}

/* Opens one slot per subscriber the daemon lists, as far as there are slots. */
static void ubus_notify_expect(struct ubus_notify_request *nreq, struct blob_attr *list)
{
	struct blob_attr *cur = blob_data(list);
	size_t rem = blob_len(list);
	int idx = 0;

	/* idx is raised before use, so subscribers land in slots 1..UBUS_MAX_NOTIFY_PEERS. Once those
	   are full, the rest get no slot, and their answers match no request. */
	while (rem >= sizeof(struct blob_attr) && idx < UBUS_MAX_NOTIFY_PEERS) {
		size_t raw = blob_raw_len(cur);
		size_t step = blob_pad_len(cur);

		if (raw < sizeof(struct blob_attr) || raw > rem)
			break;
		/* Only plain 4-byte attributes count as subscriber ids; anything else is stepped over
		   without using a slot. */
		if (!blob_is_extended(cur) && blob_len(cur) == sizeof(uint32_t)) {
			idx++;
			nreq->pending |= 1u << idx;
			nreq->id[idx] = blob_get_u32(cur);
		}
		/* Stops here rather than let rem wrap below zero when the last attribute's padding reaches
		   past the end. */
		if (step >= rem)
			break;
		rem -= step;
		cur = (struct blob_attr *) ((char *) cur + step);
	}
}

/* Counts answers down by clearing pending bits. With two subscribers listed, pending goes 0b001,
   then 0b110 after the daemon's answer, then 0 once both subscribers answer, which finishes the
   request with status 0. */
bool ubus_notify_handle(struct ubus_request *req, int type, uint32_t peer,
			struct blob_attr *data, int fd)
{
	struct ubus_notify_request *nreq = container_of(req, struct ubus_notify_request, req);
	struct blob_attr *tb[UBUS_ATTR_MAX];
	int idx = ubus_notify_slot(req, peer);
	int status;

	if (fd >= 0)
		close(fd);
	if (idx < 0)
		return false;
	ubus_wire_parse(data, tb);

	if (type == UBUS_MSG_DATA) {
		if (nreq->data_cb && tb[UBUS_ATTR_DATA]) {
			req->blocked = true;
			nreq->data_cb(nreq, type, tb[UBUS_ATTR_DATA]);
			req->blocked = false;
		}
		/* True when the data callback finished or aborted the request, so the caller stops
		   delivering queued answers. */
		return list_empty(&req->list);
	}

	/* A status answer without a STATUS attribute counts as success here, unlike for plain
	   requests. */
	status = tb[UBUS_ATTR_STATUS] ? (int) blob_get_u32(tb[UBUS_ATTR_STATUS]) : 0;
	nreq->pending &= ~(1u << idx);
	if (!idx) {
		/* a refusal (unknown object, not ours) ends it: nobody else will answer */
		if (status) {
			nreq->pending = 0;
			ubus_req_finish(req, status);
			return true;
		}
		if (tb[UBUS_ATTR_SUBSCRIBERS])
			ubus_notify_expect(nreq, tb[UBUS_ATTR_SUBSCRIBERS]);
	} else if (nreq->status_cb) {
		req->blocked = true;
		nreq->status_cb(nreq, idx, status);
		req->blocked = false;
		/* aborted from the callback */
		if (list_empty(&req->list))
			return true;
	}

	if (nreq->pending)
		return false;
	ubus_req_finish(req, 0);
	return true;
}
