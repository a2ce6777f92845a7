// Login sessions: 128-bit random ids that expire after an idle time.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace busweb {

class Sessions {
public:
	using Clock = std::chrono::steady_clock;

	explicit Sessions(size_t max_sessions = 64) : max_(max_sessions) {}

	// A new session for user; "" when no random id could be had.
	std::string create(const std::string &user, int idle_timeout_s);
	// True (and the idle time restarts) when id names a live session.
	bool touch(const std::string &id);
	// True when id names a live session; the idle time goes on.
	bool live(const std::string &id);
	void destroy(const std::string &id);
	size_t size();

private:
	struct Session {
		std::string user;
		Clock::duration idle;
		Clock::time_point expires;
	};
	void reap(Clock::time_point now);

	std::mutex mutex_;
	std::map<std::string, Session> sessions_;
	size_t max_;
};

// 32 hex digits of getrandom(2); "" on failure.
std::string random_session_id();

} // namespace busweb
