/* Single-option reads on top of libuci. */
#include "ucix.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

struct uci_context *uci_init(void)
{
	return uci_alloc_context();
}

/* The package already in the context, else loaded into it. */
static struct uci_package *ucix_package(struct uci_context *ctx, const char *name)
{
	struct uci_package *p;

	/* A package already in the context wins, so changes to its file are not seen through this
	   context. A failed load (missing, invalid name, malformed) registers nothing and returns
	   NULL, so each later call tries again. */
	if (!ctx || !name)
		return NULL;
	if ((p = uci_lookup_package(ctx, name)))
		return p;
	return uci_load(ctx, name, &p) == UCI_OK ? p : NULL;
}

static const char *ucix_string(struct uci_context *ctx, const char *p,
			       const char *s, const char *o)
{
	struct uci_package *pkg = ucix_package(ctx, p);
	struct uci_section *sec;

	if (!pkg || !s || !o || !(sec = uci_lookup_section(ctx, pkg, s)))
		return NULL;
	return uci_lookup_option_string(ctx, sec, o);
}

char *ucix_get_option_cfg(struct uci_context *ctx, const char *p,
			  const char *s, const char *o)
{
	const char *value = ucix_string(ctx, p, s, o);

	return value ? strdup(value) : NULL;
}

int ucix_get_option_int(struct uci_context *ctx, const char *p,
			const char *s, const char *o, int def)
{
	const char *value = ucix_string(ctx, p, s, o);
	char *end;
	long n;

	if (!value)
		return def;
	errno = 0;
	/* strtol skips leading blanks and takes a sign. errno catches overflow of long, and the range
	   check catches long values beyond int. */
	n = strtol(value, &end, 10);
	if (end == value || errno || n < INT_MIN || n > INT_MAX)
		return def;
	/* Trailing blanks are allowed and anything else rejects the value: " 7 " gives 7, "12abc"
	   gives def, and "0x10" stops at 'x' in base 10 and gives def. */
	while (isspace((unsigned char) *end))
		end++;
	return *end ? def : (int) n;
}
