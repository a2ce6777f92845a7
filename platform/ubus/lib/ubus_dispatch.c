/* Incoming messages of a client: replies go to requests, calls to objects
 * (or into the queue while a handler runs). */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "ubus_internal.h"

void ubus_pending_add(struct list_head *list, struct ubus_msghdr *hdr,
		      struct blob_attr *data, int fd)
{
	struct ubus_pending_msg *p = malloc(sizeof(*p) + blob_raw_len(data));

	if (!p) {
		if (fd >= 0)
			close(fd);
		return;
	}
	p->hdr = *hdr;
	p->fd = fd;
	memcpy(p->data, data, blob_raw_len(data));
	list_add_tail(&p->list, list);
}

void ubus_pending_free_all(struct list_head *list)
{
	struct ubus_pending_msg *p, *tmp;

	list_for_each_entry_safe(p, tmp, list, list) {
		list_del(&p->list);
		if (p->fd >= 0)
			close(p->fd);
		free(p);
	}
}

static void ubus_dispatch(struct ubus_context *ctx, struct ubus_msghdr *hdr,
			  struct blob_attr *data, int fd)
{
	switch (hdr->type) {
	case UBUS_MSG_STATUS:
	case UBUS_MSG_DATA:
		ubus_process_req_msg(ctx, hdr, data, fd);
		break;
	case UBUS_MSG_INVOKE:
	case UBUS_MSG_UNSUBSCRIBE:
	case UBUS_MSG_NOTIFY:
		/* one call at a time per connection; later ones wait their turn */
		if (ctx->stack_depth || !list_empty(&ctx->pending)) {
			ubus_pending_add(&ctx->pending, hdr, data, fd);
			ubus_schedule_pending(ctx);
			break;
		}
		ctx->stack_depth++;
		ubus_process_obj_msg(ctx, hdr, data, fd);
		ctx->stack_depth--;
		ubus_schedule_pending(ctx);
		break;
	case UBUS_MSG_MONITOR:
		/* not queued: a monitor sees traffic also while it waits for a reply */
		if (fd >= 0)
			close(fd);
		if (ctx->monitor_cb)
			ctx->monitor_cb(ctx, hdr->seq, data);
		break;
	default:
		if (fd >= 0)
			close(fd);
		break;
	}
}

void ubus_schedule_pending(struct ubus_context *ctx)
{
	if (!ctx->stack_depth && !list_empty(&ctx->pending))
		uloop_timeout_set(&ctx->pending_timer, 0);
}

static void ubus_run_pending(struct ubus_context *ctx)
{
	while (!ctx->stack_depth && !list_empty(&ctx->pending)) {
		struct ubus_pending_msg *p;

		p = list_first_entry(&ctx->pending, struct ubus_pending_msg, list);
		list_del(&p->list);
		ctx->stack_depth++;
		ubus_process_obj_msg(ctx, &p->hdr, p->data, p->fd);
		ctx->stack_depth--;
		free(p);
	}
}

void ubus_process_pending_msg(struct uloop_timeout *t)
{
	ubus_run_pending(container_of(t, struct ubus_context, pending_timer));
}

int ubus_poll_data(struct ubus_context *ctx)
{
	int count = 0;

	ctx->cancel_poll = false;
	for (;;) {
		struct ubus_msghdr hdr;
		struct blob_attr *data;
		uint32_t cap;
		int fd = -1;
		int ret;

		ret = ubus_recv_msg(ctx, &fd);
		if (ret < 0) {
			if (fd >= 0)
				close(fd);
			ctx->sock.eof = true;
			break;
		}
		if (!ret)
			break;
		count++;

		/*
		 * Handlers may read the socket again (nested loop, synchronous
		 * invoke) while they hold pointers into this message, so the
		 * buffer is taken away from the context for the dispatch.
		 */
		hdr = ctx->msgbuf.hdr;
		data = ctx->msgbuf.data;
		cap = ctx->msgbuf_data_len;
		ctx->msgbuf.data = NULL;
		ctx->msgbuf_data_len = 0;

		ubus_dispatch(ctx, &hdr, data, fd);

		if (!ctx->msgbuf.data) {
			ctx->msgbuf.data = data;
			ctx->msgbuf_data_len = cap;
		} else {
			free(data);
		}

		if (ctx->cancel_poll || uloop_cancelling())
			break;
	}
	return count;
}

void ubus_handle_data(struct uloop_fd *u, unsigned int events)
{
	struct ubus_context *ctx = container_of(u, struct ubus_context, sock);

	(void) events;
	ubus_run_pending(ctx);
	ubus_poll_data(ctx);
	if (!ctx->sock.eof && !u->error)
		return;

	/* the peer is gone: what it sent before still counts */
	while (ubus_poll_data(ctx) > 0)
		;

	uloop_fd_delete(&ctx->sock);
	ubus_fail_requests(ctx, UBUS_STATUS_CONNECTION_FAILED);
	if (ctx->connection_lost)
		ctx->connection_lost(ctx);
}
