/* A second module for the logger tests: a shared object that writes lines
 * of its own beside the test program's. */
#include <logger.h>

#include <stdio.h>

int logger_module_init(int level, const char *ident)
{
	/* not a tail call, so the library sees this module as the caller */
	return logger_init(level, LOGGER_FLAG_SYSLOG, ident) ? -1 : 0;
}

void logger_module_log(int level, const char *text)
{
	_log(level, "module %s", text);
}

/* A format that is no literal: the module is known by the caller only. */
void logger_module_log_built(int level, const char *text)
{
	char fmt[32];

	snprintf(fmt, sizeof(fmt), "%s %%s", "built");
	_log(level, fmt, text);
}
