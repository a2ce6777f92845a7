/*
 * Reads the realtime and monotonic clocks as milliseconds; the monotonic clock is unaffected by
 * wall-time changes.
 */
#include <time.h>
#include "hal_time.h"

static msSinceEpoch clock_ms(clockid_t id)
{
    struct timespec ts;
    clock_gettime(id, &ts);
    return (msSinceEpoch)ts.tv_sec * 1000 + (msSinceEpoch)(ts.tv_nsec / 1000000);
}

msSinceEpoch Hal_getTimeInMs(void) { return clock_ms(CLOCK_REALTIME); }
msSinceEpoch Hal_getMonotonicTimeInMs(void) { return clock_ms(CLOCK_MONOTONIC); }
