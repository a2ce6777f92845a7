/* Trace facility: every diagnostic line of the plug-in's own code. */
#ifndef HALYARD_DEBUG_H
#define HALYARD_DEBUG_H

#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

enum trace_level {
	TRACE_ERROR,
	TRACE_WARNING,
	TRACE_INFO,
	TRACE_DEBUG,
	TRACE_VERBOSE,
};

/* Threshold: a trace is written when its level is <= this; negative silences all. */
extern int g_debug_level;
/* Non-zero: system log; zero: standard error. */
extern int g_debug_syslog;
/* 1 while a trace is being handled. */
extern int g_debug_no_timestamp;
/* Non-zero once g_debug_t0 holds the time of the first trace. */
extern int g_debug_initialized;
extern struct timespec g_debug_t0;

/* fmt begins "%s -> " and its first argument is the tracing function's name. */
void debug_trace_write(int level, const char *fmt, ...)
	__attribute__((format(printf, 2, 3)));

#define debug_trace(level, func, fmt, ...) \
	debug_trace_write(level, fmt, func, ##__VA_ARGS__)

#ifdef __cplusplus
}
#endif

#endif
