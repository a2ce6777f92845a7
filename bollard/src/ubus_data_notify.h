/* Notifications "data" of the application's object: every bulk the store
 * writes goes to the object's subscribers as {"rows": [...]}, the rows in
 * the shape of "latest". The store's thread queues the bulk; the loop sends
 * it, so libubus is only called on the loop.
 */
#ifndef BOLLARD_UBUS_DATA_NOTIFY_H
#define BOLLARD_UBUS_DATA_NOTIFY_H

extern "C" {
#include <libubus.h>
}

namespace bollard {

/* Most rows waiting for the loop; bulks beyond are dropped (and logged). */
constexpr size_t DATA_NOTIFY_MAX_QUEUED = 20000;
/* Most rows in one notification; a larger bulk is sent in parts. */
constexpr size_t DATA_NOTIFY_MAX_ROWS = 500;

/* Hooks the store and watches obj's subscribers: 0, or -1. */
int data_notify_start(struct ubus_context *ctx, struct ubus_object *obj);
/* Unhooks the store and drops what is queued. */
void data_notify_stop();
/* Whether the object has subscribers, as the bus last told. */
bool data_notify_has_subscribers();

} // namespace bollard

#endif
