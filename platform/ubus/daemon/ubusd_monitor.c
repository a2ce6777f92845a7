/* Monitors: clients that get a copy of every message the daemon reads or writes. */
#include <stdlib.h>
#include <string.h>

#include "ubusd.h"

struct ubusd_monitor {
	struct list_head list;
	struct ubusd_client *cl;
	uint16_t seq;
};

static LIST_HEAD(monitors);
static struct blob_buf mb;

/* Room for the report's own attributes around the copied message. */
#define UBUSD_MONITOR_OVERHEAD	64

static struct ubusd_monitor *ubusd_monitor_find(struct ubusd_client *cl)
{
	struct ubusd_monitor *m;

	list_for_each_entry(m, &monitors, list)
		if (m->cl == cl)
			return m;
	return NULL;
}

void ubusd_monitor_drop(struct ubusd_client *cl)
{
	struct ubusd_monitor *m = ubusd_monitor_find(cl);

	if (m) {
		list_del(&m->list);
		free(m);
	}
}

int ubusd_monitor_invoke(struct ubusd_client *cl, const char *method)
{
	struct ubusd_monitor *m;

	if (!strcmp(method, "remove")) {
		ubusd_monitor_drop(cl);
		return UBUS_STATUS_OK;
	}
	if (strcmp(method, "add"))
		return UBUS_STATUS_METHOD_NOT_FOUND;
	/* a monitor sees every client's traffic */
	if (!cl->root)
		return UBUS_STATUS_PERMISSION_DENIED;

	ubusd_monitor_drop(cl);
	m = calloc(1, sizeof(*m));
	if (!m)
		return UBUS_STATUS_NO_DATA;
	m->cl = cl;
	list_add_tail(&m->list, &monitors);
	return UBUS_STATUS_OK;
}

void ubusd_monitor_report(struct ubusd_client *cl, bool send, int type, uint16_t seq,
			  uint32_t peer, struct blob_attr *container)
{
	struct ubusd_monitor *m, *tmp;

	if (list_empty(&monitors) || type == UBUS_MSG_MONITOR)
		return;

	blob_buf_init(&mb, 0);
	blob_put_int32(&mb, UBUS_MONITOR_CLIENT, cl->id);
	blob_put_int32(&mb, UBUS_MONITOR_PEER, peer);
	blob_put_int32(&mb, UBUS_MONITOR_SEQ, seq);
	blob_put_int32(&mb, UBUS_MONITOR_TYPE, type);
	blob_put_int8(&mb, UBUS_MONITOR_SEND, send);
	/* a copy of a message at the size limit would be over it: the monitor gets it without data */
	if (blob_pad_len(container) + UBUSD_MONITOR_OVERHEAD <= UBUS_MAX_MSGLEN)
		blob_put(&mb, UBUS_MONITOR_DATA, blob_data(container), blob_len(container));
	else
		blob_put(&mb, UBUS_MONITOR_DATA, NULL, 0);

	list_for_each_entry_safe(m, tmp, &monitors, list)
		ubusd_send(m->cl, UBUS_MSG_MONITOR, ++m->seq, 0, mb.head, -1);
}

void ubusd_monitor_free(void)
{
	blob_buf_free(&mb);
}
