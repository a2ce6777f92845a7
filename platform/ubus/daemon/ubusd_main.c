/* ubusd: the message bus daemon. Runs in the foreground until SIGTERM/SIGINT. */
#include <errno.h>
#include <getopt.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>
#include <sys/stat.h>

#include "ubus_common.h"
#include "ubusd.h"

static void ubusd_usage(FILE *out, const char *prog)
{
	/* UBUS_UNIX_SOCKET is joined to the text around it at compile time, so it has to be a string
	   literal macro. */
	fprintf(out, "Usage: %s [-s <socket>]\n"
		"The socket defaults to $UBUS_SOCKET, else " UBUS_UNIX_SOCKET ".\n", prog);
}

/* Creates the socket's folder (one level) when it is missing, as for the default path. */
static void ubusd_make_dir(const char *path)
{
	/* dirname may modify its argument, so it works on a copy. If strdup fails, no folder is made
	   and any resulting problem shows up later when ubusd_listen fails. */
	char *copy = strdup(path);

	if (copy) {
		/* An existing folder is fine. A missing grandparent makes mkdir fail with ENOENT, which is
		   only logged as a warning; listening then fails on its own. */
		if (mkdir(dirname(copy), 0755) < 0 && errno != EEXIST)
			syslog(LOG_WARNING, "cannot create folder of %s: %s", path, strerror(errno));
		free(copy);
	}
}

int main(int argc, char **argv)
{
	static const struct option long_options[] = {
		{ "help", no_argument, NULL, 'h' },
		{ NULL, 0, NULL, 0 },
	};
	const char *path = getenv("UBUS_SOCKET");
	int ch;

	/* An unset or empty UBUS_SOCKET falls back to the built-in path. A later -s option overrides
	   both, because options are parsed after this. */
	if (!path || !*path)
		path = UBUS_UNIX_SOCKET;
	while ((ch = getopt_long(argc, argv, "s:h", long_options, NULL)) != -1) {
		switch (ch) {
		case 's':
			path = optarg;
			break;
		case 'h':
			ubusd_usage(stdout, argv[0]);
			return 0;
		default:
			ubusd_usage(stderr, argv[0]);
			return 1;
		}
	}
	/* Any argument left over after the options is a usage error. */
	if (optind < argc) {
		ubusd_usage(stderr, argv[0]);
		return 1;
	}

	/* LOG_PERROR copies every log message to stderr as well. */
	openlog("ubusd", LOG_PID | LOG_PERROR, LOG_DAEMON);
	if (uloop_init() < 0) {
		syslog(LOG_ERR, "cannot set up the event loop");
		return 1;
	}
	ubusd_make_dir(path);
	if (ubusd_listen(path) < 0) {
		uloop_done();
		return 1;
	}

	uloop_run();

	/* Teardown runs only after a successful listen. Clients and the socket are closed before the
	   protocol buffers are freed, and the socket file is unlinked so the next start can use the
	   same path. */
	ubusd_close();
	ubusd_proto_free();
	unlink(path);
	uloop_done();
	closelog();
	return 0;
}
