/*
 * Turns bus reply attributes into json-c objects, recursively. reply_to_json walks the top-level
 * attributes, value_to_json picks a conversion by blobmsg type, and table_to_json handles nested
 * tables. Every member passes through add_member, so arrays that share a name are joined rather
 * than replaced; merge_members applies the same rule when the objects of several replies are
 * combined.
 */
#include "blob_json.h"

extern "C" {
#include <libubox/blobmsg.h>
}

namespace busweb {

namespace {

json_object *value_to_json(blob_attr *attr);

// When obj already holds an array under name and value is an array too, each element of value is
// appended with its own reference, and then value is released; in any other case
// json_object_object_add replaces the earlier member. Example: {"data":[1,2]} plus data=[3] gives
// {"data":[1,2,3]}.
void add_member(json_object *obj, const char *name, json_object *value)
{
	json_object *old = nullptr;
	if (json_object_object_get_ex(obj, name, &old) && json_object_is_type(old, json_type_array) &&
	    json_object_is_type(value, json_type_array)) {
		for (size_t i = 0; i < json_object_array_length(value); i++)
			json_object_array_add(old, json_object_get(json_object_array_get_idx(value, i)));
		json_object_put(value);
		return;
	}
	json_object_object_add(obj, name, value);
}

json_object *table_to_json(blob_attr *attr)
{
	json_object *obj = json_object_new_object();
	blob_attr *cur;
	size_t rem;
	blobmsg_for_each_attr(cur, attr, rem)
		add_member(obj, blobmsg_name(cur), value_to_json(cur));
	return obj;
}

// Integer widths are cast to signed before widening, so a 32-bit 0xFFFFFFFF becomes -1 rather than
// 4294967295. A type not listed returns nullptr.
json_object *value_to_json(blob_attr *attr)
{
	switch (blobmsg_type(attr)) {
	case BLOBMSG_TYPE_TABLE:
		return table_to_json(attr);
	case BLOBMSG_TYPE_ARRAY: {
		json_object *arr = json_object_new_array();
		blob_attr *cur;
		size_t rem;
		blobmsg_for_each_attr(cur, attr, rem)
			json_object_array_add(arr, value_to_json(cur));
		return arr;
	}
	case BLOBMSG_TYPE_STRING:
		return json_object_new_string(blobmsg_get_string(attr));
	case BLOBMSG_TYPE_INT64:
		return json_object_new_int64(static_cast<int64_t>(blobmsg_get_u64(attr)));
	case BLOBMSG_TYPE_INT32:
		return json_object_new_int64(static_cast<int32_t>(blobmsg_get_u32(attr)));
	case BLOBMSG_TYPE_INT16:
		return json_object_new_int64(static_cast<int16_t>(blobmsg_get_u16(attr)));
	case BLOBMSG_TYPE_BOOL:
		return json_object_new_boolean(blobmsg_get_u8(attr) != 0);
	case BLOBMSG_TYPE_DOUBLE:
		return json_object_new_double(blobmsg_get_double(attr));
	default:
		return nullptr;
	}
}

} // namespace

json_object *reply_to_json(blob_attr *msg)
{
	json_object *obj = json_object_new_object();
	// A reply without a message still yields an empty object, so the caller can always add to it.
	if (!msg)
		return obj;
	blob_attr *cur;
	size_t rem;
	blob_for_each_attr(cur, msg, rem) {
		// Attributes that fail the blobmsg check, such as ones without a name, are skipped rather
		// than read.
		if (blobmsg_check_attr(cur, true))
			add_member(obj, blobmsg_name(cur), value_to_json(cur));
	}
	return obj;
}

void merge_members(json_object *dst, json_object *src)
{
	// The extra reference is needed because add_member either stores value or releases it, while
	// src keeps its own reference.
	json_object_object_foreach(src, key, val)
		add_member(dst, key, json_object_get(val));
}

} // namespace busweb
