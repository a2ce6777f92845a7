/* Socket I/O of a client: whole messages out, whole messages in. */
#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <libubox/utils.h>

#include "ubus_internal.h"

static int ubus_wait_sock(int fd, short events)
{
	struct pollfd pfd = { .fd = fd, .events = events };
	int n;

	do {
		n = poll(&pfd, 1, -1);
	} while (n < 0 && errno == EINTR);
	return n > 0 ? 0 : -1;
}

int ubus_send_msg(struct ubus_context *ctx, uint32_t seq, struct blob_attr *msg,
		  int type, uint32_t peer, int fd)
{
	struct blob_attr empty;
	struct ubus_msghdr hdr = {
		.version = 0,
		.type = type,
		.seq = cpu_to_be16(seq),
		.peer = cpu_to_be32(peer),
	};
	struct iovec iov[2];
	struct iovec *cur = iov;
	int cnt = 2;

	if (!msg) {
		/* id 0, length 4: a container without attributes */
		empty.id_len = cpu_to_be32(sizeof(struct blob_attr));
		msg = &empty;
	}
	/* the daemon drops a client that sends more than this; never try */
	if (blob_pad_len(msg) > UBUS_MAX_MSGLEN)
		return -1;
	if (ctx->sock.fd < 0 || ctx->sock.eof)
		return -1;

	iov[0] = (struct iovec) { .iov_base = &hdr, .iov_len = sizeof(hdr) };
	iov[1] = (struct iovec) { .iov_base = msg, .iov_len = blob_raw_len(msg) };

	while (cnt > 0) {
		ssize_t n = ubus_wire_send(ctx->sock.fd, cur, cnt, fd);

		if (n < 0) {
			if (errno != EAGAIN && errno != EWOULDBLOCK)
				return -1;
			if (ubus_wait_sock(ctx->sock.fd, POLLOUT))
				return -1;
			continue;
		}
		/* the descriptor went with the first byte */
		fd = -1;
		while (cnt > 0 && (size_t) n >= cur->iov_len) {
			n -= cur->iov_len;
			cur++;
			cnt--;
		}
		if (cnt > 0) {
			cur->iov_base = (char *) cur->iov_base + n;
			cur->iov_len -= n;
		}
	}
	return 0;
}

/*
 * Fills buf completely. Returns 1 when done, 0 when nothing at all was
 * available and may_be_empty is set, -1 on end of stream or error.
 */
static int ubus_read_full(struct ubus_context *ctx, void *buf, size_t len, int *fd,
			  bool may_be_empty)
{
	size_t got = 0;

	while (got < len) {
		ssize_t n = ubus_wire_recv(ctx->sock.fd, (char *) buf + got, len - got, fd);

		if (n == 0)
			return -1;
		if (n < 0) {
			if (errno != EAGAIN && errno != EWOULDBLOCK)
				return -1;
			if (!got && may_be_empty)
				return 0;
			/* the rest of a message is on its way */
			if (ubus_wait_sock(ctx->sock.fd, POLLIN))
				return -1;
			continue;
		}
		got += n;
	}
	return 1;
}

int ubus_recv_msg(struct ubus_context *ctx, int *fd)
{
	struct ubus_wire_head head;
	size_t len;
	int ret;

	ret = ubus_read_full(ctx, &head, sizeof(head), fd, true);
	if (ret <= 0)
		return ret;
	if (!ubus_wire_header_valid(&head.hdr, &head.container))
		return -1;

	len = blob_raw_len(&head.container);
	if (!ctx->msgbuf.data || ctx->msgbuf_data_len < len) {
		void *p = realloc(ctx->msgbuf.data, len);

		if (!p)
			return -1;
		ctx->msgbuf.data = p;
		ctx->msgbuf_data_len = len;
	}
	memcpy(ctx->msgbuf.data, &head.container, sizeof(head.container));
	ret = ubus_read_full(ctx, (char *) ctx->msgbuf.data + sizeof(head.container),
			     len - sizeof(head.container), fd, false);
	if (ret <= 0)
		return -1;

	ctx->msgbuf.hdr.version = head.hdr.version;
	ctx->msgbuf.hdr.type = head.hdr.type;
	ctx->msgbuf.hdr.seq = be16_to_cpu(head.hdr.seq);
	ctx->msgbuf.hdr.peer = be32_to_cpu(head.hdr.peer);
	return 1;
}
