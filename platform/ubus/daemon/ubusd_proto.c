/* What the daemon does with each message type. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <libubox/blobmsg.h>

#include "ubusd.h"

/* The daemon is single-threaded and builds one message at a time. */
static struct blob_buf b;

/* A handler returns a status, which ubusd_receive sends back to the sender, or UBUSD_NO_STATUS
   when it has answered itself. A handler that passes the fd on sets *fd to -1 so that
   ubusd_receive does not close it. */
typedef int (*ubusd_handler_t)(struct ubusd_client *cl, struct ubus_msghdr *hdr,
			       struct blob_attr *container, struct blob_attr **tb, int *fd);

/* An objid of 0 leaves out the OBJID attribute. */
static void ubusd_send_status(struct ubusd_client *cl, uint16_t seq, uint32_t peer,
			      int status, uint32_t objid)
{
	blob_buf_init(&b, 0);
	blob_put_int32(&b, UBUS_ATTR_STATUS, status);
	if (objid)
		blob_put_int32(&b, UBUS_ATTR_OBJID, objid);
	ubusd_send(cl, UBUS_MSG_STATUS, seq, peer, b.head, -1);
}

/* Ends a forwarded call; a status >= 0 is sent to its caller in the owner's place. */
static void ubusd_call_end(struct ubusd_call *call, int status)
{
	/* These are copied out because the call is freed before the status goes out. */
	struct ubusd_client *caller = call->caller;
	uint32_t objid = call->objid;
	uint16_t seq = call->seq;

	/* unlinked first: the send may drop the caller, which ends its calls */
	list_del(&call->owner_list);
	list_del(&call->caller_list);
	free(call);
	/* -1 means no status is sent: either the caller is going away, or ubusd_handle_reply is
	   forwarding the owner's own STATUS. The objid is used as the peer, so the caller sees the
	   status as coming from the object. */
	if (status >= 0)
		ubusd_send_status(caller, seq, objid, status, objid);
}

static struct ubusd_call *ubusd_call_find(struct ubusd_client *owner, uint32_t caller,
					  uint16_t seq, uint32_t objid)
{
	struct ubusd_call *call;

	/* A call matches on caller id, seq and object id. The search is linear in the number of calls
	   the owner is serving. */
	list_for_each_entry(call, &owner->served, owner_list)
		if (call->caller->id == caller && call->seq == seq && call->objid == objid)
			return call;
	return NULL;
}

struct ubusd_call *ubusd_call_new(struct ubusd_client *owner, struct ubusd_client *caller,
				  uint32_t objid, uint16_t seq)
{
	/* Each call sits on two lists, the owner's served list and the caller's waiting list.
	   ubusd_call_end unlinks both together. */
	struct ubusd_call *call = calloc(1, sizeof(*call));

	if (!call)
		return NULL;
	call->owner = owner;
	call->caller = caller;
	call->objid = objid;
	call->seq = seq;
	list_add_tail(&call->owner_list, &owner->served);
	list_add_tail(&call->caller_list, &caller->waiting);
	return call;
}

/*
 * Takes an object off the bus: its subscriptions both ways, its event
 * patterns, then the removal event while its path is still known.
 * Returns true when its type went with it.
 */
static bool ubusd_object_remove(struct ubusd_object *obj)
{
	ubusd_subscriptions_drop(obj);
	ubusd_event_drop_object(obj);
	ubusd_event_object("ubus.object.remove", obj);
	return ubusd_object_free(obj);
}

/* A call to a vanished object or owner will get no answer: say so now. */
static void ubusd_end_calls(struct ubusd_client *owner, uint32_t objid)
{
	struct ubusd_call *call;

	/* every end may change the list (a dropped caller takes its calls along) */
restart:
	/* An objid of 0 ends every call the owner serves; otherwise only calls to that object end.
	   Each caller gets NO_DATA. */
	list_for_each_entry(call, &owner->served, owner_list) {
		if (objid && call->objid != objid)
			continue;
		ubusd_call_end(call, UBUS_STATUS_NO_DATA);
		goto restart;
	}
}

void ubusd_client_gone(struct ubusd_client *cl)
{
	/* Teardown order: the client's monitor entry, the calls it serves (their callers get NO_DATA),
	   the calls it waits on (ended silently, as nobody is left to tell), and then its objects,
	   whose subscribers and listeners are told. */
	ubusd_monitor_drop(cl);
	ubusd_end_calls(cl, 0);
	while (!list_empty(&cl->waiting))
		ubusd_call_end(list_first_entry(&cl->waiting, struct ubusd_call, caller_list), -1);
	while (!list_empty(&cl->objects))
		ubusd_object_remove(list_first_entry(&cl->objects, struct ubusd_object, owner_list));
}

static int ubusd_handle_ping(struct ubusd_client *cl, struct ubus_msghdr *hdr,
			     struct blob_attr *container, struct blob_attr **tb, int *fd)
{
	(void) tb;
	(void) fd;
	/* The ping's own payload comes back unchanged as DATA, with the same seq and peer. */
	ubusd_send(cl, UBUS_MSG_DATA, hdr->seq, hdr->peer, container, -1);
	return UBUS_STATUS_OK;
}

static void ubusd_send_obj(struct ubusd_client *cl, struct ubus_msghdr *hdr,
			   struct ubusd_object *obj)
{
	blob_buf_init(&b, 0);
	blob_put_string(&b, UBUS_ATTR_OBJPATH, obj->path);
	blob_put_int32(&b, UBUS_ATTR_OBJID, obj->id);
	blob_put_int32(&b, UBUS_ATTR_OBJTYPE, obj->type->id);
	blob_put(&b, UBUS_ATTR_SIGNATURE, blob_data(obj->type->signature),
		 blob_len(obj->type->signature));
	ubusd_send(cl, UBUS_MSG_DATA, hdr->seq, hdr->peer, b.head, -1);
}

static int ubusd_handle_lookup(struct ubusd_client *cl, struct ubus_msghdr *hdr,
			       struct blob_attr *container, struct blob_attr **tb, int *fd)
{
	/* A path with no trailing '*' is an exact lookup. "net.*" becomes the prefix "net." (plen 4).
	   No path at all lists every object. Objects without a type are never reported. */
	struct avl_tree *paths = ubusd_objects_by_path();
	struct ubusd_object *obj;
	const char *path = NULL;
	char *prefix = NULL;
	size_t plen = 0;
	bool found = false;

	(void) container;
	(void) fd;
	if (tb[UBUS_ATTR_OBJPATH]) {
		path = blob_data(tb[UBUS_ATTR_OBJPATH]);
		plen = strlen(path);
		/* An empty path is refused. */
		if (!plen)
			return UBUS_STATUS_INVALID_ARGUMENT;
		if (path[plen - 1] != '*') {
			obj = ubusd_object_by_path(path);
			if (!obj || !obj->type)
				return UBUS_STATUS_NOT_FOUND;
			ubusd_send_obj(cl, hdr, obj);
			return UBUS_STATUS_OK;
		}
		/* --plen drops the '*'. A path of just "*" leaves an empty prefix, and strncmp with length
		   0 then matches every path. */
		prefix = strndup(path, --plen);
		if (!prefix)
			return UBUS_STATUS_NO_MEMORY;
	}

	/* paths are kept sorted, so a prefix is one contiguous run */
	obj = prefix ? avl_find_ge_element(paths, prefix, obj, path_avl)
		     : avl_first_element(paths, obj, path_avl);
	/* The walk stops at the tree's list head, the first path not starting with the prefix, or a
	   requester that has gone away. */
	for (; obj && &obj->path_avl.list != &paths->list_head;
	     obj = avl_next_element(obj, path_avl)) {
		if (prefix && strncmp(obj->path, prefix, plen))
			break;
		if (!obj->type)
			continue;
		ubusd_send_obj(cl, hdr, obj);
		found = true;
		/* the requester may have been dropped for not reading */
		if (cl->dead || cl->failed)
			break;
	}
	free(prefix);
	return found ? UBUS_STATUS_OK : UBUS_STATUS_NOT_FOUND;
}

/* A signature is a list of named tables, each mapping argument names to type codes. */
static bool ubusd_signature_valid(struct blob_attr *sig)
{
	struct blob_attr *m;
	size_t rem;

	/* Each entry must be a valid blobmsg table whose members are all int32. rem == 0 after the
	   loop also rejects trailing bytes that are not a whole attribute. */
	blob_for_each_attr(m, sig, rem) {
		if (!blobmsg_check_attr(m, true) || blobmsg_type(m) != BLOBMSG_TYPE_TABLE)
			return false;
		if (blobmsg_check_array(m, BLOBMSG_TYPE_INT32) < 0)
			return false;
	}
	return rem == 0;
}

static int ubusd_handle_add_object(struct ubusd_client *cl, struct ubus_msghdr *hdr,
				   struct blob_attr *container, struct blob_attr **tb, int *fd)
{
	struct ubusd_type *type = NULL;
	struct ubusd_object *obj;
	const char *path = NULL;
	bool new_type = false;

	(void) container;
	(void) fd;
	/* The path is optional. A duplicate path is refused, so the paths tree never holds two objects
	   with the same key. */
	if (tb[UBUS_ATTR_OBJPATH]) {
		path = blob_data(tb[UBUS_ATTR_OBJPATH]);
		if (!*path || ubusd_object_by_path(path))
			return UBUS_STATUS_INVALID_ARGUMENT;
	}

	/* A known type id wins over a signature. With neither, the object has no type, and lookup will
	   never list it. */
	if (tb[UBUS_ATTR_OBJTYPE]) {
		type = ubusd_type_get(blob_get_u32(tb[UBUS_ATTR_OBJTYPE]));
		if (!type)
			return UBUS_STATUS_INVALID_ARGUMENT;
	} else if (tb[UBUS_ATTR_SIGNATURE]) {
		if (!ubusd_signature_valid(tb[UBUS_ATTR_SIGNATURE]))
			return UBUS_STATUS_INVALID_ARGUMENT;
		type = ubusd_type_new(tb[UBUS_ATTR_SIGNATURE]);
		if (!type)
			return UBUS_STATUS_NO_MEMORY;
		new_type = true;
	}

	obj = ubusd_object_new(cl, path, type);
	if (!obj) {
		/* Only a type made here is released. Its refcount is still 0, so ubusd_type_release frees
		   it. */
		if (new_type)
			ubusd_type_release(type);
		return UBUS_STATUS_NO_MEMORY;
	}
	/* listeners hear of the object before its owner gets the id */
	ubusd_event_object("ubus.object.add", obj);

	blob_buf_init(&b, 0);
	blob_put_int32(&b, UBUS_ATTR_OBJID, obj->id);
	/* The type id is returned only for a new type, since the owner already knows one it named. */
	if (new_type)
		blob_put_int32(&b, UBUS_ATTR_OBJTYPE, type->id);
	ubusd_send(cl, UBUS_MSG_DATA, hdr->seq, hdr->peer, b.head, -1);
	return UBUS_STATUS_OK;
}

static int ubusd_handle_remove_object(struct ubusd_client *cl, struct ubus_msghdr *hdr,
				      struct blob_attr *container, struct blob_attr **tb, int *fd)
{
	struct ubusd_object *obj;
	uint32_t id;

	(void) container;
	(void) fd;
	if (!tb[UBUS_ATTR_OBJID])
		return UBUS_STATUS_INVALID_ARGUMENT;
	id = blob_get_u32(tb[UBUS_ATTR_OBJID]);
	obj = ubusd_object_get(id);
	if (!obj)
		return UBUS_STATUS_NOT_FOUND;
	if (obj->owner != cl)
		return UBUS_STATUS_PERMISSION_DENIED;

	/* Pending calls to this object end with NO_DATA before the object goes away. */
	ubusd_end_calls(cl, id);
	/* the owner gets the reply before the subscribers and listeners hear of it */
	blob_buf_init(&b, 0);
	blob_put_int32(&b, UBUS_ATTR_OBJID, id);
	/* A refcount of 1 means this object is the type's last user. The type is freed along with it,
	   so the owner is told which type id is gone. */
	if (obj->type && obj->type->refcount == 1)
		blob_put_int32(&b, UBUS_ATTR_OBJTYPE, obj->type->id);
	ubusd_send(cl, UBUS_MSG_DATA, hdr->seq, hdr->peer, b.head, -1);
	ubusd_object_remove(obj);
	return UBUS_STATUS_OK;
}

static int ubusd_handle_invoke(struct ubusd_client *cl, struct ubus_msghdr *hdr,
			       struct blob_attr *container, struct blob_attr **tb, int *fd)
{
	struct ubusd_object *obj;
	struct ubusd_client *owner;
	struct ubusd_call *call;
	bool no_reply;
	uint32_t id;

	(void) container;
	if (!tb[UBUS_ATTR_OBJID] || !tb[UBUS_ATTR_METHOD])
		return UBUS_STATUS_INVALID_ARGUMENT;
	id = blob_get_u32(tb[UBUS_ATTR_OBJID]);
	/* System object ids are handled inside the daemon and are never forwarded to a client. */
	if (id == UBUS_SYSTEM_OBJECT_EVENT)
		return ubusd_event_invoke(cl, blob_data(tb[UBUS_ATTR_METHOD]), tb[UBUS_ATTR_DATA]);
	if (id == UBUS_SYSTEM_OBJECT_MONITOR)
		return ubusd_monitor_invoke(cl, blob_data(tb[UBUS_ATTR_METHOD]));
	obj = ubusd_object_get(id);
	if (!obj)
		return UBUS_STATUS_NOT_FOUND;
	owner = obj->owner;
	no_reply = tb[UBUS_ATTR_NO_REPLY] && blob_get_u8(tb[UBUS_ATTR_NO_REPLY]);

	blob_buf_init(&b, 0);
	blob_put_int32(&b, UBUS_ATTR_OBJID, id);
	blob_put_string(&b, UBUS_ATTR_METHOD, blob_data(tb[UBUS_ATTR_METHOD]));
	/* The caller's user and group, when known, go along so the owner can see who is calling. */
	if (cl->user)
		blob_put_string(&b, UBUS_ATTR_USER, cl->user);
	if (cl->group)
		blob_put_string(&b, UBUS_ATTR_GROUP, cl->group);
	if (tb[UBUS_ATTR_DATA])
		blob_put(&b, UBUS_ATTR_DATA, blob_data(tb[UBUS_ATTR_DATA]), blob_len(tb[UBUS_ATTR_DATA]));
	if (no_reply)
		blob_put_int8(&b, UBUS_ATTR_NO_REPLY, 1);
	/* the additions must not push the owner's copy past the limit */
	if (blob_pad_len(b.head) > UBUS_MAX_MSGLEN)
		return UBUS_STATUS_INVALID_ARGUMENT;

	/* A call is recorded only when a reply is expected; a no-reply invoke leaves nothing pending. */
	if (!no_reply) {
		/* a caller that gave up on an earlier call with this seq gets the new one */
		call = ubusd_call_find(owner, cl->id, hdr->seq, id);
		if (!call && !ubusd_call_new(owner, cl, id, hdr->seq))
			return UBUS_STATUS_NO_MEMORY;
	}

	/* The peer field carries the caller's id, which the owner echoes in its replies for
	   ubusd_call_find. Setting *fd to -1 hands the fd over instead of closing it. */
	ubusd_send(owner, UBUS_MSG_INVOKE, hdr->seq, cl->id, b.head, *fd);
	*fd = -1;
	/* The caller's status comes later: from the owner's STATUS via ubusd_handle_reply, or as
	   NO_DATA from ubusd_end_calls. */
	return UBUSD_NO_STATUS;
}

/* DATA and STATUS from an object's owner, on their way back to the caller. */
static int ubusd_handle_reply(struct ubusd_client *cl, struct ubus_msghdr *hdr,
			      struct blob_attr *container, struct blob_attr **tb, int *fd)
{
	struct ubusd_client *caller;
	struct ubusd_call *call;
	uint32_t objid;

	/* Replies that match no pending call are dropped without any answer. */
	if (!tb[UBUS_ATTR_OBJID])
		return UBUSD_NO_STATUS;
	objid = blob_get_u32(tb[UBUS_ATTR_OBJID]);
	call = ubusd_call_find(cl, hdr->peer, hdr->seq, objid);
	if (!call)
		return UBUSD_NO_STATUS;

	caller = call->caller;
	/* STATUS ends the call before it is forwarded. DATA leaves the call open, so an owner can send
	   several DATA messages before its STATUS. */
	if (hdr->type == UBUS_MSG_STATUS)
		ubusd_call_end(call, -1);
	ubusd_send(caller, hdr->type, hdr->seq, objid, container, *fd);
	*fd = -1;
	return UBUSD_NO_STATUS;
}

static int ubusd_handle_subscribe(struct ubusd_client *cl, struct ubus_msghdr *hdr,
				  struct blob_attr *container, struct blob_attr **tb, int *fd)
{
	(void) container, (void) fd;
	if (hdr->type == UBUS_MSG_SUBSCRIBE)
		return ubusd_subscribe(cl, tb);
	return ubusd_unsubscribe(cl, tb);
}

static int ubusd_handle_notify(struct ubusd_client *cl, struct ubus_msghdr *hdr,
			       struct blob_attr *container, struct blob_attr **tb, int *fd)
{
	(void) container, (void) fd;
	return ubusd_notify(cl, hdr, tb);
}

/* Message types not listed here get UBUS_STATUS_INVALID_COMMAND from ubusd_receive. */
static const ubusd_handler_t ubusd_handlers[__UBUS_MSG_LAST] = {
	[UBUS_MSG_STATUS] = ubusd_handle_reply,
	[UBUS_MSG_DATA] = ubusd_handle_reply,
	[UBUS_MSG_PING] = ubusd_handle_ping,
	[UBUS_MSG_LOOKUP] = ubusd_handle_lookup,
	[UBUS_MSG_INVOKE] = ubusd_handle_invoke,
	[UBUS_MSG_ADD_OBJECT] = ubusd_handle_add_object,
	[UBUS_MSG_REMOVE_OBJECT] = ubusd_handle_remove_object,
	[UBUS_MSG_SUBSCRIBE] = ubusd_handle_subscribe,
	[UBUS_MSG_UNSUBSCRIBE] = ubusd_handle_subscribe,
	[UBUS_MSG_NOTIFY] = ubusd_handle_notify,
};

void ubusd_receive(struct ubusd_client *cl, struct ubus_msghdr *hdr,
		   struct blob_attr *container, int fd)
{
	struct blob_attr *tb[UBUS_ATTR_MAX];
	ubusd_handler_t handler = NULL;
	int ret = UBUS_STATUS_INVALID_COMMAND;

	/* Monitors see every incoming message before it is handled, including those of unknown types. */
	ubusd_monitor_report(cl, false, hdr->type, hdr->seq, hdr->peer, container);
	if (hdr->type < __UBUS_MSG_LAST)
		handler = ubusd_handlers[hdr->type];
	if (handler) {
		ubus_wire_parse(container, tb);
		ret = handler(cl, hdr, container, tb, &fd);
	}
	/* An fd that no handler took over is closed here. */
	if (fd >= 0)
		close(fd);
	/* No status is sent to a client that is dead by now. */
	if (ret != UBUSD_NO_STATUS && !cl->dead)
		ubusd_send_status(cl, hdr->seq, hdr->peer, ret, 0);
}

void ubusd_proto_free(void)
{
	/* Called from main after ubusd_close, so no handler can use these buffers any more. */
	blob_buf_free(&b);
	ubusd_event_free();
	ubusd_subscribe_free();
	ubusd_monitor_free();
}
