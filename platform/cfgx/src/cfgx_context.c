/*
 * Owns the in-memory model that the UCI and blobmsg loaders fill: a context holds a growable array
 * of heap sections in the order they were added, and each section holds a growable array of named
 * options whose text or list items belong to the option. Loaders append a section with
 * cfgx_section_new, fill it with cfgx_option_reset followed by cfgx_option_set_text or
 * cfgx_option_add_item, and call cfgx_section_drop_last if filling fails. cfgx_context_free
 * releases everything, including an id that a caller has set on a section. Lookups by id, type or
 * option name are linear scans.
 */
#include <stdlib.h>
#include <string.h>

#include "cfgx_internal.h"

/* Empties the value but keeps the name, so cfgx_option_reset can reuse the slot in place. */
static void cfgx_option_clear(struct cfgx_option *o)
{
	free(o->text);
	for (size_t i = 0; i < o->count; i++)
		free(o->items[i]);
	free(o->items);
	o->text = NULL;
	o->items = NULL;
	o->count = 0;
	o->is_list = false;
}

static void cfgx_section_free(struct cfgx_section *s)
{
	/* Also frees a partly built section from cfgx_section_new: fields still NULL from calloc are
	   passed to free unharmed, and `options` is tested because its own calloc may have failed. */
	if (!s)
		return;
	if (s->options) {
		for (size_t i = 0; i < s->options->count; i++) {
			cfgx_option_clear(&s->options->opts[i]);
			free(s->options->opts[i].name);
		}
		free(s->options->opts);
		free(s->options);
	}
	free(s->id);
	free(s->type);
	free(s);
}

/* Does nothing when `count` is below the capacity. Otherwise the capacity goes from 0 to 8 and
   then doubles (8, 16, 32, …), and on a realloc failure the old array and capacity stay as they
   were. */
static bool cfgx_grow(void **array, size_t *cap, size_t count, size_t size)
{
	size_t n = *cap ? *cap * 2 : 8;
	void *p;

	if (count < *cap)
		return true;
	if (!(p = realloc(*array, n * size)))
		return false;
	*array = p;
	*cap = n;
	return true;
}

struct cfgx_context *cfgx_context_init_blobmsg(void)
{
	/* A zeroed context has no sections and capacity 0, so the first cfgx_section_new grows it to
	   8. */
	return calloc(1, sizeof(struct cfgx_context));
}

void cfgx_context_free(struct cfgx_context *ctx)
{
	if (!ctx)
		return;
	for (size_t i = 0; i < ctx->count; i++)
		cfgx_section_free(ctx->sections[i]);
	free(ctx->sections);
	free(ctx);
}

struct cfgx_section *cfgx_section_new(struct cfgx_context *ctx, const char *id, const char *type)
{
	struct cfgx_section *s;

	/* Growing first means a failure returns before anything is allocated, and the context is
	   unchanged. */
	if (!cfgx_grow((void **)&ctx->sections, &ctx->cap, ctx->count, sizeof(*ctx->sections)))
		return NULL;
	if (!(s = calloc(1, sizeof(*s))) || !(s->options = calloc(1, sizeof(*s->options))) ||
	    (id && !(s->id = strdup(id))) || (type && !(s->type = strdup(type)))) {
		cfgx_section_free(s);
		return NULL;
	}
	/* Stored only once every allocation has succeeded, so the context never holds a half-made
	   section. */
	ctx->sections[ctx->count++] = s;
	return s;
}

void cfgx_section_drop_last(struct cfgx_context *ctx)
{
	/* Does nothing on an empty context. */
	if (ctx->count)
		cfgx_section_free(ctx->sections[--ctx->count]);
}

const struct cfgx_option *cfgx_option_find(const struct cfgx_section *s, const char *name)
{
	if (!s || !name || !s->options)
		return NULL;
	for (size_t i = 0; i < s->options->count; i++)
		if (!strcmp(s->options->opts[i].name, name))
			return &s->options->opts[i];
	return NULL;
}

struct cfgx_option *cfgx_option_reset(struct cfgx_section *s, const char *name)
{
	struct cfgx_options *opts = s->options;
	/* The const is cast away because the option belongs to `s`, which the caller may change. */
	struct cfgx_option *o = (struct cfgx_option *)cfgx_option_find(s, name);
	char *copy;

	if (o) {
		cfgx_option_clear(o);
		return o;
	}
	/* Growing may move `opts`, so an option pointer taken from an earlier find or reset is stale
	   once a new name is added. */
	if (!cfgx_grow((void **)&opts->opts, &opts->cap, opts->count, sizeof(*opts->opts)) ||
	    !(copy = strdup(name)))
		return NULL;
	o = &opts->opts[opts->count++];
	/* Zeroing leaves the new option as an empty single value: not a list, no text and no items. */
	memset(o, 0, sizeof(*o));
	o->name = copy;
	return o;
}

/* Takes ownership of `text`. A NULL here comes from a failed strdup, and the option is then left
   empty with -1 returned. */
int cfgx_option_set_text(struct cfgx_option *o, char *text)
{
	if (!text)
		return -1;
	o->text = text;
	return 0;
}

int cfgx_option_add_item(struct cfgx_option *o, char *text)
{
	char **items;

	/* Set before the NULL check, so an option whose first item failed still reads as a list. */
	o->is_list = true;
	if (!text)
		return -1;
	/* Grows one slot per item. On failure `text` is freed because the caller has already handed it
	   over. */
	if (!(items = realloc(o->items, (o->count + 1) * sizeof(*items)))) {
		free(text);
		return -1;
	}
	o->items = items;
	o->items[o->count++] = text;
	return 0;
}

struct cfgx_section *cfgx_context_find_by_id(struct cfgx_context *ctx, const char *id)
{
	if (!ctx || !id)
		return NULL;
	for (size_t i = 0; i < ctx->count; i++)
		if (ctx->sections[i]->id && !strcmp(ctx->sections[i]->id, id))
			return ctx->sections[i];
	return NULL;
}

size_t cfgx_context_count_by_type(struct cfgx_context *ctx, const char *type)
{
	size_t n = 0;

	if (!ctx || !type)
		return 0;
	for (size_t i = 0; i < ctx->count; i++)
		if (ctx->sections[i]->type && !strcmp(ctx->sections[i]->type, type))
			n++;
	return n;
}

/* Copies only the pointer array: the sections stay owned by ctx and die with it, and only the copy
   is freed by cfgx_section_list_free. An empty context and a failed malloc both give { NULL, 0 }. */
struct cfgx_section_list cfgx_context_list_sections(struct cfgx_context *ctx)
{
	struct cfgx_section_list list = { NULL, 0 };

	if (!ctx || !ctx->count)
		return list;
	if (!(list.sections = malloc(ctx->count * sizeof(*list.sections))))
		return list;
	memcpy(list.sections, ctx->sections, ctx->count * sizeof(*list.sections));
	list.count = ctx->count;
	return list;
}

void cfgx_section_list_free(struct cfgx_section_list list)
{
	free(list.sections);
}
