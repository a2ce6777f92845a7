/*
 * Turns a bus reply into values of a registered tag. blob_to_tag checks every top-level attribute
 * first, then passes each element of each "data" array to entry_to_tag. entry_to_tag parses the
 * element's fields, maps its "index" to a tag position and requires its point type to map to the
 * tag's own value type. It then converts the value through blob_to_tag_value and integer_value.
 * Any entry that fails a step is logged and skipped without stopping the others.
 */
#include <cstdlib>
#include <cstring>

#include "ubox.h"

#include "debug.h"
#include "tag_reply.h"

namespace halyard {

namespace {

enum { ENTRY_INDEX, ENTRY_DATA_TYPE, ENTRY_TIME, ENTRY_FLAGS, ENTRY_VALUE, ENTRY_MAX };

// "value" is unspecified, so any type reaches blob_to_tag_value, which decides; blobmsg_parse
// leaves the slot null for a field whose type does not match its policy.
const struct blobmsg_policy entry_policy[ENTRY_MAX] = {
	{ "index", BLOBMSG_TYPE_INT32 },
	{ "data_type", BLOBMSG_TYPE_STRING },
	{ "time", BLOBMSG_TYPE_INT64 },
	{ "flags", BLOBMSG_TYPE_INT32 },
	{ "value", BLOBMSG_TYPE_UNSPEC },
};

// An integer of whatever width the sender chose; false for anything else.
bool integer_value(struct blob_attr *a, int64_t &out)
{
	// Each width is checked against the payload length, so a truncated attribute is refused rather
	// than read past its end.
	size_t len = blobmsg_data_len(a);

	switch (blobmsg_type(a)) {
	case BLOBMSG_TYPE_INT8:
		if (len < 1)
			return false;
		// INT8 is read unsigned, so 0xFF gives 255, while the wider cases sign-extend: an INT16 of
		// 0xFFFF gives -1.
		out = blobmsg_get_u8(a);
		return true;
	case BLOBMSG_TYPE_INT16:
		if (len < 2)
			return false;
		out = static_cast<int16_t>(blobmsg_get_u16(a));
		return true;
	case BLOBMSG_TYPE_INT32:
		if (len < 4)
			return false;
		out = static_cast<int32_t>(blobmsg_get_u32(a));
		return true;
	case BLOBMSG_TYPE_INT64:
		if (len < 8)
			return false;
		out = static_cast<int64_t>(blobmsg_get_u64(a));
		return true;
	default:
		return false;
	}
}

// A value of the tag's own type from one entry; false when the entry's
// value cannot be one.
bool blob_to_tag_value(mtr_data type, struct blob_attr *attr, tag_value &out)
{
	const char *func = "blob_to_tag_value";
	int64_t n = 0;

	out.raw = 0;
	switch (dnp3_tag_type(type)) {
	case TAG_TYPE_BOOL:
		if (!integer_value(attr, n))
			break;
		out.b = n != 0;
		return true;
	case TAG_TYPE_UINT8:
		if (!integer_value(attr, n))
			break;
		// Narrowing keeps the low bits: 258 becomes 2 and -1 becomes 255.
		out.u8 = static_cast<uint8_t>(n);
		return true;
	case TAG_TYPE_UINT32:
		if (!integer_value(attr, n))
			break;
		out.u32 = static_cast<uint32_t>(n);
		return true;
	case TAG_TYPE_DOUBLE:
		// A double travels as 64 bits that blobmsg_get_u64 returns in host order; memcpy
		// reinterprets them as the double.
		if (blobmsg_type(attr) == BLOBMSG_TYPE_DOUBLE && blobmsg_data_len(attr) >= 8) {
			uint64_t bits = blobmsg_get_u64(attr);
			memcpy(&out.f64, &bits, sizeof(bits));
			return true;
		}
		// Integers of any width are also accepted here and converted, so 3 becomes 3.0.
		if (!integer_value(attr, n))
			break;
		out.f64 = static_cast<double>(n);
		return true;
	case TAG_TYPE_UINT64:
		if (!integer_value(attr, n))
			break;
		out.u64 = static_cast<uint64_t>(n);
		return true;
	case TAG_TYPE_STRING: {
		size_t len = blobmsg_data_len(attr);
		const char *text = static_cast<const char *>(blobmsg_data(attr));
		// The payload's last byte must be the terminator, so strdup stays inside the attribute; an
		// empty payload is refused before text[len - 1] is read.
		if (blobmsg_type(attr) != BLOBMSG_TYPE_STRING || !len || text[len - 1]) {
			debug_trace(TRACE_ERROR, func, "%s -> Failed to get string value from blob");
			return false;
		}
		out.str = strdup(text);
		if (!out.str) {
			debug_trace(TRACE_ERROR, func, "%s -> Failed to allocate string value");
			return false;
		}
		return true;
	}
	default:
		debug_trace(TRACE_ERROR, func, "%s -> Unsupported data type: %d", type);
		return false;
	}
	// Reached by break from any integer case whose attribute is not an integer of a known width.
	debug_trace(TRACE_ERROR, func, "%s -> Value of type %d does not fit data type %s", blobmsg_type(attr),
		    mtr_data_to_str(type));
	return false;
}

void entry_to_tag(struct tag *tag, unsigned int first_index, struct blob_attr *entry, std::vector<bool> *set)
{
	const char *func = "blob_to_tag";
	struct blob_attr *tb[ENTRY_MAX];
	mtr_data type;
	tag_value value;

	if (blobmsg_type(entry) != BLOBMSG_TYPE_TABLE) {
		debug_trace(TRACE_WARNING, func, "%s -> Skipping non-table entry in data array");
		return;
	}
	// A nonzero return means failure; members absent from the entry leave their tb slot null,
	// which the next check relies on.
	if (blobmsg_parse(entry_policy, ENTRY_MAX, tb, blobmsg_data(entry), blobmsg_data_len(entry))) {
		debug_trace(TRACE_ERROR, func, "%s -> Failed to parse object entry");
		return;
	}
	if (!tb[ENTRY_INDEX] || !tb[ENTRY_DATA_TYPE] || !tb[ENTRY_VALUE]) {
		debug_trace(TRACE_ERROR, func, "%s -> Missing required fields (index, value, or data_type)");
		return;
	}
	unsigned int index = blobmsg_get_u32(tb[ENTRY_INDEX]);
	// Unsigned subtraction: with first_index 10, index 12 gives position 2, while index 5 wraps to
	// a huge value that the bound check rejects.
	size_t position = index - first_index;
	if (position >= tag->count) {
		debug_trace(TRACE_ERROR, func, "%s -> Index %u out of bounds (max: %zu)", index, tag->count);
		return;
	}
	if (parse_data_type(blobmsg_get_string(tb[ENTRY_DATA_TYPE]), &type)) {
		debug_trace(TRACE_ERROR, func, "%s -> Failed to parse data type");
		return;
	}
	// The value is made, stored and freed as the tag's own type only.
	if (dnp3_tag_type(type) != tag->type || !blob_to_tag_value(type, tb[ENTRY_VALUE], value)) {
		debug_trace(TRACE_ERROR, func, "%s -> Failed to create tag value from blob");
		return;
	}
	// A later entry with the same index overwrites an earlier one, even from another "data" array.
	int rc = tag_set_value_at(tag, position, value);
	if (rc)
		debug_trace(TRACE_ERROR, func, "%s -> Failed to set tag value at index %zu: %s", position,
			    tag_error_to_string(rc));
	else if (set)
		(*set)[position] = true;
	// Reached whether or not the store succeeded.
	tag_value_free(&value, tag->type);
}

} // namespace

// Several point types share one value type, so a bool tag accepts entries of all three binary
// kinds.
int dnp3_tag_type(mtr_data type)
{
	switch (type) {
	case MTR_BINARY:
	case MTR_BINARYOUTPUTSTATUS:
	case MTR_BINARYCOMMANDEVENT:
		return TAG_TYPE_BOOL;
	case MTR_DOUBLEBITBINARY:
		return TAG_TYPE_UINT8;
	case MTR_COUNTER:
	case MTR_FROZENCOUNTER:
		return TAG_TYPE_UINT32;
	case MTR_ANALOG:
	case MTR_ANALOGOUTPUTSTATUS:
	case MTR_ANALOGCOMMANDEVENT:
		return TAG_TYPE_DOUBLE;
	case MTR_DNPTIME:
		return TAG_TYPE_UINT64;
	case MTR_OCTETSTRING:
		return TAG_TYPE_STRING;
	default:
		return TAG_TYPE_NONE;
	}
}

int blob_to_tag(struct tag *tag, unsigned int first_index, struct blob_attr *reply, std::vector<bool> *set)
{
	struct blob_attr *cur;
	size_t rem;
	bool found = false;

	// Names are required here, and the whole reply is checked before anything is stored, so a
	// malformed message leaves the tag and set untouched.
	blob_for_each_attr(cur, reply, rem) {
		if (!blobmsg_check_attr(cur, true)) {
			debug_trace(TRACE_ERROR, __func__, "%s -> Failed to parse blob");
			return -1;
		}
	}
	// On the no-array -1 below, set has already been sized and is all false.
	if (set)
		set->assign(tag->count, false);
	// A response of several fragments has one "data" array per fragment.
	blob_for_each_attr(cur, reply, rem) {
		if (blobmsg_type(cur) != BLOBMSG_TYPE_ARRAY || strcmp(blobmsg_name(cur), "data"))
			continue;
		found = true;

		struct blob_attr *entry;
		size_t left;
		blobmsg_for_each_attr(entry, cur, left) {
			// Array elements are unnamed, hence false; an element failing the check is skipped
			// while the rest still apply.
			if (blobmsg_check_attr(entry, false))
				entry_to_tag(tag, first_index, entry, set);
		}
	}
	if (!found) {
		debug_trace(TRACE_ERROR, __func__, "%s -> No data array found");
		return -1;
	}
	return 0;
}

} // namespace halyard
