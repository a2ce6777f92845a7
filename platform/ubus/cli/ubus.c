/* ubus: the bus from the shell: objects, calls, events, subscriptions, monitoring. */
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <libubox/blobmsg_json.h>

#include "ubus_cli.h"

/* Defaults are a 30 s timeout and monitoring in both directions. Option parsing in main overwrites
   these fields. */
struct ubus_cli_opts opt = { .timeout = 30, .monitor_dir = -1 };

/* Holds the arguments for call. main frees it once the command returns. */
static struct blob_buf b;

/* Format hook for list -v. A non-int32 attribute gives NULL, so the formatter prints it as usual. */
static const char *ubus_cli_type_name(struct blob_attr *attr)
{
	/* Indexed by blobmsg type. The names carry their own quotes because the returned text goes
	   into the JSON as it stands. A code with no entry, past the end or at an unset slot, gives
	   "(unknown)". */
	static const char *const names[] = {
		[BLOBMSG_TYPE_STRING] = "\"String\"",
		[BLOBMSG_TYPE_INT32] = "\"Integer\"",
		[BLOBMSG_TYPE_INT8] = "\"Boolean\"",
		[BLOBMSG_TYPE_ARRAY] = "\"Array\"",
		[BLOBMSG_TYPE_TABLE] = "\"Table\"",
	};
	uint32_t type;

	/* the method's own table is printed as usual; its entries are type codes */
	if (blobmsg_type(attr) != BLOBMSG_TYPE_INT32)
		return NULL;
	type = blobmsg_get_u32(attr);
	if (type < ARRAY_SIZE(names) && names[type])
		return names[type];
	return "\"(unknown)\"";
}

static const char *ubus_cli_format_cb(void *priv, struct blob_attr *attr)
{
	(void) priv;
	return ubus_cli_type_name(attr);
}

static void ubus_cli_list_cb(struct ubus_context *ctx, struct ubus_object_data *obj, void *priv)
{
	struct blob_attr *cur;
	size_t rem;

	(void) ctx;
	(void) priv;
	/* Without -v, only the path is printed, one per line. */
	if (!opt.verbose) {
		printf("%s\n", obj->path);
		return;
	}
	/* The id prints as eight hex digits. Each signature entry below is one method, printed as
	   compact JSON. */
	printf("'%s' @%08x\n", obj->path, obj->id);
	if (!obj->signature)
		return;
	blob_for_each_attr(cur, obj->signature, rem) {
		char *s = blobmsg_format_json_with_cb(cur, false, ubus_cli_format_cb, NULL, -1);

		if (s) {
			printf("\t%s\n", s);
			free(s);
		}
	}
}

static int ubus_cli_list(struct ubus_context *ctx, int argc, char **argv)
{
	const char *path = NULL;

	/* Takes at most one path. Without one, path stays NULL and every object is listed. */
	if (argc > 1)
		return -UBUS_CLI_USAGE;
	if (argc == 1)
		path = argv[0];
	return ubus_lookup(ctx, path, ubus_cli_list_cb, NULL);
}

char *ubus_cli_json(struct blob_attr *msg, int indent)
{
	/* Reused on each call. The returned string is a separate allocation, so the caller frees that
	   string, not this buffer. */
	static struct blob_buf out;
	struct blob_attr *cur;
	size_t rem;

	/* members go under a table head, whatever the id of the reply attribute */
	blobmsg_buf_init(&out);
	blob_for_each_attr(cur, msg, rem)
		blobmsg_add_blob(&out, cur);
	return blobmsg_format_json_indent(out.head, true, indent);
}

static void ubus_cli_run_out(struct uloop_timeout *t)
{
	(void) t;
	uloop_end();
}

void ubus_cli_run(struct ubus_context *ctx)
{
	/* The timer lives on the stack, so it is cancelled before returning; otherwise the loop would
	   keep a pointer to it. */
	struct uloop_timeout timer = { .cb = ubus_cli_run_out };

	ubus_add_uloop(ctx);
	/* Without -t, or with -t 0 or less, only a signal or a lost connection ends the loop. */
	if (opt.timeout_set && opt.timeout > 0)
		uloop_timeout_set(&timer, opt.timeout * 1000);
	uloop_run();
	uloop_timeout_cancel(&timer);
}

static void ubus_cli_call_data(struct ubus_request *req, int type, struct blob_attr *msg)
{
	char *s;

	(void) req;
	(void) type;
	/* -S gives one-line JSON; otherwise the output is indented. */
	s = ubus_cli_json(msg, opt.simple ? -1 : 0);
	if (s) {
		/* each reply is complete when printed, also for a reader on a pipe */
		printf("%s\n", s);
		fflush(stdout);
		free(s);
	}
}

static int ubus_cli_call(struct ubus_context *ctx, int argc, char **argv)
{
	uint32_t id;
	int ret;

	/* Takes a path and a method, plus an optional JSON message. A bad message gives a positive
	   status, which main reports. */
	if (argc < 2 || argc > 3)
		return -UBUS_CLI_USAGE;

	blob_buf_init(&b, 0);
	if (argc == 3 && !blobmsg_add_json_from_string(&b, argv[2]))
		return UBUS_STATUS_PARSE_ERROR;
	ret = ubus_lookup_id(ctx, argv[0], &id);
	if (ret)
		return ret;
	/* -t is in seconds, so the default 30 becomes 30000 ms. */
	return ubus_invoke(ctx, id, argv[1], b.head, ubus_cli_call_data, NULL,
			   opt.timeout * 1000);
}

/* main compares each name exactly. The first match runs with the arguments that follow the command
   word. */
static const struct {
	const char *name;
	int (*cb)(struct ubus_context *ctx, int argc, char **argv);
} ubus_cli_commands[] = {
	{ "list", ubus_cli_list },
	{ "call", ubus_cli_call },
	{ "listen", ubus_cli_listen },
	{ "send", ubus_cli_send },
	{ "subscribe", ubus_cli_subscribe },
	{ "monitor", ubus_cli_monitor },
	{ "wait_for", ubus_cli_wait_for },
};

static int ubus_cli_usage(FILE *out, const char *prog)
{
	fprintf(out,
		"Usage: %s [<options>] <command> [arguments...]\n"
		"Options:\n"
		" -s <socket>:		Set the unix domain socket to connect to\n"
		" -t <timeout>:		Set the timeout (in seconds) for a command to complete\n"
		" -S:			Use simplified output (for scripts)\n"
		" -v:			More verbose output\n"
		" -m <type>:		(for monitor): include a specific message type\n"
		"			(can be used more than once)\n"
		" -M <r|t>		(for monitor): only capture received or transmitted traffic\n"
		" -h, --help:		Show this help\n"
		"\n"
		"Commands:\n"
		" - list [<path>]			List objects\n"
		" - call <path> <method> [<message>]	Call an object method\n"
		" - subscribe <path> [<path>...]	Subscribe to object(s) notifications\n"
		" - listen [<path>...]			Listen for events\n"
		" - send <type> [<message>]		Send an event\n"
		" - wait_for <object> [<object>...]	Wait for multiple objects to appear on ubus\n"
		" - monitor				Monitor ubus traffic\n"
		"\n", prog);
	/* Returning 1 lets main return the usage call directly as its status. */
	return 1;
}

int main(int argc, char **argv)
{
	static const struct option long_options[] = {
		{ "help", no_argument, NULL, 'h' },
		{ NULL, 0, NULL, 0 },
	};
	const char *prog = argv[0];
	struct ubus_context *ctx;
	size_t i;
	int ch, type, ret = -UBUS_CLI_USAGE;

	/* options may also follow the command word ("list -v", "monitor -m invoke") */
	while ((ch = getopt_long(argc, argv, "s:t:Svm:M:h", long_options, NULL)) != -1) {
		switch (ch) {
		case 'h':
			ubus_cli_usage(stdout, prog);
			return 0;
		case 's':
			opt.socket = optarg;
			break;
		case 't':
			/* atoi gives 0 for a non-number, which ubus_cli_run treats as no limit. */
			opt.timeout = atoi(optarg);
			opt.timeout_set = true;
			break;
		case 'm':
			/* Each named type sets one bit, so several -m options add up. An unknown name ends
			   with usage. */
			type = ubus_cli_monitor_type(optarg);
			if (type < 0)
				return ubus_cli_usage(stderr, prog);
			opt.monitor_types |= 1u << type;
			break;
		case 'M':
			if (!strcmp(optarg, "r"))
				opt.monitor_dir = 0;
			else if (!strcmp(optarg, "t"))
				opt.monitor_dir = 1;
			else
				return ubus_cli_usage(stderr, prog);
			break;
		case 'S':
			opt.simple = true;
			break;
		case 'v':
			opt.verbose = true;
			break;
		default:
			return ubus_cli_usage(stderr, prog);
		}
	}
	argc -= optind;
	argv += optind;
	if (argc < 1)
		return ubus_cli_usage(stderr, prog);

	ctx = ubus_connect(opt.socket);
	if (!ctx) {
		if (!opt.simple)
			fprintf(stderr, "Failed to connect to ubus\n");
		return UBUS_CLI_FAILED;
	}

	/* An unknown command leaves ret at -UBUS_CLI_USAGE, so usage is printed below. */
	for (i = 0; i < ARRAY_SIZE(ubus_cli_commands); i++) {
		if (!strcmp(argv[0], ubus_cli_commands[i].name)) {
			ret = ubus_cli_commands[i].cb(ctx, argc - 1, argv + 1);
			break;
		}
	}

	if (ret == -UBUS_CLI_USAGE)
		ubus_cli_usage(stderr, prog);
	else if (ret > 0 && !opt.simple)
		fprintf(stderr, "Command failed: %s\n", ubus_strerror(ret));

	ubus_free(ctx);
	blob_buf_free(&b);
	/* Last cleanup before the status is formed. -1 & 0xff gives 255, UBUS_CLI_FAILED, while
	   -UBUS_CLI_USAGE maps to 254. */
	ubus_cli_events_free();
	/* negative results are already reported; as a process status they wrap to 8 bits */
	return ret == -UBUS_CLI_USAGE ? UBUS_CLI_USAGE : ret & 0xff;
}
