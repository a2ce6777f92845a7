/* UCI helper: one-call reads of single options.
 *
 * The package is loaded into the context on first use (or the one already
 * loaded with uci_load is used) and stays there until uci_free_context. */
#ifndef UCIX_H
#define UCIX_H

#include <uci.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A new context (confdir as uci_alloc_context sets it), or NULL. */
struct uci_context *uci_init(void);

/* Heap copy of the string option p.s.o, freed by the caller; NULL when the
 * package, section or option is missing, or the option is a list. */
char *ucix_get_option_cfg(struct uci_context *ctx, const char *p,
			  const char *s, const char *o);

/* The option as a decimal int (blanks around it and a sign allowed), or
 * def when it is missing, a list, not a number or out of int range. */
int ucix_get_option_int(struct uci_context *ctx, const char *p,
			const char *s, const char *o, int def);

#ifdef __cplusplus
}
#endif

#endif
