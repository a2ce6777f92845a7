#ifndef LTERMIOS_INTERNAL_H
#define LTERMIOS_INTERNAL_H

#include <ltermios.h>

/* Known spellings in their long form, NULL-terminated. */
extern const char *const ltermios_parities[];
extern const char *const ltermios_flowcontrols[];

/* Heap copy of a single-text option of the source, NULL when it has none. */
typedef char *(*ltermios_getter)(void *source, const char *name);

/* Fills the record from one source; 0, or -1 with the reason in `error`. */
int ltermios_read(struct serial_settings *s, ltermios_getter get, void *source);

void ltermios_error(struct serial_settings *s, const char *fmt, ...)
	__attribute__((format(printf, 2, 3)));

#endif
