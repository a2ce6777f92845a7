/*
 * Typed read access to one section's options by name. Every getter accepts only an option holding
 * a single text, and returns the caller's default (or NULL, or -1 for lists) when the name is
 * absent, the option is a list, or the text does not parse in full or lies outside the inclusive
 * bounds. cfgx_section_get_string_list also accepts a single text as a one-item list. Strings and
 * lists come back as heap copies that the caller frees, and ctx is never used.
 */
#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "cfgx_internal.h"

/* The single text of an option; NULL when absent or a list. */
static const char *cfgx_text(const struct cfgx_section *s, const char *name)
{
	const struct cfgx_option *o = cfgx_option_find(s, name);

	return o && !o->is_list ? o->text : NULL;
}

/* True when nothing but blanks follows a number that consumed something. */
static bool cfgx_number_end(const char *text, const char *end)
{
	/* At least one character must have been parsed, and only whitespace may follow. For " 42 ",
	   strtoll skips the leading blank and stops after 42, leaving one blank, so it passes; "12abc"
	   leaves "abc" and fails. */
	if (end == text)
		return false;
	while (isspace((unsigned char)*end))
		end++;
	return !*end;
}

int64_t cfgx_section_get_i64(struct cfgx_context *ctx, const struct cfgx_section *section,
			     const char *name, int64_t min, int64_t max, int64_t def)
{
	const char *text = cfgx_text(section, name);
	char *end;
	long long v;

	(void)ctx;
	if (!text)
		return def;
	errno = 0;
	/* Base 10 only: "0x10" stops at the 'x' and gives the default. An out-of-range text such as
	   "99999999999999999999" sets ERANGE and also gives the default. */
	v = strtoll(text, &end, 10);
	if (errno || !cfgx_number_end(text, end) || v < min || v > max)
		return def;
	return v;
}

double cfgx_section_get_f64(struct cfgx_context *ctx, const struct cfgx_section *section,
			    const char *name, double min, double max, double def)
{
	const char *text = cfgx_text(section, name);
	char *end;
	double v;

	(void)ctx;
	if (!text)
		return def;
	errno = 0;
	v = strtod(text, &end);
	/* Written so that NaN fails the bounds too. */
	if (errno == ERANGE || !cfgx_number_end(text, end) || !(v >= min && v <= max))
		return def;
	return v;
}

char *cfgx_section_get_string(struct cfgx_context *ctx, const struct cfgx_section *section,
			      const char *name)
{
	const char *text = cfgx_text(section, name);

	(void)ctx;
	return text ? strdup(text) : NULL;
}

int cfgx_section_get_string_list(struct cfgx_context *ctx, const struct cfgx_section *section,
				 const char *name, struct cfgx_string_list *list)
{
	const struct cfgx_option *o = cfgx_option_find(section, name);
	char *const *src;
	size_t n;

	(void)ctx;
	if (!list)
		return -1;
	list->items = NULL;
	list->count = 0;
	/* Fails when there is no such option, or when it is a single value with no text. */
	if (!o || (!o->is_list && !o->text))
		return -1;
	/* A single text is read as a one-item list, so "7" becomes {"7"}. */
	src = o->is_list ? o->items : &o->text;
	n = o->is_list ? o->count : 1;
	/* An empty list succeeds with items NULL and count 0. */
	if (!n)
		return 0;
	if (!(list->items = calloc(n, sizeof(*list->items))))
		return -1;
	/* `count` is the number of copies made so far, so on a failed strdup cfgx_string_list_free
	   releases exactly those. */
	for (list->count = 0; list->count < n; list->count++) {
		if (!(list->items[list->count] = strdup(src[list->count]))) {
			cfgx_string_list_free(*list);
			list->items = NULL;
			list->count = 0;
			return -1;
		}
	}
	return 0;
}

void cfgx_string_list_free(struct cfgx_string_list list)
{
	for (size_t i = 0; i < list.count; i++)
		free(list.items[i]);
	free(list.items);
}
