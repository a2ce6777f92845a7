/*
 * Feeds the daemon's message handling with arbitrary frames from one client,
 * the way its socket reader would hand them over. A peer id of ffffffff is
 * replaced by the client's own (random) id, so replies to forwarded calls
 * are reachable.
 */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <sys/socket.h>
#include <libubox/utils.h>

#include "ubusd.h"

static void drain(int fd)
{
	char buf[65536];

	while (read(fd, buf, sizeof(buf)) > 0)
		;
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool ready;
	struct ubusd_client *cl;
	int sv[2];

	if (!ready) {
		uloop_init();
		ready = true;
	}
	if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv) < 0)
		return 0;
	cl = ubusd_client_new(sv[0]);

	while (cl && !cl->dead && size >= sizeof(struct ubus_wire_head)) {
		struct ubus_wire_head head;
		struct blob_attr *container;
		size_t len;

		memcpy(&head, data, sizeof(head));
		if (!ubus_wire_header_valid(&head.hdr, &head.container))
			break;
		len = blob_raw_len(&head.container);
		if (sizeof(head.hdr) + len > size)
			break;
		container = malloc(len);
		memcpy(container, data + sizeof(head.hdr), len);
		data += sizeof(head.hdr) + len;
		size -= sizeof(head.hdr) + len;

		head.hdr.seq = be16_to_cpu(head.hdr.seq);
		head.hdr.peer = be32_to_cpu(head.hdr.peer);
		if (head.hdr.peer == 0xffffffff)
			head.hdr.peer = cl->id;
		ubusd_receive(cl, &head.hdr, container, -1);
		free(container);
		drain(sv[1]);
	}

	ubusd_close();
	close(sv[1]);
	return 0;
}
