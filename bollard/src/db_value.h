/* The scalar of a stored object: its top-level "value" (numbers, and
 * booleans as 0 and 1) and its quality text ("quality", else the counter
 * reading's "BCR"), read straight from the stored JSON text without
 * building a tree - a history reads up to millions of them.
 */
#ifndef BOLLARD_DB_VALUE_H
#define BOLLARD_DB_VALUE_H

#include <stddef.h>

namespace bollard {

struct stored_value {
	double value;
	const char *quality;    /* into the text, not terminated */
	size_t quality_len;
	bool has_quality;
};

/* text: a NUL-terminated JSON object of len characters. False when it is
 * not an object or has no finite scalar "value". */
bool parse_stored_value(const char *text, size_t len, stored_value *out);

} // namespace bollard

#endif
