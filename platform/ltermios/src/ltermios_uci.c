/*
 * Reads serial settings from a UCI section. The package is taken from the context, or loaded into
 * it if absent, and the named section is looked up. The shared reader then fills the record
 * through a getter that returns a strdup copy of each option, which the reader frees. Nothing is
 * validated here: callers run ltermios_validate_settings themselves.
 */
#include <stdlib.h>
#include <string.h>

#include <uci.h>

#include "ltermios_internal.h"

struct ltermios_uci_source {
	struct uci_context *ctx;
	struct uci_section *section;
};

static char *ltermios_uci_get(void *source, const char *name)
{
	struct ltermios_uci_source *src = source;
	const char *text = uci_lookup_option_string(src->ctx, src->section, name);

	/* A list option yields no string from uci_lookup_option_string, so the reader falls back to
	   the option's default. */
	return text ? strdup(text) : NULL;
}

int ltermios_read_settings(struct serial_settings *settings, struct uci_context *ctx,
			   const char *package, const char *section)
{
	struct ltermios_uci_source src = { ctx, NULL };
	struct uci_package *p;

	if (!settings)
		return -1;
	memset(settings, 0, sizeof(*settings));
	if (!ctx || !package || !section) {
		ltermios_error(settings, "no UCI context, package or section given");
		return -1;
	}
	/* The caller has usually loaded the package already; loading it twice fails. */
	p = uci_lookup_package(ctx, package);
	if (!p && (uci_load(ctx, package, &p) != UCI_OK || !p)) {
		ltermios_error(settings, "cannot load UCI package '%s'", package);
		return -1;
	}
	if (!(src.section = uci_lookup_section(ctx, p, section))) {
		ltermios_error(settings, "no section '%s' in UCI package '%s'", section, package);
		return -1;
	}
	return ltermios_read(settings, ltermios_uci_get, &src);
}
