/* Client engine: connects a client's channel, sends its commands with its
 * originator address, re-sends them every period, reconnects after failures
 * and hands received objects to the measurement store.
 *
 * The test service uses cl_init_instance, cl_connect, cl_send_tms and the
 * look-ups with handlers of its own; cl_init installs the engine's handlers.
 */
#ifndef BOLLARD_CLIENT_H
#define BOLLARD_CLIENT_H

#include <stdbool.h>
#include <stdint.h>

#include "ubox.h"

#include "hal_serial.h"
#include "cs101_master.h"
#include "cs104_connection.h"

#include "config.h"
#include "io.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Unbalanced 101: poll interval while the line is quiet; after a poll that
 * brought a frame the next poll runs at once, and while frames came within
 * the last period (an answer still on the line) after CL_POLL_BUSY_MS. */
#define CL_POLL_PERIOD_MS 500
#define CL_POLL_BUSY_MS 10
/* Unbalanced 101: retry of a command while the slave is not ready (its
 * previous command not yet confirmed); short, so that a scan of many common
 * addresses is paced by the line rather than by the timer. */
#define CL_NOT_READY_RETRY_MS 50
/* Retry of a command refused for want of room (104 window, balanced queue). */
#define CL_ROOM_RETRY_MS 20

int cl_init_instance(iec_client *client, iec_connection_handler connection_handler,
		     iec_asdu_handler asdu_handler, iec_link_layer_handler link_layer_handler);
int cl_init(iec_config *config);

/* Below 0 on failure. 104: 2 when STARTDT was already confirmed, else 0.
 * 101: the channel's link_layer_state (2 busy and 3 available mean usable).
 * An unbalanced client's poll timer starts here. */
int cl_connect(iec_client *client);
int cl_connect_cs104(iec_client *client);
int cl_connect_cs101(iec_client *client);

/* handle: the channel's CS104_Connection or CS101_Master. 0 when the command
 * was sent, skipped (already sent) or deferred to its retry_timer; -1 when it
 * failed (for 104: STARTDT not confirmed, or the link is down). */
int cl_send_tms(void *handle, iec_tms *tms);
int cl_send_tms_cs104(CS104_Connection connection, iec_tms *tms);
int cl_send_tms_cs101(CS101_Master master, iec_tms *tms);

/* Deferred sends of the client give up after deadline_ms from now (0: never). */
void cl_set_send_deadline(iec_client *client, uint32_t deadline_ms);

/* Outstations send interrogated data with originator address 0 and mirror
 * the request's address only in confirmations: both are the client's. */
bool cl_oa_accepted(const iec_client *client, int asdu_oa);

iec_tms *cl_find_tms_by_qoi(iec_client *client, int ca, int qoi);
iec_io *cl_find_io_by_address(iec_client *client, int ca, int ioa);

const char *CS104_ConnectionEvent_toString(CS104_ConnectionEvent event);

/* The engine's own handlers and timers (application path). */
void cl_connection_event_handler(iec_client *client, CS104_Connection connection,
				 CS104_ConnectionEvent event);
bool cl_asdu_handler(iec_client *client, int unused, CS101_ASDU asdu);
void cl_link_layer_state_handler(iec_client *client, int address, LinkLayerState state,
				 CS101_Master master);
void cl_reconnect_timer_cb(struct uloop_timeout *timer);
void cl_periodic_timer_cb(struct uloop_timeout *timer);
void cl_tms_retry_timer_cb(struct uloop_timeout *timer);

/* Monotonic clock in milliseconds. */
int64_t cl_now_ms(void);

#ifdef __cplusplus
}
#endif

#endif
