/*
 * Random bytes as one blob attribute: validate, parse with a policy, walk
 * and render as JSON. Every step must stay within the bytes given.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <libubox/blobmsg_json.h>

enum { F_NAME, F_COUNT, F_ANY, F_INT, F_LIST, F_TABLE, __F_MAX };

static const struct blobmsg_policy policy[__F_MAX] = {
	[F_NAME] = { "name", BLOBMSG_TYPE_STRING },
	[F_COUNT] = { "count", BLOBMSG_TYPE_INT32 },
	[F_ANY] = { "any", BLOBMSG_TYPE_UNSPEC },
	[F_INT] = { "int", BLOBMSG_CAST_INT64 },
	[F_LIST] = { "list", BLOBMSG_TYPE_ARRAY },
	[F_TABLE] = { "table", BLOBMSG_TYPE_TABLE },
};

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	struct blob_attr *tb[__F_MAX], *attr, *cur;
	volatile uint64_t sink = 0;
	size_t rem;
	char *json;

	/* exact-size copy: any overread is caught by the sanitizer */
	attr = malloc(size ? size : 1);
	if (!attr)
		return 0;
	memcpy(attr, data, size);

	blobmsg_parse(policy, __F_MAX, tb, attr, size);
	if (tb[F_NAME])
		sink += strlen(blobmsg_get_string(tb[F_NAME]));
	if (tb[F_COUNT])
		sink += blobmsg_get_u32(tb[F_COUNT]);
	if (tb[F_INT])
		sink += blobmsg_cast_u64(tb[F_INT]);
	if (tb[F_LIST])
		sink += blobmsg_check_array(tb[F_LIST], BLOBMSG_TYPE_UNSPEC);
	if (tb[F_TABLE] && blobmsg_check_array(tb[F_TABLE], BLOBMSG_TYPE_UNSPEC) >= 0) {
		struct blob_attr *inner[__F_MAX];

		blobmsg_parse_attr(policy, __F_MAX, inner, tb[F_TABLE]);
	}

	if (blobmsg_check_attr_len(attr, false, size)) {
		json = blobmsg_format_json(attr, true);
		free(json);
		json = blobmsg_format_json_indent(attr, false, 0);
		free(json);
		blobmsg_for_each_attr(cur, attr, rem)
			sink += blobmsg_type(cur);
	}

	free(attr);
	(void) sink;
	return 0;
}
