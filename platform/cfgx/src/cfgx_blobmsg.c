/*
 * Turns one blobmsg table into a cfgx section of type "blobmsg" with no id. Each well-formed named
 * scalar field becomes a single-text option, each array becomes a list option holding the texts of
 * its scalar elements, and any other field is skipped. Numbers are written as decimal text so the
 * section getters parse them the same way they parse UCI strings. A failed allocation drops the
 * half-built section and returns NULL.
 */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <libubox/blobmsg.h>

#include "cfgx_internal.h"

/* Shortest decimal text that reads back as the same double. */
static char *cfgx_double_text(double v)
{
	char buf[40];

	/* Tries 15, then 16, then 17 significant digits and stops at the first text that reads back
	   equal. For example, 0.1 stops at 15 as "0.1". NaN never compares equal, so it ends with the
	   17-digit text. */
	for (int prec = 15; prec <= 17; prec++) {
		snprintf(buf, sizeof(buf), "%.*g", prec, v);
		if (strtod(buf, NULL) == v)
			break;
	}
	return strdup(buf);
}

/* Text of a scalar element, NULL for containers (and on allocation failure). */
static char *cfgx_blob_text(struct blob_attr *a)
{
	/* 24 bytes hold the longest 64-bit text, INT64_MIN, which is 20 characters plus the NUL. */
	char buf[24];

	switch (blobmsg_type(a)) {
	case BLOBMSG_TYPE_STRING:
		return strdup(blobmsg_get_string(a));
	case BLOBMSG_TYPE_INT8:
		/* INT8 is printed unsigned, so a u8 of 1 becomes "1". */
		snprintf(buf, sizeof(buf), "%u", blobmsg_get_u8(a));
		break;
	case BLOBMSG_TYPE_INT16:
		/* The 16-bit value is reinterpreted as signed: (uint16_t)-3, stored as 65533, comes out as
		   "-3". */
		snprintf(buf, sizeof(buf), "%d", (int16_t)blobmsg_get_u16(a));
		break;
	case BLOBMSG_TYPE_INT32:
		snprintf(buf, sizeof(buf), "%" PRId32, (int32_t)blobmsg_get_u32(a));
		break;
	case BLOBMSG_TYPE_INT64:
		/* Read as signed, so a u64 holding INT64_MIN prints as "-9223372036854775808". */
		snprintf(buf, sizeof(buf), "%" PRId64, (int64_t)blobmsg_get_u64(a));
		break;
	case BLOBMSG_TYPE_DOUBLE:
		return cfgx_double_text(blobmsg_get_double(a));
	default:
		return NULL;
	}
	return strdup(buf);
}

static bool cfgx_blob_is_scalar(const struct blob_attr *a)
{
	switch (blobmsg_type(a)) {
	case BLOBMSG_TYPE_STRING:
	case BLOBMSG_TYPE_INT8:
	case BLOBMSG_TYPE_INT16:
	case BLOBMSG_TYPE_INT32:
	case BLOBMSG_TYPE_INT64:
	case BLOBMSG_TYPE_DOUBLE:
		return true;
	default:
		return false;
	}
}

static int cfgx_blob_list(struct cfgx_option *o, struct blob_attr *array)
{
	struct blob_attr *cur;
	size_t rem;

	o->is_list = true;
	blobmsg_for_each_attr(cur, array, rem) {
		/* Elements are checked as unnamed attributes within what is left of the array. Elements
		   that fail the check, and nested tables or arrays, are skipped and do not count as
		   failures. */
		if (!blobmsg_check_attr_len(cur, false, rem) || !cfgx_blob_is_scalar(cur))
			continue;
		/* A NULL text, meaning strdup failed, makes cfgx_option_add_item return -1, which drops
		   the whole section. */
		if (cfgx_option_add_item(o, cfgx_blob_text(cur)))
			return -1;
	}
	return 0;
}

static int cfgx_blob_field(struct cfgx_section *s, struct blob_attr *a)
{
	struct cfgx_option *o;
	bool array = blobmsg_type(a) == BLOBMSG_TYPE_ARRAY;

	if (!array && !cfgx_blob_is_scalar(a))
		return 0;
	/* cfgx_option_reset reuses an option that already has this name, so a repeated field replaces
	   the earlier one. */
	if (!(o = cfgx_option_reset(s, blobmsg_name(a))))
		return -1;
	/* An array with no scalar elements still becomes a list option, one with zero items. */
	return array ? cfgx_blob_list(o, a) : cfgx_option_set_text(o, cfgx_blob_text(a));
}

struct cfgx_section *cfgx_context_append_section_blobmsg(struct cfgx_context *ctx,
							 const struct blob_attr *msg)
{
	struct cfgx_section *s;
	struct blob_attr *cur;
	size_t rem;

	if (!ctx || !msg || !(s = cfgx_section_new(ctx, NULL, "blobmsg")))
		return NULL;
	blobmsg_for_each_attr(cur, msg, rem) {
		/* Malformed fields are skipped; the walk itself never leaves the message. */
		if (!blobmsg_check_attr_len(cur, true, rem))
			continue;
		if (cfgx_blob_field(s, cur)) {
			cfgx_section_drop_last(ctx);
			return NULL;
		}
	}
	return s;
}
