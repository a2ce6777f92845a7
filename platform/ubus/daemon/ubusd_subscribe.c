/* Subscriptions of objects to objects, and notifications along them. */
#include <stdlib.h>
#include <string.h>

#include "ubusd.h"

static struct blob_buf sb;

static bool ubusd_same_name(const char *a, const char *b)
{
	return a && b && !strcmp(a, b);
}

/* Tells a target's owner that it gained its first or lost its last subscriber. */
static void ubusd_notify_presence(struct ubusd_object *target, bool active)
{
	blob_buf_init(&sb, 0);
	blob_put_int32(&sb, UBUS_ATTR_OBJID, target->id);
	blob_put_int8(&sb, UBUS_ATTR_ACTIVE, active);
	ubusd_send(target->owner, UBUS_MSG_NOTIFY, ++target->invoke_seq, 0, sb.head, -1);
}

static void ubusd_subscription_free(struct ubusd_subscription *s)
{
	struct ubusd_object *target = s->target;

	list_del(&s->target_list);
	list_del(&s->subscriber_list);
	free(s);
	if (list_empty(&target->subscribers))
		ubusd_notify_presence(target, false);
}

/* The subscriber object and its owner named by OBJID, or the status refusing them. */
static int ubusd_subscriber_get(struct ubusd_client *cl, struct blob_attr **tb,
				struct ubusd_object **sub)
{
	if (!tb[UBUS_ATTR_OBJID] || !tb[UBUS_ATTR_TARGET])
		return UBUS_STATUS_INVALID_ARGUMENT;
	*sub = ubusd_object_get(blob_get_u32(tb[UBUS_ATTR_OBJID]));
	if (!*sub)
		return UBUS_STATUS_NOT_FOUND;
	if ((*sub)->owner != cl)
		return UBUS_STATUS_INVALID_ARGUMENT;
	return UBUS_STATUS_OK;
}

int ubusd_subscribe(struct ubusd_client *cl, struct blob_attr **tb)
{
	struct ubusd_subscription *s;
	struct ubusd_object *sub, *target;
	bool first;
	int ret;

	ret = ubusd_subscriber_get(cl, tb, &sub);
	if (ret)
		return ret;
	/* system objects are not in the registry, so they are not found either */
	target = ubusd_object_get(blob_get_u32(tb[UBUS_ATTR_TARGET]));
	if (!target)
		return UBUS_STATUS_NOT_FOUND;
	if (target->owner == cl)
		return UBUS_STATUS_INVALID_ARGUMENT;
	/* an object without a path is private to its owner's user or group */
	if (!target->path && !ubusd_same_name(target->owner->user, cl->user) &&
	    !ubusd_same_name(target->owner->group, cl->group))
		return UBUS_STATUS_NOT_FOUND;

	s = calloc(1, sizeof(*s));
	if (!s)
		return UBUS_STATUS_NO_DATA;
	s->subscriber = sub;
	s->target = target;
	first = list_empty(&target->subscribers);
	list_add(&s->target_list, &target->subscribers);
	list_add_tail(&s->subscriber_list, &sub->targets);
	if (first)
		ubusd_notify_presence(target, true);
	return UBUS_STATUS_OK;
}

int ubusd_unsubscribe(struct ubusd_client *cl, struct blob_attr **tb)
{
	struct ubusd_subscription *s;
	struct ubusd_object *sub;
	uint32_t target;
	int ret;

	ret = ubusd_subscriber_get(cl, tb, &sub);
	if (ret)
		return ret;
	target = blob_get_u32(tb[UBUS_ATTR_TARGET]);
	list_for_each_entry(s, &sub->targets, subscriber_list) {
		if (s->target->id == target) {
			ubusd_subscription_free(s);
			return UBUS_STATUS_OK;
		}
	}
	return UBUS_STATUS_NOT_FOUND;
}

void ubusd_subscriptions_drop(struct ubusd_object *obj)
{
	bool had_subscribers = !list_empty(&obj->subscribers);

	while (!list_empty(&obj->targets))
		ubusd_subscription_free(list_first_entry(&obj->targets, struct ubusd_subscription,
							 subscriber_list));

	/* every subscriber hears that its target is gone, newest subscription first */
	while (!list_empty(&obj->subscribers)) {
		struct ubusd_subscription *s =
			list_first_entry(&obj->subscribers, struct ubusd_subscription, target_list);
		struct ubusd_object *sub = s->subscriber;

		list_del(&s->target_list);
		list_del(&s->subscriber_list);
		free(s);

		blob_buf_init(&sb, 0);
		blob_put_int32(&sb, UBUS_ATTR_OBJID, sub->id);
		blob_put_int32(&sb, UBUS_ATTR_TARGET, obj->id);
		ubusd_send(sub->owner, UBUS_MSG_UNSUBSCRIBE, ++sub->invoke_seq, 0, sb.head, -1);
	}
	if (had_subscribers)
		ubusd_notify_presence(obj, false);
}

/* The INVOKE a subscriber gets for a notification; false when it would be too big. */
static bool ubusd_notify_build(struct ubusd_client *cl, struct blob_attr **tb, bool no_reply,
			       uint32_t subscriber)
{
	blob_buf_init(&sb, 0);
	if (no_reply)
		blob_put_int8(&sb, UBUS_ATTR_NO_REPLY, 1);
	blob_put_int32(&sb, UBUS_ATTR_OBJID, subscriber);
	blob_put_string(&sb, UBUS_ATTR_METHOD, blob_data(tb[UBUS_ATTR_METHOD]));
	if (cl->user)
		blob_put_string(&sb, UBUS_ATTR_USER, cl->user);
	if (cl->group)
		blob_put_string(&sb, UBUS_ATTR_GROUP, cl->group);
	if (tb[UBUS_ATTR_DATA])
		blob_put(&sb, UBUS_ATTR_DATA, blob_data(tb[UBUS_ATTR_DATA]), blob_len(tb[UBUS_ATTR_DATA]));
	return blob_pad_len(sb.head) <= UBUS_MAX_MSGLEN;
}

int ubusd_notify(struct ubusd_client *cl, struct ubus_msghdr *hdr, struct blob_attr **tb)
{
	struct ubusd_subscription *s;
	struct ubusd_object *obj;
	bool no_reply;

	if (!tb[UBUS_ATTR_METHOD] || !tb[UBUS_ATTR_OBJID])
		return UBUS_STATUS_INVALID_ARGUMENT;
	obj = ubusd_object_get(blob_get_u32(tb[UBUS_ATTR_OBJID]));
	if (!obj)
		return UBUS_STATUS_NOT_FOUND;
	if (obj->owner != cl)
		return UBUS_STATUS_PERMISSION_DENIED;
	no_reply = tb[UBUS_ATTR_NO_REPLY] && blob_get_u8(tb[UBUS_ATTR_NO_REPLY]);
	/* every copy has the same size; refuse before the notifier is told anything */
	if (!ubusd_notify_build(cl, tb, no_reply, obj->id))
		return UBUS_STATUS_INVALID_ARGUMENT;

	if (!no_reply) {
		void *list;

		/* who will answer, so the notifier can match the replies */
		blob_buf_init(&sb, 0);
		blob_put_int32(&sb, UBUS_ATTR_OBJID, obj->id);
		list = blob_nest_start(&sb, UBUS_ATTR_SUBSCRIBERS);
		list_for_each_entry(s, &obj->subscribers, target_list)
			blob_put_int32(&sb, UBUS_ATTR_UNSPEC, s->subscriber->id);
		blob_nest_end(&sb, list);
		blob_put_int32(&sb, UBUS_ATTR_STATUS, UBUS_STATUS_OK);
		ubusd_send(cl, UBUS_MSG_STATUS, hdr->seq, hdr->peer, sb.head, -1);
	}

	list_for_each_entry(s, &obj->subscribers, target_list) {
		struct ubusd_object *sub = s->subscriber;

		/* the replies come back like those of a call to the subscriber */
		if (!no_reply && !ubusd_call_new(sub->owner, cl, sub->id, hdr->seq))
			continue;
		ubusd_notify_build(cl, tb, no_reply, sub->id);
		ubusd_send(sub->owner, UBUS_MSG_INVOKE, hdr->seq, cl->id, sb.head, -1);
	}
	return UBUSD_NO_STATUS;
}

void ubusd_subscribe_free(void)
{
	blob_buf_free(&sb);
}
