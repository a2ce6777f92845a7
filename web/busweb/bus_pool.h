// A small pool of bus connections, so that one slow call holds one
// connection and other requests go on over the others.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <json-c/json.h>

struct ubus_context;

namespace busweb {

// Connecting, freeing and serving a connection touch the event loop's
// process-wide state: every thread that does so holds this.
std::mutex &bus_loop_mutex();

class BusPool {
public:
	// socket: the bus socket ("" for the default); max: connections at most.
	BusPool(std::string socket, int max);
	~BusPool();
	BusPool(const BusPool &) = delete;
	BusPool &operator=(const BusPool &) = delete;

	// Calls object.method with the JSON object args; *reply gets the reply
	// members (a new object, possibly empty). Returns the bus status.
	int call(const std::string &object, const std::string &method, json_object *args, int timeout_ms,
		 json_object **reply);

	// Method signatures of the objects on the bus: {object: {method: {arg: type}}}.
	int list(json_object **objects, int timeout_ms);

private:
	ubus_context *acquire(int timeout_ms);
	void release(ubus_context *ctx, bool broken);

	std::string socket_;
	int max_;
	int open_ = 0;
	std::vector<ubus_context *> idle_;
	std::mutex mutex_;
	std::condition_variable freed_;
};

} // namespace busweb
