// Tag values from a DNP3 test reply: the entries of every "data" array.
#pragma once

#include <vector>

#include <tag.h>

#include "data_types.h"

struct blob_attr;

namespace halyard {

// Tag value type that holds points of this type; TAG_TYPE_NONE for none.
int dnp3_tag_type(mtr_data type);

// Sets the tag's values from the reply's entries; the entry with "index"
// first_index goes to position 0. Entries that do not fit are skipped.
// -1 when the reply holds no "data" array. With set given, set[i] tells
// whether position i got a value from the reply.
int blob_to_tag(struct tag *tag, unsigned int first_index, struct blob_attr *reply,
		std::vector<bool> *set = nullptr);

} // namespace halyard
