/* Run scheduler of the local test, scan and tag-read runs.
 *
 * Runs share the host's loop: at most RUNS_MAX are started at once, and an
 * IEC 101 device carries one run at a time. A run that cannot start yet waits
 * in call order (at most RUNS_QUEUE_MAX of them); its own time-out counts from
 * its call, so a run still waiting when it expires is answered "Timeout".
 * Event-loop thread only.
 */
#ifndef BOLLARD_RUNS_H
#define BOLLARD_RUNS_H

#include <stddef.h>

#include "ubus.h"

#ifdef __cplusplus
namespace bollard {

constexpr size_t RUNS_MAX = 16;
constexpr size_t RUNS_QUEUE_MAX = 64;

/* Registers a live pipe (answered or dropped at release). */
void runs_track(ubus_pipe *pipe);
/* Admits a parsed run: started now when it can be, else queued. false when
 * the queue is full (the run is neither started nor queued). */
bool runs_submit(ubus_pipe *pipe);
/* Forgets a pipe being released and starts the waiting runs that now can. */
void runs_release(ubus_pipe *pipe);

size_t runs_started(void);
size_t runs_waiting(void);

/* Process exit: releases every live run without answering (the bus
 * connection is gone), so that the library threads are joined. */
void runs_drop_all(void);

} // namespace bollard
#endif

#endif
