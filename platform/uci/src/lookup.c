/* Lookups by name and by "package.section.option" strings. */
#include "uci_internal.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

/* Finds elements by name and resolves "package.section.option" strings into a uci_ptr.
   uci_lookup_ptr splits the string in place, loads the package through uci_load when the context
   lacks it, then fills p, s and o in turn. A missing section or option still returns UCI_OK but
   leaves UCI_LOOKUP_COMPLETE clear, so callers detect absence from the flags. An "@type[N]"
   section is resolved by lookup_extended, and ptr->section then points at the found section's own
   name. */
int uci_lookup_next(struct uci_context *ctx, struct uci_element **e, struct uci_list *list, const char *name)
{
	if (!ctx)
		return UCI_ERR_INVAL;
	if (!e || !list || !name)
		return uci_status(ctx, __func__, UCI_ERR_INVAL);
	*e = uci_lookup_list(list, name);
	return uci_status(ctx, __func__, *e ? UCI_OK : UCI_ERR_NOTFOUND);
}

/* Splits "package[.section[.option]][=value]" in place. */
static int split_ptr(struct uci_ptr *ptr, char *str)
{
	char *eq = strchr(str, '='), *dot;

	if (eq) {
		*eq = 0;
		ptr->value = eq + 1;
	}
	ptr->package = str;
	if ((dot = strchr(str, '.'))) {
		*dot = 0;
		ptr->section = str = dot + 1;
		if ((dot = strchr(str, '.'))) {
			*dot = 0;
			ptr->option = str = dot + 1;
			if (strchr(str, '.'))
				return UCI_ERR_PARSE;
		}
	}
	if (!uci_package_name_valid(ptr->package))
		return UCI_ERR_PARSE;
	/* "@" sections skip the name check here; lookup_extended checks their bracket syntax later. */
	if (ptr->section && ptr->section[0] != '@' && !uci_name_valid(ptr->section))
		return UCI_ERR_PARSE;
	if (ptr->option && !uci_name_valid(ptr->option))
		return UCI_ERR_PARSE;
	return UCI_OK;
}

/* "@type[N]" or "@[N]": the N-th section of that type (any type), from the
 * end when N is negative. */
static int lookup_extended(struct uci_package *p, const char *expr, struct uci_section **found)
{
	const char *open = strchr(expr, '['), *close;
	struct uci_element *e;
	size_t type_len;
	long n, count = 0;
	char *end;

	*found = NULL;
	/* The index must be non-empty and in brackets that close the string, so "@host[]" and
	   "@host[0]x" are refused. */
	if (!open || !(close = strchr(open, ']')) || close[1] || close == open + 1)
		return UCI_ERR_INVAL;
	errno = 0;
	n = strtol(open + 1, &end, 10);
	if (end != close || errno || n < INT_MIN || n > INT_MAX)
		return UCI_ERR_INVAL;

	/* expr starts with '@', so "@[0]" gives type_len 0, which matches sections of any type. */
	type_len = (size_t) (open - expr - 1);
	uci_foreach_element(&p->sections, e) {
		struct uci_section *s = uci_to_section(e);

		if (type_len && (strlen(s->type) != type_len || strncmp(s->type, expr + 1, type_len)))
			continue;
		count++;
	}
	/* With three "host" sections, "@host[-1]" becomes n = 2, the last one. An index still out of
	   range returns UCI_OK with *found left NULL. */
	if (n < 0)
		n += count;
	if (n < 0 || n >= count)
		return UCI_OK;

	uci_foreach_element(&p->sections, e) {
		struct uci_section *s = uci_to_section(e);

		if (type_len && (strlen(s->type) != type_len || strncmp(s->type, expr + 1, type_len)))
			continue;
		if (n-- == 0) {
			*found = s;
			break;
		}
	}
	return UCI_OK;
}

static int lookup_ptr(struct uci_context *ctx, struct uci_ptr *ptr, char *str, bool extended)
{
	struct uci_package *p;
	int ret;

	if (str) {
		memset(ptr, 0, sizeof(*ptr));
		if ((ret = split_ptr(ptr, str)))
			return ret;
	} else if (!ptr->package) {
		return UCI_ERR_INVAL;
	}
	if (ptr->section && ptr->section[0] == '@' && !extended)
		return UCI_ERR_INVAL;

	/* COMPLETE is cleared first so a ptr reused with str NULL keeps no stale flag from an earlier
	   lookup. */
	ptr->flags = (ptr->flags & ~UCI_LOOKUP_COMPLETE) | UCI_LOOKUP_DONE;
	ptr->target = UCI_TYPE_PACKAGE;
	if (!(p = uci_lookup_package(ctx, ptr->package)) &&
	    (ret = uci_load(ctx, ptr->package, &p)))
		return ret;
	ptr->p = p;
	ptr->last = &p->e;

	if (ptr->section) {
		ptr->target = UCI_TYPE_SECTION;
		if (ptr->section[0] == '@') {
			if ((ret = lookup_extended(p, ptr->section, &ptr->s)))
				return ret;
			ptr->flags |= UCI_LOOKUP_EXTENDED;
			if (ptr->s)
				ptr->section = ptr->s->e.name;
		} else {
			ptr->s = uci_lookup_section(ctx, p, ptr->section);
		}
		if (!ptr->s)
			goto incomplete;
		ptr->last = &ptr->s->e;
	}
	if (ptr->option) {
		ptr->target = UCI_TYPE_OPTION;
		if (!ptr->s || !(ptr->o = uci_lookup_option(ctx, ptr->s, ptr->option)))
			goto incomplete;
		ptr->last = &ptr->o->e;
	}
	ptr->flags |= UCI_LOOKUP_COMPLETE;
/* The target stays OPTION even when the section is missing, so callers see what the string asked
   for. */
incomplete:
	if (ptr->option)
		ptr->target = UCI_TYPE_OPTION;
	return UCI_OK;
}

int uci_lookup_ptr(struct uci_context *ctx, struct uci_ptr *ptr, char *str, bool extended)
{
	if (!ctx)
		return UCI_ERR_INVAL;
	if (!ptr)
		return uci_status(ctx, __func__, UCI_ERR_INVAL);
	return uci_status(ctx, __func__, lookup_ptr(ctx, ptr, str, extended));
}
