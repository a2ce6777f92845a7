/* Bus daemon: clients, the object registry and message routing. */
#ifndef __UBUSD_H
#define __UBUSD_H

#include <stdbool.h>
#include <stdint.h>
#include <libubox/avl.h>
#include <libubox/list.h>
#include <libubox/uloop.h>

#include "ubusmsg.h"
#include "ubus_wire.h"

/* Unsent bytes a client may leave queued before it counts as stuck. */
#define UBUSD_TXQ_LIMIT		(16 * 1024 * 1024)
/* Handlers return the status to answer with, or UBUSD_NO_STATUS. */
#define UBUSD_NO_STATUS	(-1)

/* Messages taken from one client per wake-up, so no client starves the others. */
#define UBUSD_RX_BATCH		32

struct ubusd_client {
	struct avl_node avl;		/* by id */
	uint32_t id;
	struct uloop_fd sock;
	bool dead;

	char *user, *group;
	bool root;			/* peer credentials uid 0 and gid 0 */

	struct list_head objects;	/* struct ubusd_object.owner_list */
	struct list_head served;	/* calls to our objects: struct ubusd_call.owner_list */
	struct list_head waiting;	/* our calls to others: struct ubusd_call.caller_list */

	/* message being received (its fixed head is the last member) */
	size_t rx_got;
	struct blob_attr *rx_data;
	int rx_fd;

	/* messages not yet written */
	struct list_head txq;
	size_t txq_bytes;

	struct list_head reap_list;
	/* a write failed mid-walk: dropped from the loop, not from under the caller */
	bool failed;
	struct list_head fail_list;

	struct ubus_wire_head rx_head;
};

struct ubusd_type {
	struct avl_node avl;		/* by id */
	uint32_t id;
	int refcount;
	struct blob_attr *signature;
};

struct ubusd_object {
	struct avl_node avl;		/* by id */
	struct avl_node path_avl;	/* by path, only when it has one */
	uint32_t id;
	char *path;
	struct ubusd_type *type;
	struct ubusd_client *owner;
	struct list_head owner_list;

	struct list_head subscribers;	/* subscriptions to us, newest first */
	struct list_head targets;	/* our own subscriptions as a subscriber */
	struct list_head events;	/* our event patterns: struct ubusd_event_pattern.obj_list */
	uint16_t invoke_seq;		/* seq of NOTIFY / UNSUBSCRIBE sent about us */
	uint32_t event_round;		/* last event delivered to us, for one copy per event */
};

/* One subscriber object following one target; duplicates are separate records. */
struct ubusd_subscription {
	struct list_head target_list;		/* on target->subscribers */
	struct list_head subscriber_list;	/* on subscriber->targets */
	struct ubusd_object *subscriber;
	struct ubusd_object *target;
};

/* An invoke handed to an object's owner and not yet answered with a status. */
struct ubusd_call {
	struct list_head owner_list;
	struct list_head caller_list;
	struct ubusd_client *owner;
	struct ubusd_client *caller;
	uint32_t objid;
	uint16_t seq;
};

/* ubusd_client.c */
int ubusd_listen(const char *path);
void ubusd_close(void);
/* Takes over a connected socket and greets the peer. */
struct ubusd_client *ubusd_client_new(int fd);
struct ubusd_client *ubusd_client_get(uint32_t id);
void ubusd_send(struct ubusd_client *cl, int type, uint16_t seq, uint32_t peer,
		struct blob_attr *container, int fd);
void ubusd_client_drop(struct ubusd_client *cl, const char *why);

/* ubusd_registry.c */
uint32_t ubusd_new_id(void);
bool ubusd_id_used(uint32_t id);
struct ubusd_object *ubusd_object_get(uint32_t id);
struct ubusd_object *ubusd_object_by_path(const char *path);
struct avl_tree *ubusd_objects_by_path(void);
struct ubusd_type *ubusd_type_get(uint32_t id);
/* A new type has no users; it lives as long as objects refer to it. */
struct ubusd_type *ubusd_type_new(struct blob_attr *signature);
/* Frees a type nobody uses any more; returns true when it did. */
bool ubusd_type_release(struct ubusd_type *type);
struct ubusd_object *ubusd_object_new(struct ubusd_client *owner, const char *path,
				      struct ubusd_type *type);
/* Returns true when the object's type went with it. */
bool ubusd_object_free(struct ubusd_object *obj);

/* ubusd_event.c: event patterns, "register" and "send" of object 1 */
int ubusd_event_invoke(struct ubusd_client *cl, const char *method, struct blob_attr *data);
/* Delivers an event; from (may be NULL) gets no copies for its own objects. */
void ubusd_event_send(struct ubusd_client *from, const char *name, const void *data, size_t len);
void ubusd_event_object(const char *name, struct ubusd_object *obj);
void ubusd_event_drop_object(struct ubusd_object *obj);
void ubusd_event_free(void);

/* ubusd_subscribe.c */
int ubusd_subscribe(struct ubusd_client *cl, struct blob_attr **tb);
int ubusd_unsubscribe(struct ubusd_client *cl, struct blob_attr **tb);
/* Forwards a notification; returns a status, or UBUSD_NO_STATUS once answered. */
int ubusd_notify(struct ubusd_client *cl, struct ubus_msghdr *hdr, struct blob_attr **tb);
/* Ends every subscription an object takes part in, telling the other sides. */
void ubusd_subscriptions_drop(struct ubusd_object *obj);
void ubusd_subscribe_free(void);

/* ubusd_monitor.c */
int ubusd_monitor_invoke(struct ubusd_client *cl, const char *method);
/* Reports one message to every monitor; send: daemon -> client. */
void ubusd_monitor_report(struct ubusd_client *cl, bool send, int type, uint16_t seq,
			  uint32_t peer, struct blob_attr *container);
void ubusd_monitor_drop(struct ubusd_client *cl);
void ubusd_monitor_free(void);

/* ubusd_proto.c */
void ubusd_receive(struct ubusd_client *cl, struct ubus_msghdr *hdr,
		   struct blob_attr *container, int fd);
void ubusd_client_gone(struct ubusd_client *cl);
/* Records a forwarded request whose status the owner still owes the caller. */
struct ubusd_call *ubusd_call_new(struct ubusd_client *owner, struct ubusd_client *caller,
				  uint32_t objid, uint16_t seq);
void ubusd_proto_free(void);

#endif
