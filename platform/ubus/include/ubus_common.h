/*
 * A default socket path that a build can replace by defining UBUS_UNIX_SOCKET, two type codes
 * numbered just past the blobmsg types, and a prefix-length helper: "abc" against "abd" gives 2.
 */
#ifndef __UBUS_COMMON_H
#define __UBUS_COMMON_H

#include <stdbool.h>
#include <stddef.h>
#include <libubox/blobmsg.h>

#ifndef UBUS_UNIX_SOCKET
#define UBUS_UNIX_SOCKET "/var/run/ubus/ubus.sock"
#endif

#define UBUS_SIGNATURE_METHOD	(BLOBMSG_TYPE_LAST + 1)
#define UBUS_SIGNATURE_END	(BLOBMSG_TYPE_LAST + 2)

/* Length of the common leading part of two strings. */
static inline size_t ubus_strmatch_len(const char *s1, const char *s2)
{
	size_t len = 0;

	while (s1[len] && s1[len] == s2[len])
		len++;
	return len;
}

#endif
