/*
 * Holds the storage width of each value type and writes single values into a tag's slots, copying
 * strings so that each tag owns its texts.
 */
#include <stdlib.h>
#include <string.h>

#include "tag_internal.h"

/* A width of 0 marks a type without storage, which the other functions treat as unsupported. */
static const unsigned char tag_type_sizes[__TAG_TYPE_MAX] = {
	[TAG_TYPE_NONE] = 0,
	[TAG_TYPE_BOOL] = 1,
	[TAG_TYPE_INT8] = 1,
	[TAG_TYPE_UINT8] = 1,
	[TAG_TYPE_INT16] = 2,
	[TAG_TYPE_UINT16] = 2,
	[TAG_TYPE_INT32] = 4,
	[TAG_TYPE_UINT32] = 4,
	[TAG_TYPE_INT64] = 8,
	[TAG_TYPE_UINT64] = 8,
	[TAG_TYPE_FLOAT] = 4,
	[TAG_TYPE_DOUBLE] = 8,
	[TAG_TYPE_STRING] = sizeof(char *),
};

size_t tag_type_size(int type)
{
	if (type < 0 || type >= __TAG_TYPE_MAX)
		return 0;
	return tag_type_sizes[type];
}

int tag_set_value_at(struct tag *tag, size_t position, tag_value value)
{
	tag_value slot = { .raw = 0 };
	size_t size;

	if (!tag)
		return TAG_ERR_INVALID;
	if (position >= tag->count)
		return TAG_ERR_RANGE;
	size = tag_type_size(tag->type);
	if (!size)
		return TAG_ERR_TYPE;

	switch (tag->type) {
	case TAG_TYPE_STRING:
		/* The new copy is made before the old one is freed, so a failure leaves the old value in
		   place and storing a slot's own string works. */
		if (value.str && !(slot.str = strdup(value.str)))
			return TAG_ERR_NOMEM;
		free(tag->values[position].str);
		break;
	case TAG_TYPE_BOOL:
		slot.b = value.b != 0;
		break;
	default:
		/* Only the type's own bytes: the rest of the slot stays zero. */
		memcpy(&slot, &value, size);
		break;
	}
	tag->values[position] = slot;
	return TAG_OK;
}

void tag_value_free(tag_value *value, int type)
{
	if (!value || type != TAG_TYPE_STRING)
		return;
	free(value->str);
	/* Reset so that a repeated free does nothing. */
	value->str = NULL;
}
