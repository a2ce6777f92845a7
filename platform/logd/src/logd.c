/* logd: a minimal system-log collector. Receives syslog datagrams on a
 * unix socket (default /dev/log) and appends one line per message to a
 * file, recording the sender's pid from its SCM_CREDENTIALS. */
#define _GNU_SOURCE
#include "logline.h"
#include "logsock.h"
#include "pidfile.h"

#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#define MAX_DATAGRAM 65536

static const char usage[] =
	"usage: logd [-S socket] [-f file] [-P pidfile] [-c] [-d]\n"
	"       logd -k -P pidfile\n"
	"  -S  socket to listen on (default /dev/log)\n"
	"  -f  file to append lines to (default standard output)\n"
	"  -P  pid file, removed on exit\n"
	"  -c  empty the file first\n"
	"  -d  run in the background once the socket is ready\n"
	"  -k  stop the logd named in the pid file\n"
	"  -h, --help  this help\n";

struct logd {
	struct logsock sock;
	int out;
	char buf[MAX_DATAGRAM + 1];
	char line[2 * MAX_DATAGRAM];
};

static void handle(struct logd *d, size_t len, const struct ucred *cred)
{
	struct timespec ts;
	struct logline l;
	size_t n;

	clock_gettime(CLOCK_REALTIME, &ts);
	logline_parse_datagram(&l, d->buf, len);
	l.sec = ts.tv_sec;
	l.usec = ts.tv_nsec / 1000;
	l.pid = cred ? cred->pid : 0;
	n = logline_format(&l, d->line, sizeof(d->line));
	/* one write per line: O_APPEND keeps concurrent readers' view whole */
	if (write(d->out, d->line, n) < 0)
		perror("logd: write");
	logsock_forward(&d->sock, d->buf, len, cred);
}

/* Reads every datagram queued now; returns without blocking. */
static void drain(struct logd *d)
{
	union {
		char buf[CMSG_SPACE(sizeof(struct ucred))];
		struct cmsghdr align;
	} control;

	for (;;) {
		struct iovec iov = { .iov_base = d->buf, .iov_len = MAX_DATAGRAM };
		struct msghdr msg = {
			.msg_iov = &iov, .msg_iovlen = 1,
			.msg_control = control.buf, .msg_controllen = sizeof(control.buf),
		};
		const struct ucred *cred = NULL;
		struct cmsghdr *cmsg;
		ssize_t n = recvmsg(d->sock.fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);

		if (n < 0) {
			if (errno == EINTR)
				continue;
			return;
		}
		for (cmsg = CMSG_FIRSTHDR(&msg); cmsg; cmsg = CMSG_NXTHDR(&msg, cmsg))
			if (cmsg->cmsg_level == SOL_SOCKET && cmsg->cmsg_type == SCM_CREDENTIALS)
				cred = (const struct ucred *) CMSG_DATA(cmsg);
		handle(d, (size_t) n, cred);
	}
}

/* SIGTERM and SIGINT stay blocked except inside ppoll, so a stop request
 * can never slip in between the check and the wait. */
static void run(struct logd *d)
{
	struct pollfd pfd = { .fd = d->sock.fd, .events = POLLIN };
	sigset_t wait_mask;

	sigprocmask(SIG_BLOCK, NULL, &wait_mask);
	sigdelset(&wait_mask, SIGTERM);
	sigdelset(&wait_mask, SIGINT);
	for (;;) {
		int n = ppoll(&pfd, 1, NULL, &wait_mask);

		if (n < 0 && errno == EINTR)
			break;
		if (n > 0)
			drain(d);
	}
	drain(d);	/* what was sent before the stop is kept */
}

static void on_stop(int sig)
{
	(void) sig;
}

/* Forks; the parent waits until the child reports its socket ready and
 * exits with the child's verdict. Returns the pipe to report on. */
static int background(void)
{
	int p[2];
	pid_t pid;
	char ok;

	if (pipe2(p, O_CLOEXEC) || (pid = fork()) < 0) {
		perror("logd: fork");
		exit(1);
	}
	if (pid > 0) {
		close(p[1]);
		exit(read(p[0], &ok, 1) == 1 ? 0 : 1);
	}
	close(p[0]);
	setsid();
	return p[1];
}

static void detach_stdio(void)
{
	int null = open("/dev/null", O_RDWR | O_CLOEXEC);

	if (null < 0)
		return;
	/* the parent's caller (a test runner) waits for these to close */
	dup2(null, STDIN_FILENO);
	dup2(null, STDOUT_FILENO);
	dup2(null, STDERR_FILENO);
	close(null);
}

int main(int argc, char **argv)
{
	const char *socket_path = "/dev/log", *file = NULL, *pidfile = NULL;
	struct sigaction sa = { .sa_handler = on_stop };
	int opt, clear = 0, daemonize = 0, stop = 0, ready = -1;
	struct logd *d;
	sigset_t mask;

	static const struct option long_options[] = {
		{ "help", no_argument, NULL, 'h' },
		{ NULL, 0, NULL, 0 },
	};

	while ((opt = getopt_long(argc, argv, "S:f:P:cdkh", long_options, NULL)) != -1) {
		switch (opt) {
		case 'h': fputs(usage, stdout); return 0;
		case 'S': socket_path = optarg; break;
		case 'f': file = optarg; break;
		case 'P': pidfile = optarg; break;
		case 'c': clear = 1; break;
		case 'd': daemonize = 1; break;
		case 'k': stop = 1; break;
		default: fputs(usage, stderr); return 2;
		}
	}
	if (optind != argc || (stop && !pidfile)) {
		fputs(usage, stderr);
		return 2;
	}
	if (stop) {
		if (pidfile_stop(pidfile, 10000)) {
			fprintf(stderr, "logd: could not stop the logd of %s\n", pidfile);
			return 1;
		}
		return 0;
	}
	/* a collector left over from an aborted run of the same pid file */
	if (pidfile && pidfile_running(pidfile))
		pidfile_stop(pidfile, 10000);

	if (!(d = calloc(1, sizeof(*d)))) {
		perror("logd");
		return 1;
	}
	d->out = STDOUT_FILENO;
	if (file && (d->out = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (clear ? O_TRUNC : 0), 0644)) < 0) {
		fprintf(stderr, "logd: cannot open %s: %s\n", file, strerror(errno));
		return 1;
	}

	sigemptyset(&mask);
	sigaddset(&mask, SIGTERM);
	sigaddset(&mask, SIGINT);
	sigprocmask(SIG_BLOCK, &mask, NULL);
	sigaction(SIGTERM, &sa, NULL);
	sigaction(SIGINT, &sa, NULL);
	signal(SIGPIPE, SIG_IGN);

	if (daemonize)
		ready = background();
	if (logsock_open(&d->sock, socket_path))
		return 1;
	if (pidfile && pidfile_write(pidfile, getpid())) {
		fprintf(stderr, "logd: cannot write %s\n", pidfile);
		logsock_close(&d->sock);
		return 1;
	}
	if (ready >= 0) {
		if (!file)
			d->out = open("/dev/null", O_WRONLY | O_CLOEXEC);
		detach_stdio();
		if (write(ready, "", 1) != 1)
			return 1;
		close(ready);
	}

	run(d);

	logsock_close(&d->sock);
	if (pidfile)
		unlink(pidfile);
	close(d->out);
	free(d);
	return 0;
}
