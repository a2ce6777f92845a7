#include <ctype.h>
#include <errno.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "ltermios_internal.h"

void ltermios_error(struct serial_settings *s, const char *fmt, ...)
{
	va_list ap;

	va_start(ap, fmt);
	vsnprintf(s->error, sizeof(s->error), fmt, ap);
	va_end(ap);
}

/*
 * A whole unsigned decimal, blanks around it allowed, no sign. Parsed at
 * 64 bits so that a value just past a 32-bit field reads as out of range on
 * a 32-bit target too (where unsigned long overflows first).
 */
static int ltermios_parse_uint(struct serial_settings *s, const char *name, const char *text,
			       unsigned long long max, unsigned long long *out)
{
	const char *p = text;
	char *end;

	while (isspace((unsigned char)*p))
		p++;
	if (!isdigit((unsigned char)*p))
		goto bad;
	errno = 0;
	*out = strtoull(p, &end, 10);
	while (isspace((unsigned char)*end))
		end++;
	if (errno || *end)
		goto bad;
	if (*out > max) {
		ltermios_error(s, "%s %s is out of range (at most %llu)", name, text, max);
		return -1;
	}
	return 0;
bad:
	ltermios_error(s, "%s '%s' is not a whole number", name, text);
	return -1;
}

static int ltermios_copy(struct serial_settings *s, const char *name, const char *text,
			 char *dst, size_t size)
{
	if (strlen(text) >= size) {
		ltermios_error(s, "%s '%s' is too long (at most %zu characters)", name, text, size - 1);
		return -1;
	}
	strcpy(dst, text);
	return 0;
}

/* The long form of a known spelling: the word or its first letter, any case. */
static const char *ltermios_canonical(const char *const *words, const char *text)
{
	for (; *words; words++)
		if (!strcasecmp(*words, text) ||
		    (text[0] && !text[1] && tolower((unsigned char)text[0]) == (*words)[0]))
			return *words;
	return text;
}

const char *const ltermios_parities[] = { "none", "even", "odd", "mark", "space", NULL };
const char *const ltermios_flowcontrols[] = { "none", "rts/cts", "xon/xoff", NULL };

#define LT_FIELD(f) offsetof(struct serial_settings, f), sizeof(((struct serial_settings *)0)->f)

/* Numbers fill a uint8_t or uint32_t field; texts a char array, in long form when known. */
static const struct ltermios_option {
	const char *name;
	const char *def;		/* NULL: the option is required */
	size_t offset;
	size_t size;
	unsigned long long max;		/* largest number; 0 for a text */
	const char *const *words;	/* known spellings of a text */
} ltermios_options[] = {
	{ "device", NULL, LT_FIELD(device), 0, NULL },
	{ "baudrate", "9600", LT_FIELD(baudrate), UINT32_MAX, NULL },
	{ "databits", "8", LT_FIELD(databits), UINT8_MAX, NULL },
	{ "stopbits", "1", LT_FIELD(stopbits), UINT8_MAX, NULL },
	{ "parity", "none", LT_FIELD(parity), 0, ltermios_parities },
	{ "flowcontrol", "none", LT_FIELD(flowcontrol), 0, ltermios_flowcontrols },
};

static int ltermios_parse(struct serial_settings *s, const struct ltermios_option *o,
			  const char *text)
{
	char *field = (char *)s + o->offset;
	unsigned long long v;

	if (!o->max)
		return ltermios_copy(s, o->name, o->words ? ltermios_canonical(o->words, text) : text,
				     field, o->size);
	if (ltermios_parse_uint(s, o->name, text, o->max, &v))
		return -1;
	if (o->size == sizeof(uint8_t))
		*(uint8_t *)field = (uint8_t)v;
	else
		memcpy(field, &(uint32_t){ (uint32_t)v }, sizeof(uint32_t));
	return 0;
}

int ltermios_read(struct serial_settings *s, ltermios_getter get, void *source)
{
	memset(s, 0, sizeof(*s));
	for (size_t i = 0; i < sizeof(ltermios_options) / sizeof(ltermios_options[0]); i++) {
		const struct ltermios_option *o = &ltermios_options[i];
		char *text = get(source, o->name);
		int rc;

		if (!text && !o->def) {
			ltermios_error(s, "missing option '%s'", o->name);
			return -1;
		}
		rc = ltermios_parse(s, o, text ? text : o->def);
		free(text);
		if (rc)
			return -1;
	}
	return 0;
}
