#ifndef HAL_TIME_H_
#define HAL_TIME_H_

#include "hal_base.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint64_t msSinceEpoch;

/* Wall-clock milliseconds since 1970-01-01 UTC. */
PAL_API msSinceEpoch Hal_getTimeInMs(void);

/* Milliseconds of a clock that never jumps; only differences are meaningful. */
PAL_API msSinceEpoch Hal_getMonotonicTimeInMs(void);

#ifdef __cplusplus
}
#endif
#endif
