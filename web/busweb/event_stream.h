// Live values for the page: busweb subscribes once, for every browser, to
// the notifications of "iec60870_client.app" and passes each on as a
// Server-Sent Event on GET /events?session=ID. A stream needs a live session
// and "latest" of that object on the access list (the stream continues what
// "latest" answered); both are checked again while it runs.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <microhttpd.h>

#include "sessions.h"
#include "settings.h"

struct ubus_context;

namespace busweb {

// The object whose notifications are passed on, and the method that grants them.
extern const char kStreamObject[];
extern const char kStreamMethod[];

// Streams at once (each holds a connection and its thread).
constexpr size_t kMaxStreams = 8;
// Events waiting for one slow browser; beyond, it is told to read "latest" again.
constexpr size_t kMaxQueuedEvents = 256;

class EventStream {
public:
	// socket: the bus socket ("" for the default); heartbeat_s: the pause
	// after which a stream sends a comment and checks its session again.
	EventStream(std::string socket, Sessions &sessions, std::function<Settings()> settings,
		    int heartbeat_s = 15);
	~EventStream();
	EventStream(const EventStream &) = delete;
	EventStream &operator=(const EventStream &) = delete;

	// Answers a request for /events.
	MHD_Result answer(MHD_Connection *c, const char *method);
	// Ends every stream and the subscription; later requests are refused.
	void stop();

	struct Client;

private:
	bool allowed(const std::string &session);
	void broadcast(const std::string &event);
	void run();
	static ssize_t read_cb(void *cls, uint64_t pos, char *buf, size_t max);
	static void free_cb(void *cls);

	std::string socket_;
	Sessions &sessions_;
	std::function<Settings()> settings_;
	int heartbeat_s_;

	std::mutex mutex_;              // guards everything below
	std::condition_variable changed_;
	std::set<std::shared_ptr<Client>> clients_;
	bool subscribed_ = false;
	bool stopping_ = false;
	int wake_[2] = { -1, -1 };      // wakes the bus thread
	std::thread bus_thread_;
};

} // namespace busweb
