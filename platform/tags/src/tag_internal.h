#ifndef TAG_INTERNAL_H
#define TAG_INTERNAL_H

#include <tag.h>

struct tag_manager {
	struct tag **tags;	/* registration order */
	size_t count;
	size_t cap;
	size_t *index;		/* open-addressed id index: position + 1, 0 = empty */
	size_t index_size;	/* power of two, at least twice count */
};

void tag_free(struct tag *tag);

#endif
