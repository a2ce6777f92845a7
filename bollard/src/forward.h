/* Calls forwarded to "iec60870_client.app" without holding the loop: the
 * caller's request is deferred, every message of the application's answer
 * is handed to on_data, and on_done turns the final status into the one the
 * caller gets. Event-loop thread only.
 */
#ifndef BOLLARD_FORWARD_H
#define BOLLARD_FORWARD_H

#include <stdint.h>

#include <functional>

extern "C" {
#include <libubus.h>
}

namespace bollard {

struct forward_call {
	struct ubus_request req;
	struct ubus_context *ctx;
	struct ubus_request_data deferred;
	struct forward_timer {
		struct uloop_timeout t;
		forward_call *call;
	} timer;
	std::function<void(forward_call *, struct blob_attr *)> on_data;
	std::function<int(forward_call *, int)> on_done;
};

/* 0: the request is deferred and will be completed; otherwise the libubus
 * error of the invoke, nothing deferred. */
int forward_start(struct ubus_context *ctx, struct ubus_request_data *req, uint32_t id,
		  const char *method, struct blob_attr *msg, int timeout_ms,
		  std::function<void(forward_call *, struct blob_attr *)> on_data,
		  std::function<int(forward_call *, int)> on_done);

size_t forward_pending(void);

/* Process exit: frees every pending forward (the bus connection is gone). */
void forward_drop_all(void);

} // namespace bollard

#endif
