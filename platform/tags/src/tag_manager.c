/*
 * Keeps the tag registry as two structures: an array in registration order and an open-addressed
 * hash index from id to array position. tag_manager_reserve grows both before each insert.
 * tag_register validates a description, deep-copies its texts and private record into a new tag,
 * and records it in the array and the index. Lookups go through the index, and tag_manager_cleanup
 * frees each tag with tag_free before freeing the tables.
 */
#include <stdlib.h>
#include <string.h>

#include "tag_internal.h"

static size_t tag_id_hash(const char *id)
{
	/* The djb2 string hash: start at 5381, multiply by 33 and add each byte. */
	size_t h = 5381;

	while (*id)
		h = h * 33 + (unsigned char)*id++;
	return h;
}

/* Slot of `id` in the index: its entry, or the empty slot where it would go. */
static size_t *tag_index_slot(const struct tag_manager *m, const char *id)
{
	size_t mask = m->index_size - 1;
	size_t i = tag_id_hash(id) & mask;

	/* Linear probing compares the ids of stored tags through the array; it always ends, because
	   the index is kept at most half full. */
	while (m->index[i] && strcmp(m->tags[m->index[i] - 1]->id, id))
		i = (i + 1) & mask;
	return &m->index[i];
}

static int tag_index_grow(struct tag_manager *m)
{
	/* Doubles the index, starting at 16 slots, and rehashes every entry into the new table; if
	   calloc fails, the old index stays in place. */
	size_t size = m->index_size ? m->index_size * 2 : 16;
	size_t *old = m->index;
	size_t old_size = m->index_size;

	if (!(m->index = calloc(size, sizeof(*m->index)))) {
		m->index = old;
		return TAG_ERR_NOMEM;
	}
	/* Must be set before the rehash loop, since tag_index_slot masks with index_size. */
	m->index_size = size;
	for (size_t i = 0; i < old_size; i++)
		if (old[i])
			*tag_index_slot(m, m->tags[old[i] - 1]->id) = old[i];
	free(old);
	return TAG_OK;
}

static int tag_manager_reserve(struct tag_manager *m)
{
	if (m->count == m->cap) {
		/* Doubles the array, starting at 16 pointers. */
		size_t cap = m->cap ? m->cap * 2 : 16;
		struct tag **tags = realloc(m->tags, cap * sizeof(*tags));

		if (!tags)
			return TAG_ERR_NOMEM;
		m->tags = tags;
		m->cap = cap;
	}
	/* Keeps count below half of index_size: the first registration grows 0 to 16 slots, and the
	   ninth sees (8+1)*2 = 18 > 16 and grows to 32. */
	if ((m->count + 1) * 2 > m->index_size)
		return tag_index_grow(m);
	return TAG_OK;
}

struct tag_manager *tag_manager_init(void)
{
	/* A zeroed manager is empty and has no tables yet; the first registration allocates them. */
	return calloc(1, sizeof(struct tag_manager));
}

void tag_free(struct tag *tag)
{
	if (!tag)
		return;
	/* Each string value is a separate copy owned by the tag. */
	if (tag->type == TAG_TYPE_STRING)
		for (size_t i = 0; i < tag->count; i++)
			free(tag->values[i].str);
	/* priv_free releases what the record points to; the record itself is freed next. */
	if (tag->priv && tag->priv_free)
		tag->priv_free(tag->priv);
	free(tag->priv);
	free(tag->values);
	free(tag->name);
	free(tag->id);
	free(tag->description);
	free(tag->source);
	free(tag);
}

void tag_manager_cleanup(struct tag_manager *manager)
{
	if (!manager)
		return;
	for (size_t i = 0; i < manager->count; i++)
		tag_free(manager->tags[i]);
	free(manager->tags);
	free(manager->index);
	free(manager);
}

static int tag_desc_check(const struct tag_description *d)
{
	/* A priv_size without a record to copy is refused; a type_size of 0 means the caller did not
	   state one, so it is not checked. */
	if (!d->id || !d->name || (d->priv_size && !d->priv))
		return TAG_ERR_INVALID;
	if (d->type < 0 || d->type >= __TAG_TYPE_MAX)
		return TAG_ERR_TYPE;
	if (d->type_size && d->type_size != tag_type_size(d->type))
		return TAG_ERR_TYPE;
	if (d->count > TAG_MAX_VALUES)
		return TAG_ERR_RANGE;
	return TAG_OK;
}

static int tag_strdup(char **dst, const char *src)
{
	/* A NULL source leaves the field NULL in the zeroed tag and counts as success. */
	return !src || (*dst = strdup(src)) ? TAG_OK : TAG_ERR_NOMEM;
}

static struct tag *tag_new(const struct tag_description *d)
{
	struct tag *tag = calloc(1, sizeof(*tag));

	if (!tag)
		return NULL;
	tag->type = d->type;
	tag->count = d->count;
	tag->type_size = tag_type_size(d->type);
	tag->flags = d->flags;
	tag->read_cb = d->read_cb;
	tag->write_cb = d->write_cb;
	if (tag_strdup(&tag->name, d->name) || tag_strdup(&tag->id, d->id) ||
	    tag_strdup(&tag->description, d->description) ||
	    tag_strdup(&tag->source, d->source))
		goto fail;
	if (d->count && !(tag->values = calloc(d->count, sizeof(*tag->values))))
		goto fail;
	if (d->priv_size) {
		if (!(tag->priv = malloc(d->priv_size)))
			goto fail;
		/* The copy is shallow: pointers inside the record now belong to the tag, and the caller's
		   record may go away. */
		memcpy(tag->priv, d->priv, d->priv_size);
		tag->priv_size = d->priv_size;
		tag->priv_free = d->priv_free;
	}
	return tag;
fail:
	tag_free(tag);
	return NULL;
}

int tag_register(struct tag_manager *manager, const struct tag_description *desc)
{
	struct tag *tag;
	size_t *slot;
	int rc;

	if (!desc)
		return TAG_ERR_INVALID;
	if (!manager)
		rc = TAG_ERR_INVALID;
	else if (!(rc = tag_desc_check(desc)) && !(rc = tag_manager_reserve(manager))) {
		/* Looked up only after reserving, because growing the index reallocates it; the slot
		   pointer stays valid because nothing grows the index again before it is written. */
		slot = tag_index_slot(manager, desc->id);
		if (*slot)
			rc = TAG_ERR_EXISTS;
		else if (!(tag = tag_new(desc)))
			rc = TAG_ERR_NOMEM;
		else {
			manager->tags[manager->count++] = tag;
			*slot = manager->count;
			return TAG_OK;
		}
	}
	/* What the private record owns was handed over; release it even on failure. */
	if (desc->priv && desc->priv_size && desc->priv_free)
		desc->priv_free((void *)desc->priv);
	return rc;
}

struct tag *tag_get_by_id(struct tag_manager *manager, const char *id)
{
	size_t pos;

	/* An empty manager may have no index at all, with index_size 0, so it is never probed. */
	if (!manager || !id || !manager->count)
		return NULL;
	pos = *tag_index_slot(manager, id);
	return pos ? manager->tags[pos - 1] : NULL;
}

struct tag *tag_read_by_id(struct tag_manager *manager, const char *id, void *user)
{
	struct tag *tag = tag_get_by_id(manager, id);

	/* Any non-zero callback result, negative or positive, gives NULL even though the tag exists;
	   the callback may already have changed values. */
	if (tag && tag->read_cb && tag->read_cb(tag, user))
		return NULL;
	return tag;
}
