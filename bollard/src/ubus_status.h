/* The application's own bus object "iec60870_client.app": "status", and
 * "test" and "scan" served by the local test service, then "history" and
 * "latest" reading the measurement store back. Only the application
 * registers it (ubus_init); the plug-in's entry only looks it up.
 */
#ifndef BOLLARD_UBUS_STATUS_H
#define BOLLARD_UBUS_STATUS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Connects to the bus (the socket set below, else libubus's default), adds the
 * connection to the event loop and registers the object: 0, or -1 with
 * nothing left connected. A second call while connected does nothing. */
int ubus_init(void);
void ubus_cleanup(void);

#ifdef __cplusplus
}

namespace bollard {

struct mono_time {
	int64_t sec;
	long nsec;
	bool ok;        /* false: the clock could not be read */
};

/* Raw monotonic clock; a failed read is logged and has ok false. */
mono_time monotonic_now();

/* The clock the status object reads; null restores the raw monotonic one. */
using mono_clock_fn = int (*)(struct timespec *ts);
void ubus_status_set_clock(mono_clock_fn clock);

/* The bus socket ubus_init connects to; null: libubus's default. The text
 * must outlive the connection. */
void ubus_status_set_socket(const char *path);

} // namespace bollard
#endif

#endif
