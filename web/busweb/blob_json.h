// Bus messages as JSON for the browser.
#pragma once

#include <json-c/json.h>

struct blob_attr;

namespace busweb {

// The members of a bus reply table as a new JSON object. Several arrays of
// one name (a DNP3 reply of several fragments has one "data" array per
// fragment) become one array, so no member is lost to duplicate keys;
// any other repeated name keeps its last value.
json_object *reply_to_json(blob_attr *msg);

// Adds the members of src to dst under the same rule.
void merge_members(json_object *dst, json_object *src);

} // namespace busweb
