/* Client connections of the daemon: accepting, reading, writing, dropping. */
#define _GNU_SOURCE
#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <libubox/utils.h>

#include "ubusd.h"

/* One queued outgoing frame. data holds the header followed by the container, pos counts the bytes
   of len already written, and fd goes with the first byte and is -1 afterwards. */
struct ubusd_txmsg {
	struct list_head list;
	int fd;
	size_t len, pos;
	uint8_t data[];
};

static struct uloop_fd listen_fd = { .fd = -1 };
/* Every client not yet freed, keyed by its unique id. */
static AVL_TREE(clients, ubus_wire_cmp_id, false, NULL);
/* Holds dropped clients until ubusd_reap frees them from a zero-delay timer. */
static LIST_HEAD(reap_queue);
static struct uloop_timeout reap_timer;
/* Holds clients whose write failed until ubusd_drop_failed drops them from a zero-delay timer. */
static LIST_HEAD(fail_queue);
static struct uloop_timeout fail_timer;

struct ubusd_client *ubusd_client_get(uint32_t id)
{
	struct ubusd_client *cl;

	return avl_find_element(&clients, &id, cl, avl);
}

static void ubusd_client_free(struct ubusd_client *cl)
{
	struct ubusd_txmsg *m, *tmp;

	/* Closes any descriptors that were queued but never sent. */
	list_for_each_entry_safe(m, tmp, &cl->txq, list) {
		if (m->fd >= 0)
			close(m->fd);
		free(m);
	}
	if (cl->rx_fd >= 0)
		close(cl->rx_fd);
	avl_delete(&clients, &cl->avl);
	free(cl->rx_data);
	free(cl->user);
	free(cl->group);
	free(cl);
}

static void ubusd_reap(struct uloop_timeout *t)
{
	(void) t;
	while (!list_empty(&reap_queue)) {
		struct ubusd_client *cl = list_first_entry(&reap_queue, struct ubusd_client, reap_list);

		list_del(&cl->reap_list);
		ubusd_client_free(cl);
	}
}

/*
 * Ends a connection. Its objects and calls go at once; the memory is freed
 * from a timer, since the caller may still be walking lists that hold it.
 */
void ubusd_client_drop(struct ubusd_client *cl, const char *why)
{
	/* Calling this a second time does nothing. The dead flag also makes ubusd_send discard
	   messages and stops the read loop. */
	if (cl->dead)
		return;
	cl->dead = true;
	/* A failed client still sits on fail_queue. Unlinking it stops that list from pointing at
	   memory that is about to be freed. */
	if (cl->failed)
		list_del(&cl->fail_list);
	if (why)
		syslog(LOG_NOTICE, "dropping client %08x: %s", cl->id, why);
	uloop_fd_delete(&cl->sock);
	close(cl->sock.fd);
	cl->sock.fd = -1;
	ubusd_client_gone(cl);

	/* A zero timeout runs ubusd_reap on a later loop pass, after the current callback has
	   returned. */
	list_add_tail(&cl->reap_list, &reap_queue);
	reap_timer.cb = ubusd_reap;
	uloop_timeout_set(&reap_timer, 0);
}

static void ubusd_drop_failed(struct uloop_timeout *t)
{
	(void) t;
	/* Each drop unlinks the first client from fail_queue because its failed flag is set, so the
	   loop ends. */
	while (!list_empty(&fail_queue))
		ubusd_client_drop(list_first_entry(&fail_queue, struct ubusd_client, fail_list), NULL);
}

/*
 * A write failed while the daemon may be walking lists of objects,
 * subscriptions or monitors: the client takes nothing more and is dropped
 * from the loop, where its departure cannot pull entries from under a walk.
 */
static void ubusd_client_fail(struct ubusd_client *cl, const char *why)
{
	/* The failed flag keeps a client from being queued twice, and ubusd_send discards anything
	   further addressed to it. */
	if (cl->failed || cl->dead)
		return;
	cl->failed = true;
	if (why)
		syslog(LOG_NOTICE, "dropping client %08x: %s", cl->id, why);
	list_add_tail(&cl->fail_list, &fail_queue);
	fail_timer.cb = ubusd_drop_failed;
	uloop_timeout_set(&fail_timer, 0);
}

/* Writes queued messages; returns false when the client had to be dropped. */
static bool ubusd_flush(struct ubusd_client *cl)
{
	while (!list_empty(&cl->txq)) {
		struct ubusd_txmsg *m = list_first_entry(&cl->txq, struct ubusd_txmsg, list);
		struct iovec iov = { .iov_base = m->data + m->pos, .iov_len = m->len - m->pos };
		/* The descriptor goes only with a message's first byte. A resumed partial write passes
		   none. */
		ssize_t n = ubus_wire_send(cl->sock.fd, &iov, 1, m->pos ? -1 : m->fd);

		if (n < 0) {
			if (errno == EAGAIN || errno == EWOULDBLOCK)
				break;
			/* ubusd_flush runs only from the socket callback, so the client can be dropped at once
			   here. */
			ubusd_client_drop(cl, NULL);
			return false;
		}
		/* Once any bytes have gone out, the passed descriptor travelled with them, so the daemon's
		   copy is closed. */
		if (!m->pos && m->fd >= 0) {
			close(m->fd);
			m->fd = -1;
		}
		m->pos += n;
		cl->txq_bytes -= n;
		/* A short write means the socket is full, so the rest waits for the next ULOOP_WRITE. */
		if (m->pos < m->len)
			break;
		list_del(&m->list);
		free(m);
	}
	/* Write interest is kept only while something is still queued. */
	uloop_fd_add(&cl->sock, ULOOP_READ | (list_empty(&cl->txq) ? 0 : ULOOP_WRITE));
	return true;
}

/* Queues (or writes at once) one message; fd, if any, passes to the client. */
void ubusd_send(struct ubusd_client *cl, int type, uint16_t seq, uint32_t peer,
		struct blob_attr *container, int fd)
{
	struct ubus_msghdr hdr = {
		.version = 0,
		.type = type,
		.seq = cpu_to_be16(seq),
		.peer = cpu_to_be32(peer),
	};
	size_t clen = blob_raw_len(container);
	size_t total = sizeof(hdr) + clen;
	struct ubusd_txmsg *m;
	ssize_t n = 0;

	if (cl->dead || cl->failed)
		goto drop_fd;
	/* Monitors see each message here, even one that ends up queued instead of written. */
	ubusd_monitor_report(cl, true, type, seq, peer, container);

	/* A direct write is tried only when nothing is queued, which keeps frames in order. */
	if (list_empty(&cl->txq)) {
		struct iovec iov[2] = {
			{ .iov_base = &hdr, .iov_len = sizeof(hdr) },
			{ .iov_base = container, .iov_len = clen },
		};

		n = ubus_wire_send(cl->sock.fd, iov, 2, fd);
		if (n < 0) {
			/* On EAGAIN nothing went out: n becomes 0 and the whole frame, descriptor included, is
			   queued. Any other error marks the client failed instead of dropping it, because the
			   caller may be walking lists. */
			if (errno != EAGAIN && errno != EWOULDBLOCK) {
				ubusd_client_fail(cl, NULL);
				goto drop_fd;
			}
			n = 0;
		} else if (fd >= 0) {
			close(fd);
			fd = -1;
		}
		if ((size_t) n == total)
			return;
	}

	/* Only unsent bytes count. For example, with 15 MiB queued, a 2 MiB frame of which nothing was
	   written passes the 16 MiB limit and fails the client. */
	if (cl->txq_bytes + total - n > UBUSD_TXQ_LIMIT) {
		ubusd_client_fail(cl, "not reading its messages");
		goto drop_fd;
	}

	m = malloc(sizeof(*m) + total);
	if (!m) {
		ubusd_client_fail(cl, "out of memory");
		goto drop_fd;
	}
	memcpy(m->data, &hdr, sizeof(hdr));
	memcpy(m->data + sizeof(hdr), container, clen);
	m->len = total;
	/* A partial direct write resumes at byte n. Its descriptor was already sent and set to -1, so
	   it is not passed again. */
	m->pos = n;
	m->fd = fd;
	list_add_tail(&m->list, &cl->txq);
	cl->txq_bytes += total - n;
	uloop_fd_add(&cl->sock, ULOOP_READ | ULOOP_WRITE);
	return;

drop_fd:
	if (fd >= 0)
		close(fd);
}

/*
 * Advances the receive state by one read. Returns 1 when a whole message
 * is ready, 0 when the socket has nothing more for now, -1 when the client
 * must go (hang-up, error or a frame that breaks the rules).
 */
static int ubusd_read_step(struct ubusd_client *cl)
{
	size_t head = sizeof(cl->rx_head);
	size_t want, clen;
	void *dst;
	ssize_t n;

	/* Reads in two stages. First the fixed head (message header plus container blob header) goes
	   into rx_head, then the rest of the container goes into rx_data. */
	if (cl->rx_got < head) {
		dst = (uint8_t *) &cl->rx_head + cl->rx_got;
		want = head - cl->rx_got;
	} else {
		clen = blob_raw_len(&cl->rx_head.container);
		/* rx_data begins with the container header, so the offset into it is rx_got minus the
		   message header size. */
		dst = (uint8_t *) cl->rx_data + (cl->rx_got - sizeof(cl->rx_head.hdr));
		want = sizeof(cl->rx_head.hdr) + clen - cl->rx_got;
	}

	if (want) {
		n = ubus_wire_recv(cl->sock.fd, dst, want, &cl->rx_fd);
		/* A read of 0 bytes means the peer hung up. */
		if (n == 0)
			return -1;
		if (n < 0)
			return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
		cl->rx_got += n;
		if ((size_t) n < want)
			return 0;
	}

	/* Only a complete head is validated, and that happens before the length it gives is trusted
	   for the allocation. */
	if (cl->rx_got == head) {
		if (!ubus_wire_header_valid(&cl->rx_head.hdr, &cl->rx_head.container)) {
			syslog(LOG_NOTICE, "client %08x sent a malformed or oversized frame", cl->id);
			return -1;
		}
		clen = blob_raw_len(&cl->rx_head.container);
		free(cl->rx_data);
		cl->rx_data = malloc(clen);
		if (!cl->rx_data)
			return -1;
		/* Copies the container header to the front of rx_data, so the buffer holds the whole
		   container as one blob. */
		memcpy(cl->rx_data, &cl->rx_head.container, sizeof(struct blob_attr));
		/* If the container has a body, it is read at once. A container that is only its header is
		   already complete. */
		if (clen > sizeof(struct blob_attr))
			return ubusd_read_step(cl);
	}
	/* Returns 1 exactly when the header and the whole container have arrived. */
	return cl->rx_got == sizeof(cl->rx_head.hdr) + blob_raw_len(&cl->rx_head.container);
}

static void ubusd_client_cb(struct uloop_fd *u, unsigned int events)
{
	struct ubusd_client *cl = container_of(u, struct ubusd_client, sock);
	int i;

	/* Pending writes go first. A failed flush has already dropped the client. */
	if ((events & ULOOP_WRITE) && !ubusd_flush(cl))
		return;

	/* At most UBUSD_RX_BATCH messages are handled per wake-up. A client that a handler marks dead
	   or failed is not read further. */
	for (i = 0; i < UBUSD_RX_BATCH && !cl->dead && !cl->failed; i++) {
		struct ubus_msghdr hdr;
		struct blob_attr *data;
		int ret = ubusd_read_step(cl);
		int fd;

		if (ret < 0) {
			ubusd_client_drop(cl, NULL);
			return;
		}
		if (!ret)
			break;

		/* seq and peer arrive big-endian and are handed on in host order. */
		hdr = cl->rx_head.hdr;
		hdr.seq = be16_to_cpu(hdr.seq);
		hdr.peer = be32_to_cpu(hdr.peer);
		data = cl->rx_data;
		fd = cl->rx_fd;
		/* The receive state is reset before dispatch so the next frame starts clean. The
		   descriptor passes to ubusd_receive, and the buffer is freed once that returns. */
		cl->rx_data = NULL;
		cl->rx_fd = -1;
		cl->rx_got = 0;

		ubusd_receive(cl, &hdr, data, fd);
		free(data);
	}

	/* uloop has already unregistered a socket in error */
	if (!cl->dead && u->error)
		ubusd_client_drop(cl, NULL);
}

static void ubusd_peer_names(struct ubusd_client *cl)
{
	struct ucred cred;
	socklen_t len = sizeof(cred);
	char buf[1024];
	struct passwd pw, *pwp = NULL;
	struct group gr, *grp = NULL;

	if (getsockopt(cl->sock.fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) < 0)
		return;
	/* root requires both uid 0 and gid 0. */
	cl->root = !cred.uid && !cred.gid;
	if (!getpwuid_r(cred.uid, &pw, buf, sizeof(buf), &pwp) && pwp)
		cl->user = strdup(pwp->pw_name);
	/* buf is reused here, which is only possible because the user name was already copied out by
	   strdup. */
	if (!getgrgid_r(cred.gid, &gr, buf, sizeof(buf), &grp) && grp)
		cl->group = strdup(grp->gr_name);
}

struct ubusd_client *ubusd_client_new(int fd)
{
	struct ubusd_client *cl = calloc(1, sizeof(*cl));
	struct blob_attr empty;

	if (!cl) {
		close(fd);
		return NULL;
	}
	cl->id = ubusd_new_id();
	/* The avl key points at the client's own id field. */
	cl->avl.key = &cl->id;
	cl->sock.fd = fd;
	cl->sock.cb = ubusd_client_cb;
	cl->rx_fd = -1;
	INIT_LIST_HEAD(&cl->objects);
	INIT_LIST_HEAD(&cl->served);
	INIT_LIST_HEAD(&cl->waiting);
	INIT_LIST_HEAD(&cl->txq);
	avl_insert(&clients, &cl->avl);
	ubusd_peer_names(cl);

	uloop_fd_add(&cl->sock, ULOOP_READ);
	/* The greeting is an empty container holding only its header, with the client's new id as
	   peer. */
	empty.id_len = cpu_to_be32(sizeof(empty));
	ubusd_send(cl, UBUS_MSG_HELLO, 0, cl->id, &empty, -1);
	return cl;
}

static void ubusd_accept_cb(struct uloop_fd *u, unsigned int events)
{
	int fd;

	(void) events;
	/* The listening socket is non-blocking, so accepting stops once no connection is pending. */
	while ((fd = accept4(u->fd, NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0)
		ubusd_client_new(fd);
}

/* A live daemon answers on the socket; a stale file from a crash does not. */
static bool ubusd_socket_alive(const struct sockaddr_un *sun)
{
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	bool alive;

	if (fd < 0)
		return false;
	/* A successful connect means something is listening. A refused or missing socket gives false. */
	alive = !connect(fd, (const struct sockaddr *) sun, sizeof(*sun));
	close(fd);
	return alive;
}

int ubusd_listen(const char *path)
{
	struct sockaddr_un sun = { .sun_family = AF_UNIX };
	mode_t old;
	int fd;

	/* The path and its terminating NUL must both fit in sun_path. */
	if (strlen(path) >= sizeof(sun.sun_path)) {
		syslog(LOG_ERR, "socket path too long: %s", path);
		return -1;
	}
	strcpy(sun.sun_path, path);

	if (ubusd_socket_alive(&sun)) {
		syslog(LOG_ERR, "another daemon already serves %s", path);
		return -1;
	}
	/* bind fails on an existing file, so the stale socket file is removed first. */
	unlink(path);

	fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return -1;
	/* no access control inside the daemon: only the owner may connect */
	old = umask(0177);
	/* A umask of 0177 makes the socket file mode 0600. The old mask is restored on both the
	   failure and the success path. */
	if (bind(fd, (struct sockaddr *) &sun, sizeof(sun)) < 0 || listen(fd, 64) < 0) {
		syslog(LOG_ERR, "cannot listen on %s: %s", path, strerror(errno));
		umask(old);
		close(fd);
		return -1;
	}
	umask(old);

	listen_fd.fd = fd;
	listen_fd.cb = ubusd_accept_cb;
	uloop_fd_add(&listen_fd, ULOOP_READ);
	return 0;
}

void ubusd_close(void)
{
	struct ubusd_client *cl, *tmp;

	if (listen_fd.fd >= 0) {
		uloop_fd_delete(&listen_fd);
		close(listen_fd.fd);
		listen_fd.fd = -1;
	}
	avl_for_each_element_safe(&clients, cl, avl, tmp)
		ubusd_client_drop(cl, NULL);
	/* Each failed client left fail_queue when it was dropped above. */
	uloop_timeout_cancel(&fail_timer);
	uloop_timeout_cancel(&reap_timer);
	/* The loop will not run the timer, so the reap runs directly and frees the dropped clients
	   now. */
	ubusd_reap(NULL);
}
