/* Connection set-up and tear-down of a client. */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <libubox/utils.h>

#include "ubus_internal.h"

/* How long the daemon may take to greet a new connection. */
#define UBUS_HELLO_TIMEOUT_MS	5000

/* Indexed by status value, with an entry for every status below __UBUS_STATUS_LAST; ubus_strerror
   checks the range before reading. */
static const char *const ubus_status_text[__UBUS_STATUS_LAST] = {
	[UBUS_STATUS_OK] = "Success",
	[UBUS_STATUS_INVALID_COMMAND] = "Invalid command",
	[UBUS_STATUS_INVALID_ARGUMENT] = "Invalid argument",
	[UBUS_STATUS_METHOD_NOT_FOUND] = "Method not found",
	[UBUS_STATUS_NOT_FOUND] = "Not found",
	[UBUS_STATUS_NO_DATA] = "No response",
	[UBUS_STATUS_PERMISSION_DENIED] = "Permission denied",
	[UBUS_STATUS_TIMEOUT] = "Request timed out",
	[UBUS_STATUS_NOT_SUPPORTED] = "Operation not supported",
	[UBUS_STATUS_UNKNOWN_ERROR] = "Unknown error",
	[UBUS_STATUS_CONNECTION_FAILED] = "Connection failed",
	[UBUS_STATUS_NO_MEMORY] = "Out of memory",
	[UBUS_STATUS_PARSE_ERROR] = "Parsing message data failed",
	[UBUS_STATUS_SYSTEM_ERROR] = "System error",
};

const char *ubus_strerror(int error)
{
	/* Thread-local, so each thread formats out-of-range codes into its own copy; for example, 42
	   gives "Unknown error: 42". */
	static __thread char buf[32];

	if (error >= 0 && error < __UBUS_STATUS_LAST)
		return ubus_status_text[error];
	snprintf(buf, sizeof(buf), "Unknown error: %d", error);
	return buf;
}

static void ubus_default_connection_lost(struct ubus_context *ctx)
{
	/* uloop unregisters a hung-up fd itself but leaves the error flag */
	if (ctx->sock.registered || ctx->sock.error)
		uloop_end();
}

/* An explicit path wins, then UBUS_SOCKET when it is set and non-empty, then the built-in default. */
static const char *ubus_socket_path(const char *path)
{
	const char *env;

	if (path)
		return path;
	env = getenv("UBUS_SOCKET");
	return env && *env ? env : UBUS_UNIX_SOCKET;
}

static int ubus_open_socket(const char *path)
{
	struct sockaddr_un sun = { .sun_family = AF_UNIX };
	int fd;

	/* sun_path also needs room for the terminating NUL, so a path exactly its size is refused too. */
	if (strlen(path) >= sizeof(sun.sun_path)) {
		errno = ENAMETOOLONG;
		return -1;
	}
	strcpy(sun.sun_path, path);

	fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return -1;
	if (connect(fd, (struct sockaddr *) &sun, sizeof(sun)) < 0) {
		close(fd);
		return -1;
	}
	return fd;
}

/* Reads the daemon's greeting; returns the client id it carries, 0 on failure. */
static uint32_t ubus_read_hello(int fd)
{
	struct ubus_wire_head hello;
	size_t got = 0;
	/* Receives any descriptor that arrives with the greeting so that it can be closed instead of
	   kept. */
	int scratch = -1;

	while (got < sizeof(hello)) {
		struct pollfd pfd = { .fd = fd, .events = POLLIN };
		ssize_t n;

		/* Each wait lasts up to UBUS_HELLO_TIMEOUT_MS, so a greeting that arrives in pieces can
		   take longer overall; a timeout or poll error gives 0. */
		if (poll(&pfd, 1, UBUS_HELLO_TIMEOUT_MS) <= 0)
			return 0;
		n = ubus_wire_recv(fd, (char *) &hello + got, sizeof(hello) - got, &scratch);
		/* EAGAIN only polls again; end of stream or any other error leaves the loop with a short
		   read. */
		if (n == 0 || (n < 0 && errno != EAGAIN))
			break;
		if (n > 0)
			got += n;
	}
	if (scratch >= 0)
		close(scratch);
	/* A greeting is exactly the header plus an empty container, 12 bytes; one with a payload or of
	   another type gives 0. */
	if (got < sizeof(hello) || hello.hdr.type != UBUS_MSG_HELLO ||
	    !ubus_wire_header_valid(&hello.hdr, &hello.container) ||
	    blob_len(&hello.container) != 0)
		return 0;
	return be32_to_cpu(hello.hdr.peer);
}

/* Registers again the objects of a context that lost its daemon. */
static void ubus_refresh_objects(struct ubus_context *ctx)
{
	/* Every object leaves the tree before any is added again, so the inserts made by
	   ubus_add_object do not disturb the walk. */
	unsigned int i, n = ctx->objects.count;
	struct ubus_object **objs, *obj;

	if (!n || !(objs = calloc(n, sizeof(*objs))))
		return;
	for (i = 0; i < n; i++) {
		obj = avl_first_element(&ctx->objects, obj, avl);
		avl_delete(&ctx->objects, &obj->avl);
		objs[i] = obj;
	}
	for (i = 0; i < n; i++) {
		/* the new daemon knows none of our types yet */
		if (objs[i]->type)
			objs[i]->type->id = 0;
		ubus_add_object(ctx, objs[i]);
	}
	free(objs);
}

int ubus_reconnect(struct ubus_context *ctx, const char *path)
{
	/* Read before the socket swap so the new socket goes into uloop only if the old one was there. */
	bool registered = ctx->sock.registered;
	uint32_t id;
	int fd;

	fd = ubus_open_socket(ubus_socket_path(path));
	if (fd < 0)
		return UBUS_STATUS_CONNECTION_FAILED;

	id = ubus_read_hello(fd);
	/* ids up to 1 are reserved: anything that low is not a daemon greeting */
	if (id <= 1) {
		close(fd);
		return UBUS_STATUS_UNKNOWN_ERROR;
	}
	/* Non-blocking only after the greeting, which was read with poll and a timeout. */
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

	if (registered)
		uloop_fd_delete(&ctx->sock);
	if (ctx->sock.fd >= 0)
		close(ctx->sock.fd);
	ctx->sock.fd = fd;
	/* Clears flags left by the lost connection; ubus_send_msg refuses a socket marked eof. */
	ctx->sock.eof = false;
	ctx->sock.error = false;
	ctx->local_id = id;
	if (registered)
		ubus_add_uloop(ctx);

	/* Runs after local_id and the socket are replaced, so objects and auto-subscriptions are set
	   up on the new connection. */
	ubus_refresh_objects(ctx);
	ubus_auto_subscribe_refresh(ctx);
	return 0;
}

int ubus_connect_ctx(struct ubus_context *ctx, const char *path)
{
	uloop_init();
	/* Zeroed first, then the socket is marked absent with -1 so ubus_reconnect has nothing old to
	   close. */
	memset(ctx, 0, sizeof(*ctx));

	ctx->sock.fd = -1;
	ctx->sock.cb = ubus_handle_data;
	ctx->connection_lost = ubus_default_connection_lost;
	ctx->pending_timer.cb = ubus_process_pending_msg;
	INIT_LIST_HEAD(&ctx->requests);
	INIT_LIST_HEAD(&ctx->pending);
	INIT_LIST_HEAD(&ctx->auto_subscribers);
	avl_init(&ctx->objects, ubus_wire_cmp_id, false, NULL);

	return ubus_reconnect(ctx, path) ? -1 : 0;
}

struct ubus_context *ubus_connect(const char *path)
{
	struct ubus_context *ctx = calloc(1, sizeof(*ctx));

	if (!ctx)
		return NULL;
	if (ubus_connect_ctx(ctx, path)) {
		free(ctx);
		return NULL;
	}
	return ctx;
}

void ubus_shutdown(struct ubus_context *ctx)
{
	if (!ctx)
		return;
	/* Taken out of uloop and the pending timer cancelled before the fd closes, so neither fires on
	   the closed socket. */
	uloop_fd_delete(&ctx->sock);
	uloop_timeout_cancel(&ctx->pending_timer);
	if (ctx->sock.fd >= 0)
		close(ctx->sock.fd);
	ctx->sock.fd = -1;
	ubus_pending_free_all(&ctx->pending);
	free(ctx->msgbuf.data);
	ctx->msgbuf.data = NULL;
	ctx->msgbuf_data_len = 0;
}

void ubus_free(struct ubus_context *ctx)
{
	/* NULL is accepted: ubus_shutdown returns early and free ignores it. */
	ubus_shutdown(ctx);
	free(ctx);
}
