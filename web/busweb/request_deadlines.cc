/*
 * One watcher thread, started by the constructor, keeps a map from connection pointer to socket
 * and deadline. arm() sets a deadline and wakes the thread. run() shuts down overdue sockets and
 * sleeps until the nearest remaining deadline. The destructor sets stop_ and joins the thread.
 * Because thread_ is declared last, every other member is initialized before run() starts.
 */
#include "request_deadlines.h"

#include <sys/socket.h>

namespace busweb {

RequestDeadlines::RequestDeadlines(std::chrono::seconds head, std::chrono::seconds body)
	: head_(head), body_(body), thread_([this] { run(); })
{
}

RequestDeadlines::~RequestDeadlines()
{
	{
		std::lock_guard<std::mutex> lock(mutex_);
		stop_ = true;
	}
	// The wakeup happens after the lock is released, so run() can take the lock at once.
	changed_.notify_one();
	thread_.join();
}

void RequestDeadlines::arm(const void *conn, int fd, Clock::duration after)
{
	{
		std::lock_guard<std::mutex> lock(mutex_);
		// Only opened() (fd >= 0) creates an entry; later calls on a connection that is already
		// closed find nothing and are ignored.
		auto it = fd >= 0 ? conns_.emplace(conn, Entry()).first : conns_.find(conn);
		if (it == conns_.end())
			return;
		if (fd >= 0)
			it->second.fd = fd;
		it->second.armed = true;
		it->second.deadline = Clock::now() + after;
	}
	changed_.notify_one();
}

void RequestDeadlines::answering(const void *conn)
{
	std::lock_guard<std::mutex> lock(mutex_);
	auto it = conns_.find(conn);
	if (it != conns_.end())
		it->second.armed = false;
}

void RequestDeadlines::closed(const void *conn)
{
	// The socket is closed only after this returns, so run() never shuts
	// down a descriptor number that has been given to another socket.
	std::lock_guard<std::mutex> lock(mutex_);
	conns_.erase(conn);
}

void RequestDeadlines::run()
{
	std::unique_lock<std::mutex> lock(mutex_);
	while (!stop_) {
		auto now = Clock::now();
		auto next = Clock::time_point::max();
		for (auto &c : conns_) {
			Entry &e = c.second;
			if (!e.armed)
				continue;
			if (e.deadline <= now) {
				// shutdown rather than close: the connection's own thread sees the stream end and
				// closes the socket; disarming keeps it from being shut down twice.
				shutdown(e.fd, SHUT_RDWR);
				e.armed = false;
			} else if (e.deadline < next) {
				next = e.deadline;
			}
		}
		// With no armed deadline, run() sleeps until arm() or the destructor notifies.
		if (next == Clock::time_point::max())
			changed_.wait(lock);
		else
			changed_.wait_until(lock, next);
	}
}

} // namespace busweb
