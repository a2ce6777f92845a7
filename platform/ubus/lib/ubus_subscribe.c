/* Subscriber objects: following other objects, and what the daemon says about it. */
#include <stdlib.h>
#include <string.h>

#include "ubus_internal.h"

/* Hands every call made to the subscriber object to s->cb, answering 0 when there is none. */
static int ubus_subscriber_method(struct ubus_context *ctx, struct ubus_object *obj,
				  struct ubus_request_data *req, const char *method,
				  struct blob_attr *msg)
{
	struct ubus_subscriber *s = container_of(obj, struct ubus_subscriber, obj);

	return s->cb ? s->cb(ctx, obj, req, method, msg) : 0;
}

/* Every notification type reaches the one handler; also marks an object as a subscriber. */
static const struct ubus_method ubus_subscriber_catch_all = { .handler = ubus_subscriber_method };

/* Sends the subscriber's own object id along with the target, so the subscriber must be registered
   first. Waits for the daemon's status with no deadline. */
static int ubus_subscription_msg(struct ubus_context *ctx, struct ubus_subscriber *s,
				 uint32_t target, int type)
{
	struct ubus_request req;
	struct blob_buf b = { 0 };
	int ret;

	blob_buf_init(&b, 0);
	blob_put_int32(&b, UBUS_ATTR_OBJID, s->obj.id);
	blob_put_int32(&b, UBUS_ATTR_TARGET, target);
	ret = ubus_start_request(ctx, &req, b.head, type, 0);
	blob_buf_free(&b);
	if (ret < 0)
		return UBUS_STATUS_INVALID_ARGUMENT;
	return ubus_complete_request(ctx, &req, 0);
}

int ubus_subscribe(struct ubus_context *ctx, struct ubus_subscriber *obj, uint32_t id)
{
	return ubus_subscription_msg(ctx, obj, id, UBUS_MSG_SUBSCRIBE);
}

int ubus_unsubscribe(struct ubus_context *ctx, struct ubus_subscriber *obj, uint32_t id)
{
	return ubus_subscription_msg(ctx, obj, id, UBUS_MSG_UNSUBSCRIBE);
}

/* Offers an object to every auto-subscriber whose new_obj_cb wants it. */
static void ubus_auto_subscribe_offer(struct ubus_context *ctx, struct ubus_subscriber *only,
				      uint32_t id, const char *path)
{
	struct ubus_subscriber *s, *tmp;

	list_for_each_entry_safe(s, tmp, &ctx->auto_subscribers, list) {
		if (only && s != only)
			continue;
		if (s->new_obj_cb && s->new_obj_cb(ctx, s, path))
			ubus_subscribe(ctx, s, id);
	}
}

enum {
	AUTO_SUB_ID,
	AUTO_SUB_PATH,
	__AUTO_SUB_MAX
};

/* The fields read from the payload of the object-add event. */
static const struct blobmsg_policy auto_sub_policy[__AUTO_SUB_MAX] = {
	[AUTO_SUB_ID] = { .name = "id", .type = BLOBMSG_TYPE_INT32 },
	[AUTO_SUB_PATH] = { .name = "path", .type = BLOBMSG_TYPE_STRING },
};

static void ubus_auto_subscribe_event(struct ubus_context *ctx, struct ubus_event_handler *ev,
				      const char *type, struct blob_attr *msg)
{
	struct blob_attr *tb[__AUTO_SUB_MAX];

	(void) ev;
	(void) type;
	blobmsg_parse(auto_sub_policy, __AUTO_SUB_MAX, tb, blob_data(msg), blob_len(msg));
	/* Events lacking either field are ignored. */
	if (!tb[AUTO_SUB_ID] || !tb[AUTO_SUB_PATH])
		return;
	ubus_auto_subscribe_offer(ctx, NULL, blobmsg_get_u32(tb[AUTO_SUB_ID]),
				  blobmsg_get_string(tb[AUTO_SUB_PATH]));
}

/* A growable array: n entries used out of cap allocated. */
struct ubus_object_list {
	struct ubus_object_data *objs;
	size_t n, cap;
};

/* Grows by doubling from 16 (16, 32, 64, and so on). The path is copied because it points into the
   reply. If growing or copying fails, that object is simply left out. */
static void ubus_collect_object(struct ubus_context *ctx, struct ubus_object_data *obj, void *priv)
{
	struct ubus_object_list *list = priv;
	struct ubus_object_data *grown;

	(void) ctx;
	if (list->n == list->cap) {
		size_t cap = list->cap ? list->cap * 2 : 16;

		grown = realloc(list->objs, cap * sizeof(*grown));
		if (!grown)
			return;
		list->objs = grown;
		list->cap = cap;
	}
	list->objs[list->n].id = obj->id;
	list->objs[list->n].path = strdup(obj->path);
	if (list->objs[list->n].path)
		list->n++;
}

/*
 * Offers every object on the bus. The list is taken first: subscribing
 * from inside the lookup's callback would nest one request in another.
 */
static void ubus_auto_subscribe_scan(struct ubus_context *ctx, struct ubus_subscriber *only)
{
	struct ubus_object_list list = { 0 };
	size_t i;

	/* A failed lookup only leaves the list empty or partial; nothing is reported. */
	ubus_lookup(ctx, NULL, ubus_collect_object, &list);
	for (i = 0; i < list.n; i++) {
		ubus_auto_subscribe_offer(ctx, only, list.objs[i].id, list.objs[i].path);
		free((char *) list.objs[i].path);
	}
	free(list.objs);
}

/* Registers the shared handler for the "ubus.object.add" event. */
static int ubus_auto_subscribe_listen(struct ubus_context *ctx)
{
	struct ubus_event_handler *ev = &ctx->auto_subscribe_event_handler;

	ev->cb = ubus_auto_subscribe_event;
	return ubus_register_event_handler(ctx, ev, "ubus.object.add");
}

/* Every subscriber gets the catch-all method. One without new_obj_cb is only added to the bus. One
   with new_obj_cb joins auto_subscribers and is offered every object already listed. The event
   handler is registered once per context, which is checked through its object's id. */
int ubus_register_subscriber(struct ubus_context *ctx, struct ubus_subscriber *s)
{
	int ret;

	INIT_LIST_HEAD(&s->list);
	s->obj.methods = &ubus_subscriber_catch_all;
	s->obj.n_methods = 1;
	ret = ubus_add_object(ctx, &s->obj);
	if (ret || !s->new_obj_cb)
		return ret;

	/* listen before looking: an object added in between is still offered */
	if (!ctx->auto_subscribe_event_handler.obj.id) {
		ret = ubus_auto_subscribe_listen(ctx);
		if (ret)
			return ret;
	}
	list_add(&s->list, &ctx->auto_subscribers);
	ubus_auto_subscribe_scan(ctx, s);
	return 0;
}

/* Registers the event pattern again and offers every listed object to all auto-subscribers. */
void ubus_auto_subscribe_refresh(struct ubus_context *ctx)
{
	/* the handler's object came back with the others, its pattern did not */
	if (list_empty(&ctx->auto_subscribers) || ubus_auto_subscribe_listen(ctx))
		return;
	ubus_auto_subscribe_scan(ctx, NULL);
}

/* Handles non-INVOKE messages addressed to one of this context's objects; messages for unknown ids
   are dropped. */
void ubus_process_subscription_msg(struct ubus_context *ctx, struct ubus_msghdr *hdr,
				   struct blob_attr *data)
{
	struct blob_attr *tb[UBUS_ATTR_MAX];
	struct ubus_object *obj;
	uint32_t id;

	ubus_wire_parse(data, tb);
	if (!tb[UBUS_ATTR_OBJID])
		return;
	id = blob_get_u32(tb[UBUS_ATTR_OBJID]);
	obj = avl_find_element(&ctx->objects, &id, obj, avl);
	if (!obj)
		return;

	if (hdr->type == UBUS_MSG_NOTIFY) {
		/* the object gained its first or lost its last subscriber */
		if (!tb[UBUS_ATTR_ACTIVE])
			return;
		/* A nonzero ACTIVE means the object has at least one subscriber. */
		obj->has_subscribers = blob_get_u8(tb[UBUS_ATTR_ACTIVE]);
		if (obj->subscribe_cb)
			obj->subscribe_cb(ctx, obj);
		return;
	}

	/* UNSUBSCRIBE: an object this subscriber followed went away */
	if (obj->methods == &ubus_subscriber_catch_all && tb[UBUS_ATTR_TARGET]) {
		/* The catch-all method pointer marks subscriber objects, which is what makes this
		   container_of valid. */
		struct ubus_subscriber *s = container_of(obj, struct ubus_subscriber, obj);

		if (s->remove_cb)
			s->remove_cb(ctx, s, blob_get_u32(tb[UBUS_ATTR_TARGET]));
	}
}
