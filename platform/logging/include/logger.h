/* Logging library: printf-style lines to the system log.
 *
 * Levels, lowest to highest, with the syslog priority each is written at:
 *   0 LOGGER_TRACE    normal operation        LOG_DEBUG
 *   1 LOGGER_INFO     state changes           LOG_INFO
 *   2 LOGGER_NOTICE   noteworthy events       LOG_NOTICE
 *   3 LOGGER_WARNING  recoverable problems    LOG_WARNING
 *   4 LOGGER_ERROR    failures                LOG_ERR
 *   5 LOGGER_ASSERT   failed assertions       LOG_CRIT
 *
 * Threshold rule: a line is written when its level is at least the level
 * given to logger_init. Level 0 therefore shows everything and the default
 * 4 shows failures and assertions. Thresholds above 5 act as 5, so a failed
 * assertion is never silenced; below 0 act as 0. Line levels outside 0..5
 * are clamped the same way.
 *
 * Settings belong to the module (the program or a shared object) that
 * calls logger_init, and a line is written with the settings of the module
 * that writes it; a module that never called logger_init has threshold 4,
 * the system log as output and the program's name as ident. The program's
 * own syslog(3) identity and options are never changed. Every call writes
 * exactly one line; a trailing newline of the format is dropped. All
 * functions are thread-safe, and logger_init may be called again at any
 * time. */
#ifndef LOGGER_H
#define LOGGER_H

#ifdef __cplusplus
extern "C" {
#endif

enum logger_level {
	LOGGER_TRACE = 0,
	LOGGER_INFO = 1,
	LOGGER_NOTICE = 2,
	LOGGER_WARNING = 3,
	LOGGER_ERROR = 4,
	LOGGER_ASSERT = 5,
};

#define LOGGER_DEFAULT_LEVEL LOGGER_ERROR

/* logger_init flag: 1 writes to the system log, 0 to standard error. */
#define LOGGER_FLAG_SYSLOG 1

/* 0 on success; -1 when ident is NULL or empty or flag is unknown (the
 * previous settings then stay). */
int logger_init(int level, int flag, const char *ident);

void _log(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

#ifdef __cplusplus
}
#endif

#endif
