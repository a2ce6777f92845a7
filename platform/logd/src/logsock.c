/*
 * Opens logd's datagram listening socket by binding under a temporary name "<path>.<pid>" and
 * renaming it over the path, so senders never find the path missing; _GNU_SOURCE is needed for
 * struct ucred. If a live socket already sits there, logsock_open keeps a connected upstream to it
 * plus a hard link "<path>.displaced.<pid>". logsock_forward relays each datagram through
 * upstream. logsock_close renames the link back over the path if that collector still answers. The
 * recorded device and inode let close touch the path only while the file placed there is still
 * ours.
 */
#define _GNU_SOURCE
#include "logsock.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

/* Returns -1 when the path plus its NUL does not fit sun_path, so a cut-off name is never bound or
   connected. */
static int unix_addr(struct sockaddr_un *sun, const char *path)
{
	memset(sun, 0, sizeof(*sun));
	sun->sun_family = AF_UNIX;
	if (strlen(path) >= sizeof(sun->sun_path))
		return -1;
	strcpy(sun->sun_path, path);
	return 0;
}

/* A connected socket to a collector listening at path, or -1 when nothing
 * answers there (no file, or a stale socket). */
static int connect_live(const char *path)
{
	struct sockaddr_un sun;
	int fd;

	if (unix_addr(&sun, path))
		return -1;
	fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return -1;
	/* On a datagram socket, connect fails when the file exists but nothing is bound behind it;
	   this is how a stale socket is told from a live one. */
	if (connect(fd, (struct sockaddr *) &sun, sizeof(sun))) {
		close(fd);
		return -1;
	}
	return fd;
}

static int fail(const char *what, const char *path)
{
	fprintf(stderr, "logd: %s %s: %s\n", what, path, strerror(errno));
	return -1;
}

int logsock_open(struct logsock *s, const char *path)
{
	struct sockaddr_un sun;
	char tmp[sizeof(sun.sun_path)];
	struct stat st;
	int one = 1, rcvbuf = 1 << 20;

	memset(s, 0, sizeof(*s));
	s->fd = s->upstream = -1;
	/* Checking that both names fit up front is what keeps the later strcpy of tmp within sun_path. */
	if (unix_addr(&sun, path) || snprintf(tmp, sizeof(tmp), "%s.%d", path, (int) getpid()) >= (int) sizeof(tmp)) {
		fprintf(stderr, "logd: socket path too long: %s\n", path);
		return -1;
	}
	snprintf(s->path, sizeof(s->path), "%s", path);
	/* lstat does not follow links, so a symlink counts as "not a socket" and is also refused. */
	if (lstat(path, &st) == 0 && !S_ISSOCK(st.st_mode)) {
		fprintf(stderr, "logd: %s exists and is not a socket\n", path);
		return -1;
	}

	s->fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (s->fd < 0)
		return fail("socket for", path);
	/* SO_PASSCRED makes the kernel attach each sender's credentials, which gives the receiver the
	   real pid. Failure of either option is ignored. */
	setsockopt(s->fd, SOL_SOCKET, SO_PASSCRED, &one, sizeof(one));
	setsockopt(s->fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf));

	unlink(tmp);
	strcpy(sun.sun_path, tmp);
	if (bind(s->fd, (struct sockaddr *) &sun, sizeof(sun)))
		return fail("cannot bind", tmp);
	/* Sending to a unix socket needs write permission on its file, so the mode is widened before
	   the file appears at the path. */
	chmod(tmp, 0666);

	/* This probe must come before the rename, because afterwards the path names our own socket. */
	s->upstream = connect_live(path);
	if (s->upstream >= 0) {
		snprintf(s->saved, sizeof(s->saved), "%s.displaced.%d", path, (int) getpid());
		unlink(s->saved);
		/* Without the link, forwarding still works but close cannot hand the path back. */
		if (link(path, s->saved)) {
			s->saved[0] = 0;
			fail("cannot keep displaced socket", path);
		}
	}
	if (rename(tmp, path)) {
		fail("cannot take over", path);
		unlink(tmp);
		if (s->saved[0])
			unlink(s->saved);
		return -1;
	}
	/* If lstat fails, ino stays 0 and path_is_ours is false, so close leaves the path alone. */
	if (lstat(path, &st) == 0) {
		s->dev = st.st_dev;
		s->ino = st.st_ino;
	}
	return 0;
}

void logsock_forward(struct logsock *s, const void *buf, size_t len, const struct ucred *cred)
{
	union {
		char buf[CMSG_SPACE(sizeof(struct ucred))];
		struct cmsghdr align;
	} control;
	struct iovec iov = { .iov_base = (void *) buf, .iov_len = len };
	struct msghdr msg = { .msg_iov = &iov, .msg_iovlen = 1 };
	struct cmsghdr *cmsg;

	if (s->upstream < 0)
		return;
	if (cred) {
		msg.msg_control = control.buf;
		msg.msg_controllen = sizeof(control.buf);
		cmsg = CMSG_FIRSTHDR(&msg);
		cmsg->cmsg_level = SOL_SOCKET;
		cmsg->cmsg_type = SCM_CREDENTIALS;
		cmsg->cmsg_len = CMSG_LEN(sizeof(*cred));
		memcpy(CMSG_DATA(cmsg), cred, sizeof(*cred));
	}
	/* MSG_DONTWAIT keeps a full upstream queue from ever blocking the collector. */
	if (sendmsg(s->upstream, &msg, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
		return;
	if (errno == EPERM && cred) {
		/* not allowed to speak for the sender: pass the text on as ours */
		msg.msg_control = NULL;
		msg.msg_controllen = 0;
		if (sendmsg(s->upstream, &msg, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
			return;
	}
	/* On EAGAIN only this datagram is lost. Any other error drops upstream for good, so later
	   calls return at once. */
	if (errno != EAGAIN) {
		close(s->upstream);	/* the displaced collector is gone */
		s->upstream = -1;
	}
}

/* Still our socket file at the path, not a later collector's? */
static int path_is_ours(const struct logsock *s)
{
	struct stat st;

	return s->ino && lstat(s->path, &st) == 0 && st.st_ino == s->ino && st.st_dev == s->dev;
}

void logsock_close(struct logsock *s)
{
	if (s->fd >= 0 && path_is_ours(s)) {
		/* The displaced collector gets the path back only if its link still accepts a connect;
		   otherwise the path is removed. */
		int live = s->saved[0] ? connect_live(s->saved) : -1;

		if (live >= 0) {
			close(live);
			if (rename(s->saved, s->path) == 0)
				s->saved[0] = 0;
		} else {
			unlink(s->path);
		}
	}
	/* This runs even when the path is no longer ours, so no "displaced" link is left behind. */
	if (s->saved[0])
		unlink(s->saved);
	if (s->upstream >= 0)
		close(s->upstream);
	if (s->fd >= 0)
		close(s->fd);
	s->fd = s->upstream = -1;
}
