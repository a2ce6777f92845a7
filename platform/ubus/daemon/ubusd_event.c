/* Events: patterns registered by objects, "send" from clients, object add/remove. */
#include <stdlib.h>
#include <string.h>
#include <libubox/blobmsg.h>

#include "ubusd.h"

/* One registered pattern. It lives in the patterns tree and on its object's events list, and
   ubusd_event_drop_object removes it from both. */
struct ubusd_event_pattern {
	struct avl_node avl;		/* by pattern text; equal texts in arrival order */
	struct list_head obj_list;
	struct ubusd_object *obj;
	bool prefix;			/* registered with a trailing '*' (stripped here) */
	char text[];
};

/* Duplicates are allowed, so several objects, or one object more than once, can register the same
   text. */
static AVL_TREE(patterns, avl_strcmp, true, NULL);
/* Shared buffer, rebuilt for each delivered copy and released by ubusd_event_free. */
static struct blob_buf eb;
/* seq of every delivered copy, shared by all events */
static uint16_t event_seq;
/* Bumped once per event. An object whose event_round already equals it has received a copy, so an
   object with several matching patterns gets only one. */
static uint32_t event_round;

enum {
	EV_REG_OBJECT,
	EV_REG_PATTERN,
	__EV_REG_MAX
};

static const struct blobmsg_policy ev_reg_policy[__EV_REG_MAX] = {
	[EV_REG_OBJECT] = { .name = "object", .type = BLOBMSG_TYPE_INT32 },
	[EV_REG_PATTERN] = { .name = "pattern", .type = BLOBMSG_TYPE_STRING },
};

enum {
	EV_SEND_ID,
	EV_SEND_DATA,
	__EV_SEND_MAX
};

static const struct blobmsg_policy ev_send_policy[__EV_SEND_MAX] = {
	[EV_SEND_ID] = { .name = "id", .type = BLOBMSG_TYPE_STRING },
	[EV_SEND_DATA] = { .name = "data", .type = BLOBMSG_TYPE_TABLE },
};

static int ubusd_event_register(struct ubusd_client *cl, struct blob_attr *data)
{
	struct blob_attr *tb[__EV_REG_MAX];
	struct ubusd_event_pattern *ev;
	struct ubusd_object *obj;
	const char *pattern;
	size_t len;
	uint32_t id;

	blobmsg_parse(ev_reg_policy, __EV_REG_MAX, tb, blob_data(data), blob_len(data));
	if (!tb[EV_REG_OBJECT] || !tb[EV_REG_PATTERN])
		return UBUS_STATUS_INVALID_ARGUMENT;
	id = blobmsg_get_u32(tb[EV_REG_OBJECT]);
	/* Ids below UBUS_SYSTEM_OBJECT_MAX are refused, and only the object's owner may register
	   patterns for it. */
	if (id < UBUS_SYSTEM_OBJECT_MAX)
		return UBUS_STATUS_PERMISSION_DENIED;
	obj = ubusd_object_get(id);
	if (!obj)
		return UBUS_STATUS_NOT_FOUND;
	if (obj->owner != cl)
		return UBUS_STATUS_PERMISSION_DENIED;
	pattern = blobmsg_get_string(tb[EV_REG_PATTERN]);
	len = strlen(pattern);
	/* An empty pattern is refused. */
	if (!len)
		return UBUS_STATUS_PERMISSION_DENIED;

	/* The extra zeroed byte from calloc keeps text NUL-terminated after the copy. */
	ev = calloc(1, sizeof(*ev) + len + 1);
	if (!ev)
		return UBUS_STATUS_NO_DATA;
	memcpy(ev->text, pattern, len);
	/* A trailing '*' turns the rest into a prefix. "net.*" is stored as "net." with prefix set,
	   and a lone "*" is stored as "", which matches every name. */
	if (ev->text[len - 1] == '*') {
		ev->prefix = true;
		ev->text[len - 1] = 0;
	}
	ev->obj = obj;
	ev->avl.key = ev->text;
	avl_insert(&patterns, &ev->avl);
	list_add_tail(&ev->obj_list, &obj->events);
	return UBUS_STATUS_OK;
}

static bool ubusd_event_matches(const struct ubusd_event_pattern *ev, const char *name)
{
	if (ev->prefix)
		return !strncmp(name, ev->text, strlen(ev->text));
	return !strcmp(name, ev->text);
}

void ubusd_event_send(struct ubusd_client *from, const char *name, const void *data, size_t len)
{
	struct ubusd_event_pattern *ev;
	uint32_t round = ++event_round;

	/*
	 * A matching pattern is the name itself or one of its prefixes, and
	 * both sort at or before the name: the walk ends at the first
	 * pattern above it.
	 */
	avl_for_each_element(&patterns, ev, avl) {
		struct ubusd_object *obj = ev->obj;

		/* For example, with the name "net.up", the patterns "net." (prefix) and "net.up" sort
		   before it and match. "net.down" also sorts before it but fails the match and is passed
		   over, and "nfs" ends the walk. */
		if (strcmp(ev->text, name) > 0)
			break;
		if (!ubusd_event_matches(ev, name))
			continue;
		if (obj->event_round == round || (from && obj->owner == from))
			continue;
		obj->event_round = round;

		/* Each copy is an INVOKE to the owner carrying OBJID, the event name as METHOD and the
		   payload as DATA. event_seq wraps at 16 bits. */
		blob_buf_init(&eb, 0);
		blob_put_int32(&eb, UBUS_ATTR_OBJID, obj->id);
		blob_put_string(&eb, UBUS_ATTR_METHOD, name);
		blob_put(&eb, UBUS_ATTR_DATA, data, len);
		ubusd_send(obj->owner, UBUS_MSG_INVOKE, ++event_seq, 0, eb.head, -1);
	}
}

void ubusd_event_object(const char *name, struct ubusd_object *obj)
{
	struct blob_buf pb = { 0 };

	/* Objects without a path raise no event. */
	if (!obj->path)
		return;
	blob_buf_init(&pb, 0);
	blobmsg_add_u32(&pb, "id", obj->id);
	blobmsg_add_string(&pb, "path", obj->path);
	/* With from set to NULL, no client is left out. */
	ubusd_event_send(NULL, name, blob_data(pb.head), blob_len(pb.head));
	blob_buf_free(&pb);
}

void ubusd_event_drop_object(struct ubusd_object *obj)
{
	while (!list_empty(&obj->events)) {
		struct ubusd_event_pattern *ev =
			list_first_entry(&obj->events, struct ubusd_event_pattern, obj_list);

		/* The pattern leaves both the object's list and the tree before it is freed. */
		list_del(&ev->obj_list);
		avl_delete(&patterns, &ev->avl);
		free(ev);
	}
}

static int ubusd_event_post(struct ubusd_client *cl, struct blob_attr *data)
{
	struct blob_attr *tb[__EV_SEND_MAX];
	const char *name;

	blobmsg_parse(ev_send_policy, __EV_SEND_MAX, tb, blob_data(data), blob_len(data));
	if (!tb[EV_SEND_ID] || !tb[EV_SEND_DATA])
		return UBUS_STATUS_INVALID_ARGUMENT;
	name = blobmsg_get_string(tb[EV_SEND_ID]);
	/* the daemon's own events cannot be forged */
	if (!strncmp(name, "ubus.", 5))
		return UBUS_STATUS_PERMISSION_DENIED;

	/* the members of the "data" table become the event's DATA */
	ubusd_event_send(cl, name, blobmsg_data(tb[EV_SEND_DATA]), blobmsg_data_len(tb[EV_SEND_DATA]));
	return UBUS_STATUS_OK;
}

int ubusd_event_invoke(struct ubusd_client *cl, const char *method, struct blob_attr *data)
{
	/* Any method other than "register" or "send" is refused before data is checked, and both
	   methods need data. */
	if (strcmp(method, "register") && strcmp(method, "send"))
		return UBUS_STATUS_INVALID_COMMAND;
	if (!data)
		return UBUS_STATUS_INVALID_ARGUMENT;
	if (!strcmp(method, "register"))
		return ubusd_event_register(cl, data);
	return ubusd_event_post(cl, data);
}

void ubusd_event_free(void)
{
	blob_buf_free(&eb);
}
