/* Entry of the plug-in: the bus object "iec60870_client.rpc" and its handlers.
 *
 * "test" and "scan" go to "iec60870_client.app" when it is on the bus; else
 * they run here, in a nested run of the event loop that lasts until the
 * call's own run has been answered and released.
 */
#ifndef BOLLARD_RPC_H
#define BOLLARD_RPC_H

#include <stdint.h>

#include <libubus.h>
#include <rpc_plugin.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The time a forwarded call may take, and the host's time-out for ours. */
#define RPC_FORWARD_TIMEOUT_MS 600000

extern struct rpc_plugin_desc rpc_plugin;

struct ubus_object *iec_rpc_init(void);
/* Logging level and hex dump from the "global" section, read on every call. */
void rpc_logger_init(void);
void ubus_iec_invoke_app_reply_cb(struct ubus_request *req, int type, struct blob_attr *msg);

#ifdef __cplusplus
}
#endif

#endif
