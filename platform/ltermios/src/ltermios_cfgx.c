/*
 * Adapts a cfgx configuration section to the shared option reader: the getter fetches each
 * option's text from the section, and ltermios_read_settings_cfgx reads through it and then
 * validates, so a 0 return means the record passed both steps.
 */
#include <string.h>

#include <cfgx.h>

#include "ltermios_internal.h"

struct ltermios_cfgx_source {
	struct cfgx_context *ctx;
	const struct cfgx_section *section;
};

static char *ltermios_cfgx_get(void *source, const char *name)
{
	struct ltermios_cfgx_source *src = source;

	return cfgx_section_get_string(src->ctx, src->section, name);
}

/* Callers of this reader open the line straight away, so it validates too. */
int ltermios_read_settings_cfgx(struct serial_settings *settings, struct cfgx_context *ctx,
				const struct cfgx_section *section)
{
	struct ltermios_cfgx_source src = { ctx, section };

	if (!settings)
		return -1;
	/* The record is cleared first, so only the message is left in it. */
	if (!section) {
		memset(settings, 0, sizeof(*settings));
		ltermios_error(settings, "no configuration section given");
		return -1;
	}
	if (ltermios_read(settings, ltermios_cfgx_get, &src))
		return -1;
	return ltermios_validate_settings(settings);
}
