// Deadlines for the parts of a request a client controls the pace of: the
// head (from the connection's start, or the end of its previous request)
// and the body. An idle time-out alone lets a client that sends a byte now
// and then hold a connection, and its thread, for as long as it likes.
// A connection past its deadline is shut down; its own thread then sees
// the end of the stream and closes it as usual.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace busweb {

class RequestDeadlines {
public:
	using Clock = std::chrono::steady_clock;

	RequestDeadlines(std::chrono::seconds head, std::chrono::seconds body);
	~RequestDeadlines();
	RequestDeadlines(const RequestDeadlines &) = delete;
	RequestDeadlines &operator=(const RequestDeadlines &) = delete;

	// conn identifies a connection from opened() to closed(); fd is its socket.
	void opened(const void *conn, int fd) { arm(conn, fd, head_); }
	void head_received(const void *conn) { arm(conn, -1, body_); }
	// The request is complete and being answered: no deadline.
	void answering(const void *conn);
	// The answer went out; a next request on the connection starts its head.
	void request_done(const void *conn) { arm(conn, -1, head_); }
	void closed(const void *conn);

private:
	struct Entry {
		int fd = -1;
		bool armed = false;
		Clock::time_point deadline;
	};
	// fd < 0 keeps the known socket.
	void arm(const void *conn, int fd, Clock::duration after);
	void run();

	const Clock::duration head_, body_;
	std::mutex mutex_;
	std::condition_variable changed_;
	std::map<const void *, Entry> conns_;
	bool stop_ = false;
	std::thread thread_;
};

} // namespace busweb
