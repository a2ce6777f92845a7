/* ubus: list objects, call methods and wait for objects from the shell. */
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <libubox/blobmsg_json.h>

#include "libubus.h"

/* Exit codes for a usage error (-2 as a process status) and no bus (-1). */
#define UBUS_CLI_USAGE		254
#define UBUS_CLI_NO_BUS		255

static struct {
	const char *socket;
	int timeout;		/* seconds */
	bool simple;
	bool verbose;
} opt = { .timeout = 30 };

static struct blob_buf b;

static const char *ubus_cli_type_name(struct blob_attr *attr)
{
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
	if (!opt.verbose) {
		printf("%s\n", obj->path);
		return;
	}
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

	if (argc > 1)
		return -UBUS_CLI_USAGE;
	if (argc == 1)
		path = argv[0];
	return ubus_lookup(ctx, path, ubus_cli_list_cb, NULL);
}

static void ubus_cli_call_data(struct ubus_request *req, int type, struct blob_attr *msg)
{
	static struct blob_buf out;
	struct blob_attr *cur;
	size_t rem;
	char *s;

	(void) req;
	(void) type;
	/* members go under a table head, whatever the id of the reply attribute */
	blobmsg_buf_init(&out);
	blob_for_each_attr(cur, msg, rem)
		blobmsg_add_blob(&out, cur);
	s = blobmsg_format_json_indent(out.head, true, opt.simple ? -1 : 0);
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

	if (argc < 2 || argc > 3)
		return -UBUS_CLI_USAGE;

	blob_buf_init(&b, 0);
	if (argc == 3 && !blobmsg_add_json_from_string(&b, argv[2]))
		return UBUS_STATUS_PARSE_ERROR;
	ret = ubus_lookup_id(ctx, argv[0], &id);
	if (ret)
		return ret;
	return ubus_invoke(ctx, id, argv[1], b.head, ubus_cli_call_data, NULL,
			   opt.timeout * 1000);
}

static int64_t ubus_cli_now_ms(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (int64_t) ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static int ubus_cli_wait_for(struct ubus_context *ctx, int argc, char **argv)
{
	int64_t deadline = ubus_cli_now_ms() + (int64_t) opt.timeout * 1000;
	int pause_ms = 5;

	if (argc < 1)
		return -UBUS_CLI_USAGE;

	/* the bus has no event for new objects here, so ask again with a growing pause */
	for (;;) {
		int64_t left;
		uint32_t id;
		int i;

		for (i = 0; i < argc; i++)
			if (ubus_lookup_id(ctx, argv[i], &id))
				break;
		if (i == argc)
			return 0;

		left = deadline - ubus_cli_now_ms();
		if (left <= 0)
			return UBUS_STATUS_TIMEOUT;
		poll(NULL, 0, left < pause_ms ? (int) left : pause_ms);
		if (pause_ms < 200)
			pause_ms *= 2;
	}
}

static const struct {
	const char *name;
	int (*cb)(struct ubus_context *ctx, int argc, char **argv);
} ubus_cli_commands[] = {
	{ "list", ubus_cli_list },
	{ "call", ubus_cli_call },
	{ "wait_for", ubus_cli_wait_for },
};

static int ubus_cli_usage(const char *prog)
{
	fprintf(stderr,
		"Usage: %s [<options>] <command> [arguments...]\n"
		"Options:\n"
		" -s <socket>:		Set the unix domain socket to connect to\n"
		" -t <timeout>:		Set the timeout (in seconds) for a command to complete\n"
		" -S:			Use simplified output (for scripts)\n"
		" -v:			More verbose output\n"
		"\n"
		"Commands:\n"
		" - list [<path>]			List objects\n"
		" - call <path> <method> [<message>]	Call an object method\n"
		" - wait_for <object> [<object>...]	Wait for multiple objects to appear on ubus\n"
		"\n", prog);
	return 1;
}

int main(int argc, char **argv)
{
	const char *prog = argv[0];
	struct ubus_context *ctx;
	size_t i;
	int ch, ret = -UBUS_CLI_USAGE;

	while ((ch = getopt(argc, argv, "+s:t:Sv")) != -1) {
		switch (ch) {
		case 's':
			opt.socket = optarg;
			break;
		case 't':
			opt.timeout = atoi(optarg);
			break;
		case 'S':
			opt.simple = true;
			break;
		case 'v':
			opt.verbose = true;
			break;
		default:
			return ubus_cli_usage(prog);
		}
	}
	argc -= optind;
	argv += optind;
	if (argc < 1)
		return ubus_cli_usage(prog);

	/* "list -v": options may also follow the command word */
	if (argc > 1 && !strcmp(argv[1], "-v")) {
		opt.verbose = true;
		memmove(&argv[1], &argv[2], (argc - 2) * sizeof(*argv));
		argc--;
	}

	ctx = ubus_connect(opt.socket);
	if (!ctx) {
		if (!opt.simple)
			fprintf(stderr, "Failed to connect to ubus\n");
		return UBUS_CLI_NO_BUS;
	}

	for (i = 0; i < ARRAY_SIZE(ubus_cli_commands); i++) {
		if (!strcmp(argv[0], ubus_cli_commands[i].name)) {
			ret = ubus_cli_commands[i].cb(ctx, argc - 1, argv + 1);
			break;
		}
	}

	if (ret == -UBUS_CLI_USAGE)
		ubus_cli_usage(prog);
	else if (ret && !opt.simple)
		fprintf(stderr, "Command failed: %s\n", ubus_strerror(ret));

	ubus_free(ctx);
	blob_buf_free(&b);
	return ret == -UBUS_CLI_USAGE ? UBUS_CLI_USAGE : ret;
}
