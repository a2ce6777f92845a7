// Forwarded calls: asynchronous invoke, relay, time-out, completion.
#include <set>
#include <vector>

#include "forward.h"
#include "logger.h"

namespace bollard {
namespace {

// Holds every call between a successful forward_start and its finish; forward_pending counts this
// set.
std::set<forward_call *> g_forwards;

void finish(forward_call *call, int status)
{
	// The timer is cancelled first so it cannot fire on a deleted call. on_done may replace the
	// status that answers the deferred request.
	uloop_timeout_cancel(&call->timer.t);
	int result = call->on_done ? call->on_done(call, status) : status;
	ubus_complete_deferred_request(call->ctx, &call->deferred, result);
	g_forwards.erase(call);
	delete call;
}

void data_cb(struct ubus_request *req, int, struct blob_attr *msg)
{
	auto *call = static_cast<forward_call *>(req->priv);
	if (call && call->on_data)
		call->on_data(call, msg);
}

void complete_cb(struct ubus_request *req, int status)
{
	auto *call = static_cast<forward_call *>(req->priv);
	if (call)
		finish(call, status);
}

void timeout_cb(struct uloop_timeout *t)
{
	// Gets the call back through the forward_timer that embeds t.
	forward_call *call = container_of(t, forward_call::forward_timer, t)->call;

	_log(3, "Forwarded call got no answer in time\n");
	// a late answer then finds no request and is dropped
	ubus_abort_request(call->ctx, &call->req);
	finish(call, UBUS_STATUS_TIMEOUT);
}

} // namespace

int forward_start(struct ubus_context *ctx, struct ubus_request_data *req, uint32_t id,
		  const char *method, struct blob_attr *msg, int timeout_ms,
		  std::function<void(forward_call *, struct blob_attr *)> on_data,
		  std::function<int(forward_call *, int)> on_done)
{
	auto *call = new forward_call();
	call->ctx = ctx;
	call->on_data = std::move(on_data);
	call->on_done = std::move(on_done);
	// On failure the call is freed before anything is deferred, so the caller still answers its
	// request itself with rc.
	int rc = ubus_invoke_async_fd(ctx, id, method, msg, &call->req, -1);
	if (rc != 0) {
		delete call;
		return rc;
	}
	// The callbacks and priv are set only after the invoke has set up req.
	call->req.data_cb = data_cb;
	call->req.complete_cb = complete_cb;
	call->req.priv = call;
	ubus_defer_request(ctx, req, &call->deferred);
	call->timer.t.cb = timeout_cb;
	call->timer.call = call;
	uloop_timeout_set(&call->timer.t, timeout_ms);
	g_forwards.insert(call);
	// Registers req for asynchronous completion; data_cb and complete_cb then run from the event
	// loop.
	ubus_complete_request_async(ctx, &call->req);
	return 0;
}

size_t forward_pending(void)
{
	return g_forwards.size();
}

void forward_drop_all(void)
{
	// Copies the set and clears it, then deletes each call without calling on_done or completing
	// its deferred request.
	std::vector<forward_call *> calls(g_forwards.begin(), g_forwards.end());
	g_forwards.clear();
	for (forward_call *call : calls)
		delete call;
}

} // namespace bollard
