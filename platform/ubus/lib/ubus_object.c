/* Objects of a client: registration and serving the calls made to them. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "ubus_internal.h"

/* Sends the final STATUS for a served call, handing over req->fd if the handler set one. It then
   closes the local copy and marks it -1, so the descriptor is neither sent nor closed twice. */
static int ubus_send_status(struct ubus_context *ctx, struct ubus_request_data *req, int ret)
{
	struct blob_buf b = { 0 };
	int rc;

	blob_buf_init(&b, 0);
	blob_put_int32(&b, UBUS_ATTR_STATUS, ret);
	blob_put_int32(&b, UBUS_ATTR_OBJID, req->object);
	rc = ubus_send_msg(ctx, req->seq, b.head, UBUS_MSG_STATUS, req->peer, req->fd);
	blob_buf_free(&b);
	if (req->fd >= 0) {
		close(req->fd);
		req->fd = -1;
	}
	return rc;
}

/* Sends one DATA reply for a call in progress, with an empty DATA attribute for a null message. A
   failed send is reported as UBUS_STATUS_NO_DATA. */
int ubus_send_reply(struct ubus_context *ctx, struct ubus_request_data *req,
		    struct blob_attr *msg)
{
	struct blob_buf b = { 0 };
	int rc;

	blob_buf_init(&b, 0);
	blob_put_int32(&b, UBUS_ATTR_OBJID, req->object);
	if (msg)
		blob_put(&b, UBUS_ATTR_DATA, blob_data(msg), blob_len(msg));
	else
		blob_put(&b, UBUS_ATTR_DATA, NULL, 0);
	rc = ubus_send_msg(ctx, req->seq, b.head, UBUS_MSG_DATA, req->peer, -1);
	blob_buf_free(&b);
	return rc < 0 ? UBUS_STATUS_NO_DATA : 0;
}

/* Sends the status that a handler held back by marking its request deferred. */
void ubus_complete_deferred_request(struct ubus_context *ctx,
				    struct ubus_request_data *req, int ret)
{
	ubus_send_status(ctx, req, ret);
}

/* An entry with a null name matches every method, so it works as a catch-all. Entries are tried in
   array order, and the first match wins. */
static const struct ubus_method *ubus_find_method(struct ubus_object *obj, const char *name)
{
	int i;

	for (i = 0; i < obj->n_methods; i++)
		if (!obj->methods[i].name || !strcmp(obj->methods[i].name, name))
			return &obj->methods[i];
	return NULL;
}

/* Serves an INVOKE for one of this context's objects. The checks below pick the status in order,
   so a missing or unknown OBJID gives UBUS_STATUS_NOT_FOUND before the method is looked at. Only a
   call that passes every check reaches the handler. */
void ubus_process_obj_msg(struct ubus_context *ctx, struct ubus_msghdr *hdr,
			  struct blob_attr *data, int fd)
{
	struct blob_attr *tb[UBUS_ATTR_MAX];
	struct ubus_request_data req = {
		.peer = hdr->peer,
		.seq = hdr->seq,
		.fd = -1,
		.req_fd = fd,
	};
	const struct ubus_method *m = NULL;
	struct ubus_object *obj = NULL;
	const char *method = NULL;
	bool no_reply;
	int ret;

	if (hdr->type != UBUS_MSG_INVOKE) {
		if (fd >= 0)
			close(fd);
		ubus_process_subscription_msg(ctx, hdr, data);
		return;
	}

	ubus_wire_parse(data, tb);
	no_reply = tb[UBUS_ATTR_NO_REPLY] && blob_get_u8(tb[UBUS_ATTR_NO_REPLY]);
	if (tb[UBUS_ATTR_OBJID]) {
		req.object = blob_get_u32(tb[UBUS_ATTR_OBJID]);
		obj = avl_find_element(&ctx->objects, &req.object, obj, avl);
	}

	if (!obj)
		ret = UBUS_STATUS_NOT_FOUND;
	else if (!tb[UBUS_ATTR_METHOD])
		ret = UBUS_STATUS_INVALID_ARGUMENT;
	else if (!(m = ubus_find_method(obj, (method = blob_data(tb[UBUS_ATTR_METHOD])))))
		ret = UBUS_STATUS_METHOD_NOT_FOUND;
	else if (!tb[UBUS_ATTR_DATA])
		ret = UBUS_STATUS_INVALID_ARGUMENT;
	else {
		if (tb[UBUS_ATTR_USER])
			req.acl.user = blob_data(tb[UBUS_ATTR_USER]);
		if (tb[UBUS_ATTR_GROUP])
			req.acl.group = blob_data(tb[UBUS_ATTR_GROUP]);
		req.acl.object = obj->name;
		ret = m->handler(ctx, obj, &req, method, tb[UBUS_ATTR_DATA]);
	}

	/* The descriptor that came with the call is closed here unless the handler set req_fd below
	   zero to keep it. */
	if (req.req_fd >= 0)
		close(req.req_fd);
	/* a call without arguments is refused even when no reply was asked for */
	if (req.deferred || (no_reply && tb[UBUS_ATTR_DATA])) {
		/* A deferred call keeps req.fd for its later status. A no-reply call sends no status to
		   carry the descriptor, so it is closed here. */
		if (!req.deferred && req.fd >= 0)
			close(req.fd);
		return;
	}
	ubus_send_status(ctx, &req, ret);
}

/* Describes each named method as a table of its argument names and types. A nonzero mask keeps
   only the policy entries whose bit is set, so mask 0b101 lists entries 0 and 2, while mask 0
   lists all of them. */
static void ubus_push_signature(struct blob_buf *b, const struct ubus_object_type *type)
{
	void *sig = blob_nest_start(b, UBUS_ATTR_SIGNATURE);
	int i, j;

	for (i = 0; i < type->n_methods; i++) {
		const struct ubus_method *m = &type->methods[i];
		void *tbl;

		if (!m->name)
			continue;
		tbl = blobmsg_open_table(b, m->name);
		for (j = 0; j < m->n_policy; j++) {
			if (m->mask && !(m->mask & (1UL << j)))
				continue;
			if (!m->policy[j].name)
				continue;
			blobmsg_add_u32(b, m->policy[j].name, m->policy[j].type);
		}
		blobmsg_close_table(b, tbl);
	}
	blob_nest_end(b, sig);
}

/* Carries the object beside the request so that the reply callback can store the ids the daemon
   assigns. */
struct ubus_object_request {
	struct ubus_request req;
	struct ubus_object *obj;
	bool remove;
};

static void ubus_object_reply_cb(struct ubus_request *ureq, int type, struct blob_attr *msg)
{
	struct ubus_object_request *oreq = container_of(ureq, struct ubus_object_request, req);
	struct ubus_object *obj = oreq->obj;
	struct blob_attr *tb[UBUS_ATTR_MAX];

	(void) type;
	ubus_wire_parse(msg, tb);
	/* Without OBJID in the reply, obj->id keeps the 0 that ubus_add_object set, which that
	   function turns into an error. */
	if (tb[UBUS_ATTR_OBJID])
		obj->id = blob_get_u32(tb[UBUS_ATTR_OBJID]);
	/* assigned on add, and withdrawn by the daemon when the last user of the type goes */
	if (tb[UBUS_ATTR_OBJTYPE] && obj->type)
		obj->type->id = oreq->remove ? 0 : blob_get_u32(tb[UBUS_ATTR_OBJTYPE]);
}

/* ubus_start_request zeroes oreq.req, so the callback is set afterwards. A timeout of 0 waits with
   no deadline. */
static int ubus_object_request(struct ubus_context *ctx, struct ubus_object *obj,
			       struct blob_buf *b, int type)
{
	struct ubus_object_request oreq = { .obj = obj, .remove = type == UBUS_MSG_REMOVE_OBJECT };

	if (ubus_start_request(ctx, &oreq.req, b->head, type, 0) < 0)
		return UBUS_STATUS_INVALID_ARGUMENT;
	oreq.req.raw_data_cb = ubus_object_reply_cb;
	return ubus_complete_request(ctx, &oreq.req, 0);
}

int ubus_add_object(struct ubus_context *ctx, struct ubus_object *obj)
{
	struct blob_buf b = { 0 };
	int ret;

	/* an object can be on the bus only once */
	if (obj->id && avl_find_element(&ctx->objects, &obj->id, obj, avl) == obj)
		return UBUS_STATUS_INVALID_ARGUMENT;

	blob_buf_init(&b, 0);
	if (obj->name)
		blob_put_string(&b, UBUS_ATTR_OBJPATH, obj->name);
	/* A type that already has an id is sent by that id. A type without one is sent as a full
	   signature so the daemon can register it. */
	if (obj->type) {
		if (obj->type->id)
			blob_put_int32(&b, UBUS_ATTR_OBJTYPE, obj->type->id);
		else
			ubus_push_signature(&b, obj->type);
	}

	/* Cleared so that a reply without OBJID shows up as UBUS_STATUS_NO_DATA instead of leaving a
	   stale id. */
	obj->id = 0;
	ret = ubus_object_request(ctx, obj, &b, UBUS_MSG_ADD_OBJECT);
	blob_buf_free(&b);
	if (ret)
		return ret;
	if (!obj->id)
		return UBUS_STATUS_NO_DATA;

	/* Objects are indexed by id, so the key must point at the id just assigned. */
	obj->avl.key = &obj->id;
	avl_insert(&ctx->objects, &obj->avl);
	return 0;
}

/* Only an object registered in this context can be removed. On success it leaves the index and its
   id is cleared, which lets ubus_add_object take it again. */
int ubus_remove_object(struct ubus_context *ctx, struct ubus_object *obj)
{
	struct blob_buf b = { 0 };
	uint32_t id = obj->id;
	int ret;

	if (!id || avl_find_element(&ctx->objects, &id, obj, avl) != obj)
		return UBUS_STATUS_INVALID_ARGUMENT;

	blob_buf_init(&b, 0);
	blob_put_int32(&b, UBUS_ATTR_OBJID, id);
	ret = ubus_object_request(ctx, obj, &b, UBUS_MSG_REMOVE_OBJECT);
	blob_buf_free(&b);
	if (ret)
		return ret;

	avl_delete(&ctx->objects, &obj->avl);
	obj->id = 0;
	return 0;
}
