#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <syslog.h>

#include "debug.h"

int g_debug_level;
int g_debug_syslog;
int g_debug_no_timestamp;
int g_debug_initialized;
struct timespec g_debug_t0;

/*
 * Traces come from the event-loop thread and the DNP3 worker threads at
 * once; the globals stay plain ints for their users but are accessed
 * atomically here, and the first-trace clock is taken once under a lock.
 */
static pthread_mutex_t t0_lock = PTHREAD_MUTEX_INITIALIZER;

/* Indexed by enum trace_level. */
static const int trace_priority[] = {
	LOG_ERR,	/* TRACE_ERROR */
	LOG_WARNING,	/* TRACE_WARNING */
	LOG_INFO,	/* TRACE_INFO */
	LOG_DEBUG,	/* TRACE_DEBUG */
	LOG_DEBUG,	/* TRACE_VERBOSE */
};

static void debug_take_t0(void)
{
	if (__atomic_load_n(&g_debug_initialized, __ATOMIC_ACQUIRE))
		return;

	pthread_mutex_lock(&t0_lock);
	if (!__atomic_load_n(&g_debug_initialized, __ATOMIC_RELAXED)) {
		clock_gettime(CLOCK_REALTIME, &g_debug_t0);
		__atomic_store_n(&g_debug_initialized, 1, __ATOMIC_RELEASE);
	}
	pthread_mutex_unlock(&t0_lock);
}

void debug_trace_write(int level, const char *fmt, ...)
{
	va_list ap;

	__atomic_store_n(&g_debug_no_timestamp, 1, __ATOMIC_RELAXED);
	debug_take_t0();

	if (level >= 0 && __atomic_load_n(&g_debug_level, __ATOMIC_RELAXED) >= level) {
		va_start(ap, fmt);
		if (__atomic_load_n(&g_debug_syslog, __ATOMIC_RELAXED)) {
			int n = sizeof(trace_priority) / sizeof(trace_priority[0]);

			vsyslog(level < n ? trace_priority[level] : LOG_DEBUG, fmt, ap);
		} else {
			vfprintf(stderr, fmt, ap);
		}
		va_end(ap);
		fflush(stderr);
	}

	__atomic_store_n(&g_debug_no_timestamp, 0, __ATOMIC_RELAXED);
}
