#ifndef CFGX_INTERNAL_H
#define CFGX_INTERNAL_H

#include <stdbool.h>

#include <cfgx.h>

struct cfgx_context {
	struct cfgx_section **sections;	/* source order */
	size_t count;
	size_t cap;
};

/* Every option is text: one value, or a list of values. */
struct cfgx_option {
	char *name;
	bool is_list;
	char *text;
	char **items;
	size_t count;
};

struct cfgx_options {
	struct cfgx_option *opts;
	size_t count;
	size_t cap;
};

/* A new section at the end of ctx; texts are copied (NULL stays NULL). */
struct cfgx_section *cfgx_section_new(struct cfgx_context *ctx, const char *id, const char *type);
/* Drops the last section of ctx (one that could not be filled). */
void cfgx_section_drop_last(struct cfgx_context *ctx);

/* An option named `name`, emptied; a later one replaces an earlier one in place. */
struct cfgx_option *cfgx_option_reset(struct cfgx_section *s, const char *name);
const struct cfgx_option *cfgx_option_find(const struct cfgx_section *s, const char *name);
/* Take over a heap text as the value, or as the next list item. */
int cfgx_option_set_text(struct cfgx_option *o, char *text);
int cfgx_option_add_item(struct cfgx_option *o, char *text);

#endif
