/* One syslog(3) call per _log line. The mutex serialises the switch of
 * ident and output against writers: openlog keeps the ident pointer, so an
 * old ident is freed only once no writer can be using it. */
#include "logger.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

static pthread_mutex_t logger_lock = PTHREAD_MUTEX_INITIALIZER;
static int logger_level = LOGGER_DEFAULT_LEVEL;
static int logger_flag = LOGGER_FLAG_SYSLOG;
static char *logger_ident;

static const int logger_priority[] = {
	[LOGGER_TRACE] = LOG_DEBUG,
	[LOGGER_INFO] = LOG_INFO,
	[LOGGER_NOTICE] = LOG_NOTICE,
	[LOGGER_WARNING] = LOG_WARNING,
	[LOGGER_ERROR] = LOG_ERR,
	[LOGGER_ASSERT] = LOG_CRIT,
};

static inline int logger_clamp(int level)
{
	return level < LOGGER_TRACE ? LOGGER_TRACE :
	       level > LOGGER_ASSERT ? LOGGER_ASSERT : level;
}

int logger_init(int level, int flag, const char *ident)
{
	char *old = NULL;

	if (!ident || !*ident || (flag != 0 && flag != LOGGER_FLAG_SYSLOG))
		return -1;

	pthread_mutex_lock(&logger_lock);
	if (!logger_ident || strcmp(logger_ident, ident)) {
		char *copy = strdup(ident);

		if (!copy) {
			pthread_mutex_unlock(&logger_lock);
			return -1;
		}
		old = logger_ident;
		logger_ident = copy;
		openlog(logger_ident, LOG_PID, LOG_DAEMON);
	}
	logger_level = logger_clamp(level);
	logger_flag = flag;
	pthread_mutex_unlock(&logger_lock);

	free(old);
	return 0;
}

static void logger_write(int level, const char *line)
{
	pthread_mutex_lock(&logger_lock);
	if (level < logger_level) {
		/* threshold raised while the line was being formatted */
	} else if (logger_flag & LOGGER_FLAG_SYSLOG) {
		syslog(logger_priority[level], "%s", line);
	} else {
		fprintf(stderr, "%s: %s\n", logger_ident ? logger_ident : "", line);
		fflush(stderr);
	}
	pthread_mutex_unlock(&logger_lock);
}

void _log(int level, const char *fmt, ...)
{
	char stack[512], *line = stack;
	va_list ap;
	int len, threshold;

	level = logger_clamp(level);
	pthread_mutex_lock(&logger_lock);
	threshold = logger_level;
	pthread_mutex_unlock(&logger_lock);
	if (level < threshold || !fmt)
		return;

	va_start(ap, fmt);
	len = vsnprintf(stack, sizeof(stack), fmt, ap);
	va_end(ap);
	if (len < 0)
		return;
	if ((size_t) len >= sizeof(stack)) {
		line = malloc((size_t) len + 1);
		if (!line)
			return;
		va_start(ap, fmt);
		vsnprintf(line, (size_t) len + 1, fmt, ap);
		va_end(ap);
	}

	while (len > 0 && line[len - 1] == '\n')
		line[--len] = 0;
	logger_write(level, line);

	if (line != stack)
		free(line);
}
