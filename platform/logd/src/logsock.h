/* The listening socket of logd and its place in the file system.
 *
 * logd replaces whatever socket sits at its path, atomically (bind to a
 * temporary name, then rename over the path). A stale socket is simply
 * replaced. A live one belongs to another collector (for example a second
 * test run on the same machine): logd keeps a link to it, forwards every
 * datagram to it with the original sender's credentials, and puts it back
 * at the path on exit, so that the earlier collector loses nothing. */
#ifndef LOGSOCK_H
#define LOGSOCK_H

#include <stddef.h>
#include <sys/socket.h>
#include <sys/types.h>

struct logsock {
	int fd;			/* listening datagram socket, SO_PASSCRED set */
	int upstream;		/* connected to the displaced collector, or -1 */
	char path[108];
	char saved[128];	/* link to the displaced socket, or "" */
	dev_t dev;		/* identity of our socket file at path */
	ino_t ino;
};

/* 0 on success; -1 with a message on standard error. */
int logsock_open(struct logsock *s, const char *path);

/* Passes one datagram on to the displaced collector, if any. */
void logsock_forward(struct logsock *s, const void *buf, size_t len, const struct ucred *cred);

/* Closes the socket and gives the path back (or removes it) when it is
 * still ours. */
void logsock_close(struct logsock *s);

#endif
