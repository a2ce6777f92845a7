/* ubus monitor: one line per message the daemon reads or writes. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <libubox/blobmsg_json.h>

#include "ubus_cli.h"

/* Message type names indexed by type number. Types without a name stay NULL, and both the lookup
   by index and the lookup by name skip them. */
static const char *const ubus_cli_type_names[__UBUS_MSG_LAST] = {
	[UBUS_MSG_HELLO] = "hello",
	[UBUS_MSG_STATUS] = "status",
	[UBUS_MSG_DATA] = "data",
	[UBUS_MSG_PING] = "ping",
	[UBUS_MSG_LOOKUP] = "lookup",
	[UBUS_MSG_INVOKE] = "invoke",
	[UBUS_MSG_ADD_OBJECT] = "add_object",
	[UBUS_MSG_REMOVE_OBJECT] = "remove_object",
	[UBUS_MSG_SUBSCRIBE] = "subscribe",
	[UBUS_MSG_UNSUBSCRIBE] = "unsubscribe",
	[UBUS_MSG_NOTIFY] = "notify",
};

/* Attributes of a reported message as shown, in id order; TARGET and SUBSCRIBERS are left out. */
static const char *const ubus_cli_attr_names[UBUS_ATTR_MAX] = {
	[UBUS_ATTR_STATUS] = "status",
	[UBUS_ATTR_OBJPATH] = "objpath",
	[UBUS_ATTR_OBJID] = "objid",
	[UBUS_ATTR_METHOD] = "method",
	[UBUS_ATTR_OBJTYPE] = "objtype",
	[UBUS_ATTR_SIGNATURE] = "signature",
	[UBUS_ATTR_DATA] = "data",
	[UBUS_ATTR_ACTIVE] = "active",
	[UBUS_ATTR_NO_REPLY] = "no_reply",
	[UBUS_ATTR_USER] = "user",
	[UBUS_ATTR_GROUP] = "group",
};

/* Expected raw blob type for each attribute id. It is used both to parse a reported message and to
   choose how each value is turned into JSON. */
static const struct blob_attr_info ubus_cli_attr_policy[UBUS_ATTR_MAX] = {
	[UBUS_ATTR_STATUS] = { .type = BLOB_ATTR_INT32 },
	[UBUS_ATTR_OBJPATH] = { .type = BLOB_ATTR_STRING },
	[UBUS_ATTR_OBJID] = { .type = BLOB_ATTR_INT32 },
	[UBUS_ATTR_METHOD] = { .type = BLOB_ATTR_STRING },
	[UBUS_ATTR_OBJTYPE] = { .type = BLOB_ATTR_INT32 },
	[UBUS_ATTR_SIGNATURE] = { .type = BLOB_ATTR_NESTED },
	[UBUS_ATTR_DATA] = { .type = BLOB_ATTR_NESTED },
	[UBUS_ATTR_ACTIVE] = { .type = BLOB_ATTR_INT8 },
	[UBUS_ATTR_NO_REPLY] = { .type = BLOB_ATTR_INT8 },
	[UBUS_ATTR_USER] = { .type = BLOB_ATTR_STRING },
	[UBUS_ATTR_GROUP] = { .type = BLOB_ATTR_STRING },
};

/* Layout of one monitor report: client id, peer id, direction, sequence, message type and the
   reported message itself as a nested blob. */
static const struct blob_attr_info ubus_cli_monitor_policy[UBUS_MONITOR_MAX] = {
	[UBUS_MONITOR_CLIENT] = { .type = BLOB_ATTR_INT32 },
	[UBUS_MONITOR_PEER] = { .type = BLOB_ATTR_INT32 },
	[UBUS_MONITOR_SEND] = { .type = BLOB_ATTR_INT8 },
	[UBUS_MONITOR_SEQ] = { .type = BLOB_ATTR_INT32 },
	[UBUS_MONITOR_TYPE] = { .type = BLOB_ATTR_INT32 },
	[UBUS_MONITOR_DATA] = { .type = BLOB_ATTR_NESTED },
};

/* Maps a name such as "invoke" back to its type number with a linear search over the names table.
   An unknown name gives -1. */
int ubus_cli_monitor_type(const char *name)
{
	int i;

	for (i = 0; i < __UBUS_MSG_LAST; i++)
		if (ubus_cli_type_names[i] && !strcmp(ubus_cli_type_names[i], name))
			return i;
	return -1;
}

/* Counts the attributes of a nested payload; false when one is not a named element. */
static bool ubus_cli_blobmsg_list(struct blob_attr *attr, int *count)
{
	struct blob_attr *cur = blob_data(attr);
	size_t rem = blob_len(attr);
	bool named = true;

	*count = 0;
	/* Each step checks the attribute's length against what remains before moving on. A short or
	   overlong length ends the walk with false, and *count then holds only the attributes seen so
	   far. */
	while (rem >= sizeof(struct blob_attr)) {
		size_t raw = blob_raw_len(cur);

		if (raw < sizeof(struct blob_attr) || raw > rem)
			return false;
		(*count)++;
		/* An element counts as named only if it has the extended header and passes
		   blobmsg_check_attr. A single failing element makes the whole payload print as unnamed. */
		if (!blob_is_extended(cur) || !blobmsg_check_attr(cur, true))
			named = false;
		/* The last attribute may lack its padding, so stopping here keeps rem from wrapping below
		   zero. */
		if (blob_pad_len(cur) >= rem)
			break;
		rem -= blob_pad_len(cur);
		cur = (struct blob_attr *) ((char *) cur + blob_pad_len(cur));
	}
	return named;
}

/* JSON of one attribute's value; free() it. */
static char *ubus_cli_attr_json(struct blob_attr *attr, int type)
{
	struct blob_buf vb = { 0 };
	char *s = NULL;
	int count;

	/* Each value is wrapped in a one-member blobmsg buffer with an empty name, so that
	   blobmsg_format_json_value renders just the value. */
	blobmsg_buf_init(&vb);
	switch (type) {
	case BLOB_ATTR_INT32:
		blobmsg_add_u32(&vb, "", blob_get_u32(attr));
		break;
	case BLOB_ATTR_INT8:
		blobmsg_add_u8(&vb, "", blob_get_u8(attr));
		break;
	case BLOB_ATTR_STRING:
		blobmsg_add_string(&vb, "", blob_get_string(attr));
		break;
	default:
		if (!ubus_cli_blobmsg_list(attr, &count)) {
			/* raw attributes have no names: each shows as nothing */
			s = malloc(count + 3);
			if (s) {
				s[0] = '{';
				memset(s + 1, ',', count ? count - 1 : 0);
				strcpy(s + (count ? count : 1), "}");
			}
			blob_buf_free(&vb);
			return s;
		}
		/* Named members are copied in as the body of a table, so the payload prints as a JSON
		   object. */
		blobmsg_add_field(&vb, BLOBMSG_TYPE_TABLE, "", blob_data(attr), blob_len(attr));
		break;
	}
	s = blobmsg_format_json_value(blob_data(vb.head));
	blob_buf_free(&vb);
	return s;
}

static void ubus_cli_print_data(struct blob_attr *data)
{
	struct blob_attr *tb[UBUS_ATTR_MAX];
	const char *sep = "";
	int i;

	/* Every read is bounded by the blob's own length. An attribute that fails its policy type
	   leaves its slot NULL and is not printed. */
	blob_parse_untrusted(data, blob_raw_len(data), tb, ubus_cli_attr_policy, UBUS_ATTR_MAX);
	putchar('{');
	for (i = 0; i < UBUS_ATTR_MAX; i++) {
		char *value;

		if (!tb[i] || !ubus_cli_attr_names[i])
			continue;
		value = ubus_cli_attr_json(tb[i], ubus_cli_attr_policy[i].type);
		/* A value that could not be formatted prints as null, so each report stays one object on
		   one line. */
		printf("%s\"%s\":%s", sep, ubus_cli_attr_names[i], value ? value : "null");
		free(value);
		sep = ",";
	}
	puts("}");
}

static void ubus_cli_monitor_cb(struct ubus_context *ctx, uint32_t seq, struct blob_attr *msg)
{
	struct blob_attr *tb[UBUS_MONITOR_MAX];
	char number[16];
	const char *name;
	uint32_t type;
	bool send;

	(void) ctx;
	(void) seq;
	blob_parse_untrusted(msg, blob_raw_len(msg), tb, ubus_cli_monitor_policy, UBUS_MONITOR_MAX);
	/* SEQ is the only optional field. A report lacking any other field is noted on stderr and
	   skipped. */
	if (!tb[UBUS_MONITOR_CLIENT] || !tb[UBUS_MONITOR_PEER] || !tb[UBUS_MONITOR_SEND] ||
	    !tb[UBUS_MONITOR_TYPE] || !tb[UBUS_MONITOR_DATA]) {
		fprintf(stderr, "Invalid monitor msg\n");
		return;
	}

	type = blob_get_u32(tb[UBUS_MONITOR_TYPE]);
	send = blob_get_u8(tb[UBUS_MONITOR_SEND]);
	/* The type filter is a 32-bit mask with bit n standing for type n, so a mask of 0x20 keeps
	   only type 5. While any mask is set, types of 32 or more cannot be shifted in and are always
	   skipped. */
	if (opt.monitor_types && (type >= 32 || !(opt.monitor_types & (1u << type))))
		return;
	/* A negative direction lets both directions through. Otherwise only reports whose SEND flag
	   equals it pass, where 1 means daemon to client. */
	if (opt.monitor_dir >= 0 && opt.monitor_dir != send)
		return;

	/* A type without a name prints as its decimal number, and 16 bytes hold any uint32_t in
	   decimal. */
	name = type < __UBUS_MSG_LAST ? ubus_cli_type_names[type] : NULL;
	if (!name) {
		snprintf(number, sizeof(number), "%u", type);
		name = number;
	}
	/* Each line has an arrow for direction, the client id and peer id as 8 hex digits each, and
	   the type name right-aligned in 14 columns. */
	printf("%s %08x #%08x %14s: ", send ? "->" : "<-", blob_get_u32(tb[UBUS_MONITOR_CLIENT]),
	       blob_get_u32(tb[UBUS_MONITOR_PEER]), name);
	ubus_cli_print_data(tb[UBUS_MONITOR_DATA]);
	/* nobody reads any more (a pipe closed): stop monitoring */
	if (fflush(stdout))
		uloop_end();
}

int ubus_cli_monitor(struct ubus_context *ctx, int argc, char **argv)
{
	int ret;

	(void) argv;
	/* The command takes no arguments of its own. */
	if (argc)
		return -UBUS_CLI_USAGE;
	/* Reports reach ubus_cli_monitor_cb from the event loop that ubus_cli_run drives. */
	ctx->monitor_cb = ubus_cli_monitor_cb;
	ret = ubus_monitor_start(ctx);
	if (ret)
		return ret;
	/* -t is a call time-out here, not a run time */
	opt.timeout_set = false;
	ubus_cli_run(ctx);
	/* Monitoring is stopped once the loop returns, for example after a failed stdout flush has
	   ended it. */
	ubus_monitor_stop(ctx);
	return 0;
}
