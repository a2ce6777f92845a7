/* Requests to the daemon's own objects: events (object 1) and monitoring (object 3). */
#include "ubus_internal.h"

/* The adapter behind every event handler object: the event name arrives as method and goes to cb
   with the payload; a NULL cb drops it, and the return value is always 0. */
static int ubus_event_method(struct ubus_context *ctx, struct ubus_object *obj,
			     struct ubus_request_data *req, const char *method, struct blob_attr *msg)
{
	struct ubus_event_handler *ev = container_of(obj, struct ubus_event_handler, obj);

	(void) req;
	if (ev->cb)
		ev->cb(ctx, ev, method, msg);
	return 0;
}

/* Without a name every event name reaches the one handler. */
static const struct ubus_method ubus_event_catch_all = { .handler = ubus_event_method };

int ubus_register_event_handler(struct ubus_context *ctx, struct ubus_event_handler *ev,
				const char *pattern)
{
	struct blob_buf b = { 0 };
	int ret;

	/* A handler that was already added only sends another register call, so one handler can
	   collect several patterns. */
	if (!ev->obj.id) {
		/* a path needs a type and the other way round */
		if (!ev->obj.name != !ev->obj.type)
			return UBUS_STATUS_INVALID_ARGUMENT;
		ev->obj.methods = &ubus_event_catch_all;
		ev->obj.n_methods = 1;
		ret = ubus_add_object(ctx, &ev->obj);
		if (ret)
			return ret;
	}

	blob_buf_init(&b, 0);
	blobmsg_add_u32(&b, "object", ev->obj.id);
	if (pattern)
		blobmsg_add_string(&b, "pattern", pattern);
	/* Registers with the daemon's event object, passing the object id obtained above. */
	ret = ubus_invoke(ctx, UBUS_SYSTEM_OBJECT_EVENT, "register", b.head, NULL, NULL, 0);
	blob_buf_free(&b);
	return ret;
}

int ubus_send_event(struct ubus_context *ctx, const char *id, struct blob_attr *data)
{
	struct blob_buf b = { 0 };
	int ret;

	blob_buf_init(&b, 0);
	blobmsg_add_string(&b, "id", id);
	/* A NULL data still sends an empty data table. */
	blobmsg_add_field(&b, BLOBMSG_TYPE_TABLE, "data", data ? blob_data(data) : NULL,
			  data ? blob_len(data) : 0);
	ret = ubus_invoke(ctx, UBUS_SYSTEM_OBJECT_EVENT, "send", b.head, NULL, NULL, 0);
	blob_buf_free(&b);
	return ret;
}

int __ubus_monitor(struct ubus_context *ctx, const char *type)
{
	/* type is the method name, "add" or "remove", with a 1000 ms wait. */
	return ubus_invoke(ctx, UBUS_SYSTEM_OBJECT_MONITOR, type, NULL, NULL, NULL, 1000);
}
