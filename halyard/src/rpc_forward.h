// A call passed on to the DNP3 application without waiting in the handler:
// the application's messages and status come back through the loop, and a
// call it leaves unanswered ends after kForwardTimeoutMs.
#pragma once

#include <cstdint>
#include <memory>

#include <libubus.h>

namespace halyard {

class Forward {
public:
	virtual ~Forward() = default;

	// Sends method(msg) to object id. on_done comes exactly once: later, or
	// before this returns when the call could not be sent.
	static void start(std::unique_ptr<Forward> forward, struct ubus_context *ctx, uint32_t id, const char *method,
			  struct blob_attr *msg);

protected:
	// Each message of the application's answer, in order.
	virtual void on_data(struct blob_attr *msg) = 0;
	// Once, with the call's status (UBUS_STATUS_TIMEOUT after the time-out);
	// the object is destroyed right after.
	virtual void on_done(int status) = 0;

private:
	static void data_cb(struct ubus_request *req, int type, struct blob_attr *msg);
	static void complete_cb(struct ubus_request *req, int status);
	static void timeout_cb(struct uloop_timeout *t);
	void done(int status);

	// The time-out with its owner: the callback finds it from the timeout alone.
	struct Timer {
		struct uloop_timeout t;
		Forward *owner;
	};

	struct ubus_request req_ = {};
	Timer timer_ = {};
	struct ubus_context *ctx_ = nullptr;
};

} // namespace halyard
