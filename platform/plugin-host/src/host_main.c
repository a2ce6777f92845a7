/*
 * plugin-host: loads the RPC plug-ins of a folder and serves their bus
 * objects on one event-loop thread until SIGTERM or SIGINT.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>
#include <libubox/uloop.h>

#include "host.h"

static int host_status;
static int sig_pipe[2] = { -1, -1 };
static struct uloop_fd sig_fd;

/* Signals only write a byte; the loop does the rest, so no wake-up is lost. */
static void host_signal(int signo)
{
	int saved = errno;
	char c = (char) signo;

	if (write(sig_pipe[1], &c, 1) < 0) {
		/* pipe full: a stop is already on its way */
	}
	errno = saved;
}

static void host_signal_cb(struct uloop_fd *u, unsigned int events)
{
	bool stop = false;
	char c;

	(void) events;
	while (read(u->fd, &c, 1) > 0)
		stop = true;
	if (stop)
		uloop_end();
}

static void host_connection_lost(struct ubus_context *ctx)
{
	(void) ctx;
	syslog(LOG_ERR, "connection to the bus lost");
	host_status = 1;
	uloop_end();
}

static int host_setup_signals(void)
{
	struct sigaction sa;

	if (pipe2(sig_pipe, O_CLOEXEC | O_NONBLOCK) < 0)
		return -1;
	memset(&sa, 0, sizeof(sa));
	sa.sa_handler = host_signal;
	sigemptyset(&sa.sa_mask);
	/* installed before uloop_init, which then leaves these two alone */
	sigaction(SIGTERM, &sa, NULL);
	sigaction(SIGINT, &sa, NULL);
	sig_fd.fd = sig_pipe[0];
	sig_fd.cb = host_signal_cb;
	return 0;
}

static int host_usage(FILE *out, const char *prog)
{
	fprintf(out, "Usage: %s [-s <socket>] -d <plug-in folder>\n"
		"Loads every *.so of the folder that exports an rpc_plugin descriptor and\n"
		"publishes its object on the bus (socket: -s, else $UBUS_SOCKET, else the\n"
		"default). Runs until SIGTERM or SIGINT.\n", prog);
	return out == stdout ? 0 : 1;
}

int main(int argc, char **argv)
{
	static const struct option long_options[] = {
		{ "help", no_argument, NULL, 'h' },
		{ NULL, 0, NULL, 0 },
	};
	const char *socket = NULL, *dir = NULL;
	struct ubus_context *ctx;
	int ch;

	while ((ch = getopt_long(argc, argv, "s:d:h", long_options, NULL)) != -1) {
		switch (ch) {
		case 'h':
			return host_usage(stdout, argv[0]);
		case 's':
			socket = optarg;
			break;
		case 'd':
			dir = optarg;
			break;
		default:
			return host_usage(stderr, argv[0]);
		}
	}
	if (!dir || optind < argc)
		return host_usage(stderr, argv[0]);

	openlog("plugin-host", LOG_PID | LOG_PERROR, LOG_DAEMON);
	if (host_setup_signals() < 0 || uloop_init() < 0) {
		syslog(LOG_ERR, "cannot set up the event loop");
		return 1;
	}
	uloop_fd_add(&sig_fd, ULOOP_READ);

	ctx = ubus_connect(socket);
	if (!ctx) {
		syslog(LOG_ERR, "cannot connect to the bus");
		uloop_done();
		return 1;
	}
	ctx->connection_lost = host_connection_lost;
	ubus_add_uloop(ctx);

	/*
	 * One run, as a device's host does: a plug-in that runs the loop
	 * inside a handler must leave uloop_cancelled as it found it, or
	 * set when a stop request came meanwhile.
	 */
	if (host_load_plugins(ctx, dir) < 0)
		host_status = 1;
	else
		uloop_run();

	ubus_free(ctx);
	uloop_fd_delete(&sig_fd);
	close(sig_pipe[0]);
	close(sig_pipe[1]);
	uloop_done();
	syslog(LOG_INFO, "stopped");
	closelog();
	return host_status;
}
