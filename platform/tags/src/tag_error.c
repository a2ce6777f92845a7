/*
 * Maps the library's non-positive result codes to fixed texts by indexing the table with the
 * negated code.
 */
#include <tag.h>

static const char *const tag_error_texts[] = {
	[-TAG_OK] = "Success",
	[-TAG_ERR_INVALID] = "Invalid argument",
	[-TAG_ERR_NOMEM] = "Out of memory",
	[-TAG_ERR_EXISTS] = "Tag already registered",
	[-TAG_ERR_NOT_FOUND] = "Tag not found",
	[-TAG_ERR_RANGE] = "Value position out of range",
	[-TAG_ERR_TYPE] = "Unsupported value type",
	[-TAG_ERR_BLOB] = "Blob buffer full",
};

const char *tag_error_to_string(int code)
{
	/* Positive codes, and codes past the table's last entry, get the fallback text. */
	if (code > 0 || code <= -(int)(sizeof(tag_error_texts) / sizeof(tag_error_texts[0])))
		return "Unknown error";
	return tag_error_texts[-code];
}
