/*
 * Checks and moves ubus frames over a stream socket. ubus_wire_header_valid vets the fixed head
 * that a reader fetches first. ubus_wire_parse indexes the container's attributes by id once the
 * body has arrived. ubus_wire_recv and ubus_wire_send each wrap one non-blocking recvmsg or
 * sendmsg and carry descriptors as SCM_RIGHTS ancillary data. Both attribute checks depend on the
 * single ubus_wire_type table.
 */
#include <errno.h>
#include <string.h>
#include <unistd.h>
#include <sys/socket.h>
#include <libubox/utils.h>

#include "ubus_wire.h"

/* Raw blob type of each attribute id; a mismatching attribute is ignored. */
static const uint8_t ubus_wire_type[UBUS_ATTR_MAX] = {
	[UBUS_ATTR_STATUS] = BLOB_ATTR_INT32,
	[UBUS_ATTR_OBJPATH] = BLOB_ATTR_STRING,
	[UBUS_ATTR_OBJID] = BLOB_ATTR_INT32,
	[UBUS_ATTR_METHOD] = BLOB_ATTR_STRING,
	[UBUS_ATTR_OBJTYPE] = BLOB_ATTR_INT32,
	[UBUS_ATTR_SIGNATURE] = BLOB_ATTR_NESTED,
	[UBUS_ATTR_DATA] = BLOB_ATTR_NESTED,
	[UBUS_ATTR_TARGET] = BLOB_ATTR_INT32,
	[UBUS_ATTR_ACTIVE] = BLOB_ATTR_INT8,
	[UBUS_ATTR_NO_REPLY] = BLOB_ATTR_INT8,
	[UBUS_ATTR_SUBSCRIBERS] = BLOB_ATTR_NESTED,
	[UBUS_ATTR_USER] = BLOB_ATTR_STRING,
	[UBUS_ATTR_GROUP] = BLOB_ATTR_STRING,
};

/* Rejects extended (named) attributes, then checks the payload size for the type. INT8 needs
   exactly 1 byte and INT32 exactly 4. A STRING needs at least one byte, and its last byte must be
   NUL. A nested payload is not inspected here. */
static bool ubus_wire_attr_valid(const struct blob_attr *attr, int type)
{
	size_t len = blob_len(attr);

	if (blob_is_extended(attr))
		return false;
	switch (type) {
	case BLOB_ATTR_INT8:
		return len == 1;
	case BLOB_ATTR_INT32:
		return len == 4;
	case BLOB_ATTR_STRING:
		return len >= 1 && !((const char *) blob_data(attr))[len - 1];
	case BLOB_ATTR_NESTED:
		return true;
	default:
		return false;
	}
}

int ubus_wire_cmp_id(const void *k1, const void *k2, void *ptr)
{
	uint32_t a = *(const uint32_t *) k1, b = *(const uint32_t *) k2;

	(void) ptr;
	/* Compares instead of subtracting, because a - b of two uint32_t ids can have the wrong sign
	   once cast to int. */
	return a < b ? -1 : a > b;
}

bool ubus_wire_header_valid(const struct ubus_msghdr *hdr, const struct blob_attr *container)
{
	if (hdr->version != 0 || blob_id(container) != 0 || blob_is_extended(container))
		return false;
	if (blob_raw_len(container) < sizeof(struct blob_attr))
		return false;
	/* The padded length is the number of bytes the container takes on the wire. */
	return blob_pad_len(container) <= UBUS_MAX_MSGLEN;
}

void ubus_wire_parse(struct blob_attr *container, struct blob_attr **tb)
{
	struct blob_attr *pos = blob_data(container);
	size_t rem = blob_len(container);

	/* Ids that never appear, or that never pass the checks, stay NULL. */
	memset(tb, 0, sizeof(*tb) * UBUS_ATTR_MAX);
	/* every length is checked against what remains before anything is read */
	while (rem >= sizeof(struct blob_attr)) {
		size_t raw = blob_raw_len(pos);
		size_t step = blob_pad_len(pos);
		unsigned int id = blob_id(pos);

		if (raw < sizeof(struct blob_attr) || raw > rem)
			break;
		/* Ids that have no entry in ubus_wire_type are zero there and are skipped. */
		if (id < UBUS_ATTR_MAX && ubus_wire_type[id] && ubus_wire_attr_valid(pos, ubus_wire_type[id]))
			tb[id] = pos;
		if (step >= rem)
			break;
		rem -= step;
		pos = (struct blob_attr *) ((char *) pos + step);
	}
}

ssize_t ubus_wire_recv(int sock, void *buf, size_t len, int *fd)
{
	union {
		struct cmsghdr h;
		/* Control buffer with room for four descriptors. The union aligns it for cmsghdr. */
		char buf[CMSG_SPACE(4 * sizeof(int))];
	} cbuf;
	struct iovec iov = { .iov_base = buf, .iov_len = len };
	struct msghdr mh = {
		.msg_iov = &iov,
		.msg_iovlen = 1,
		.msg_control = &cbuf,
		.msg_controllen = sizeof(cbuf),
	};
	struct cmsghdr *cm;
	ssize_t n;

	do {
		/* MSG_CMSG_CLOEXEC marks each received descriptor close-on-exec. EINTR is retried, while
		   EAGAIN goes back to the caller as -1. */
		n = recvmsg(sock, &mh, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
	} while (n < 0 && errno == EINTR);
	if (n < 0)
		return n;

	for (cm = CMSG_FIRSTHDR(&mh); cm; cm = CMSG_NXTHDR(&mh, cm)) {
		size_t i, nfd;
		int *fds;

		if (cm->cmsg_level != SOL_SOCKET || cm->cmsg_type != SCM_RIGHTS)
			continue;
		fds = (int *) CMSG_DATA(cm);
		/* The descriptor count comes from the control length: a message carrying two descriptors
		   gives (CMSG_LEN(8) - CMSG_LEN(0)) / 4 = 2. */
		nfd = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
		for (i = 0; i < nfd; i++) {
			int f;

			/* Copied out with memcpy because CMSG_DATA need not be int-aligned. If *fd is already
			   set on entry, every descriptor received here is closed. */
			memcpy(&f, &fds[i], sizeof(f));
			/* one descriptor per message; anything beyond that is dropped */
			if (*fd < 0)
				*fd = f;
			else
				close(f);
		}
	}
	return n;
}

ssize_t ubus_wire_send(int sock, struct iovec *iov, int iovcnt, int fd)
{
	union {
		struct cmsghdr h;
		char buf[CMSG_SPACE(sizeof(int))];
	} cbuf;
	struct msghdr mh = {
		.msg_iov = iov,
		.msg_iovlen = iovcnt,
	};
	ssize_t n;

	if (fd >= 0) {
		struct cmsghdr *cm;

		memset(&cbuf, 0, sizeof(cbuf));
		mh.msg_control = &cbuf;
		mh.msg_controllen = sizeof(cbuf);
		cm = CMSG_FIRSTHDR(&mh);
		cm->cmsg_level = SOL_SOCKET;
		cm->cmsg_type = SCM_RIGHTS;
		cm->cmsg_len = CMSG_LEN(sizeof(int));
		memcpy(CMSG_DATA(cm), &fd, sizeof(int));
	}

	do {
		/* MSG_NOSIGNAL makes a closed peer show up as an error return instead of a SIGPIPE. */
		n = sendmsg(sock, &mh, MSG_DONTWAIT | MSG_NOSIGNAL);
	} while (n < 0 && errno == EINTR);
	return n;
}
