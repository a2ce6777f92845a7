/* Framing and attribute checks shared by the daemon and the client library. */
#ifndef __UBUS_WIRE_H
#define __UBUS_WIRE_H

#include <stdbool.h>
#include <stddef.h>
#include <sys/types.h>
#include <sys/uio.h>
#include "ubusmsg.h"

/* Linked into libubus.so too, but no part of its interface. */
#pragma GCC visibility push(hidden)

/* Header plus the container's own blob header: what a reader fetches first. */
struct ubus_wire_head {
	struct ubus_msghdr hdr;
	struct blob_attr container;
};

/*
 * Checks the fixed part of a message: version 0, container id 0, container
 * length of at least its own header and a padded size within UBUS_MAX_MSGLEN.
 */
bool ubus_wire_header_valid(const struct ubus_msghdr *hdr, const struct blob_attr *container);

/*
 * Indexes the container's attributes by id (a later duplicate wins). An
 * attribute of the wrong size or type is left out; a length that does not
 * fit ends the walk.
 */
void ubus_wire_parse(struct blob_attr *container, struct blob_attr **tb);

/*
 * One recvmsg() that also collects a passed descriptor into *fd (left
 * untouched when none came; extra descriptors are closed). Returns what
 * recvmsg() returns.
 */
ssize_t ubus_wire_recv(int sock, void *buf, size_t len, int *fd);

/* avl comparator for uint32_t ids. */
int ubus_wire_cmp_id(const void *k1, const void *k2, void *ptr);

/* One non-blocking sendmsg() of iov, passing fd when it is >= 0. */
ssize_t ubus_wire_send(int sock, struct iovec *iov, int iovcnt, int fd);

#pragma GCC visibility pop

#endif
