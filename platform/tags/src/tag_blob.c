/*
 * Writes the tag registry and tag values into blobmsg buffers. tag_manager_to_blob emits a "tags"
 * array holding one metadata table per tag, in registration order. tag_values_to_blob emits a
 * tag's id, type and start index, plus a "values" array for a clipped range of its values. Both
 * need a buffer already set up by blobmsg_buf_init, and both return TAG_ERR_BLOB as soon as any
 * blobmsg add or open fails.
 */
#include <libubox/blobmsg.h>

#include "tag_internal.h"

/* Array elements carry no name; the blob type follows the tag type, with the narrow integer types
   widened to 32 bits. */
static int tag_blob_put_value(struct blob_buf *buf, int type, const tag_value *v)
{
	switch (type) {
	case TAG_TYPE_BOOL:
		return blobmsg_add_u8(buf, NULL, v->b != 0);
	case TAG_TYPE_INT8:
		/* Casting through int32_t sign-extends, so an INT8 of -128 goes out as 0xffffff80 and
		   reads back as -128. */
		return blobmsg_add_u32(buf, NULL, (uint32_t)(int32_t)v->i8);
	case TAG_TYPE_UINT8:
		return blobmsg_add_u32(buf, NULL, v->u8);
	case TAG_TYPE_INT16:
		return blobmsg_add_u32(buf, NULL, (uint32_t)(int32_t)v->i16);
	case TAG_TYPE_UINT16:
		return blobmsg_add_u32(buf, NULL, v->u16);
	case TAG_TYPE_INT32:
		return blobmsg_add_u32(buf, NULL, (uint32_t)v->i32);
	case TAG_TYPE_UINT32:
		/* UINT32 uses a 64-bit field, since a value above INT32_MAX, such as 4294967295, would
		   read back negative from a 32-bit one. */
		return blobmsg_add_u64(buf, NULL, v->u32);
	case TAG_TYPE_INT64:
	case TAG_TYPE_UINT64:
		/* UINT64 shares the INT64 bits, so a value above INT64_MAX reads back negative. */
		return blobmsg_add_u64(buf, NULL, v->u64);
	case TAG_TYPE_FLOAT:
		return blobmsg_add_double(buf, NULL, v->f32);
	case TAG_TYPE_DOUBLE:
		return blobmsg_add_double(buf, NULL, v->f64);
	case TAG_TYPE_STRING:
		/* A string slot never set holds NULL and goes out as an empty string. */
		return blobmsg_add_string(buf, NULL, v->str ? v->str : "");
	default:
		return -1;
	}
}

static int tag_blob_put_text(struct blob_buf *buf, const char *name, const char *text)
{
	/* An absent text is simply left out, and 0 keeps the caller's chain of adds going. */
	return text ? blobmsg_add_string(buf, name, text) : 0;
}

static int tag_blob_put_tag(struct blob_buf *buf, const struct tag *tag)
{
	void *t = blobmsg_open_table(buf, NULL);

	if (!t || blobmsg_add_string(buf, "id", tag->id) ||
	    blobmsg_add_string(buf, "name", tag->name) ||
	    tag_blob_put_text(buf, "description", tag->description) ||
	    tag_blob_put_text(buf, "source", tag->source) ||
	    blobmsg_add_u32(buf, "type", (uint32_t)tag->type) ||
	    blobmsg_add_u32(buf, "count", (uint32_t)tag->count) ||
	    blobmsg_add_u32(buf, "flags", tag->flags))
		return TAG_ERR_BLOB;
	blobmsg_close_table(buf, t);
	return TAG_OK;
}

int tag_manager_to_blob(struct tag_manager *manager, struct blob_buf *buf)
{
	void *arr;

	/* A buffer whose head is NULL was never initialised. */
	if (!manager || !buf || !buf->head)
		return TAG_ERR_INVALID;
	if (!(arr = blobmsg_open_array(buf, "tags")))
		return TAG_ERR_BLOB;
	for (size_t i = 0; i < manager->count; i++)
		if (tag_blob_put_tag(buf, manager->tags[i]))
			return TAG_ERR_BLOB;
	blobmsg_close_array(buf, arr);
	return TAG_OK;
}

int tag_values_to_blob(struct tag *tag, size_t index, size_t count, struct blob_buf *buf)
{
	void *arr;

	if (!tag || !buf || !buf->head)
		return TAG_ERR_INVALID;
	if (!tag_type_size(tag->type))
		return TAG_ERR_TYPE;
	/* Index may equal count only for a tag with no values, so an empty tag answers at index 0; for
	   a tag of count 3, index 3 is refused. */
	if (index > tag->count || (index == tag->count && tag->count))
		return TAG_ERR_RANGE;
	/* Count is clipped to what remains: index 1 with count 100 on three values sends two. */
	if (count > tag->count - index)
		count = tag->count - index;

	if (blobmsg_add_string(buf, "id", tag->id) ||
	    blobmsg_add_u32(buf, "type", (uint32_t)tag->type) ||
	    blobmsg_add_u32(buf, "index", (uint32_t)index) ||
	    !(arr = blobmsg_open_array(buf, "values")))
		return TAG_ERR_BLOB;
	for (size_t i = index; i < index + count; i++)
		if (tag_blob_put_value(buf, tag->type, &tag->values[i]))
			return TAG_ERR_BLOB;
	blobmsg_close_array(buf, arr);
	return TAG_OK;
}
