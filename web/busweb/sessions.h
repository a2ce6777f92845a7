// Login sessions: 128-bit random ids that end after an idle time, after an
// absolute lifetime, or when their user's password entry changes.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace busweb {

class Sessions {
public:
	using Clock = std::chrono::steady_clock;

	// per_user: sessions one user may hold when create() is not told.
	explicit Sessions(size_t per_user = 8) : per_user_(per_user) {}

	// A new session for user; "" when no random id could be had. The
	// session ends idle_timeout_s after its last use or lifetime_s after
	// now, and is only good while the user's password hash stays
	// credential. A user already holding per_user sessions loses the one
	// closest to its end; other users' sessions are never pushed out.
	std::string create(const std::string &user, int idle_timeout_s, int lifetime_s,
			   const std::string &credential, size_t per_user);
	std::string create(const std::string &user, int idle_timeout_s)
	{
		return create(user, idle_timeout_s, idle_timeout_s, "", per_user_);
	}
	// True (and the idle time restarts) when id names a live session whose
	// user still has the hash it logged in with (user name -> hash).
	bool touch(const std::string &id, const std::map<std::string, std::string> &credentials);
	// As above, for sessions made without a credential.
	bool touch(const std::string &id) { return touch(id, {}); }
	// True when id names a live session; the idle time goes on.
	bool live(const std::string &id);
	void destroy(const std::string &id);
	size_t size();

private:
	struct Session {
		std::string user;
		std::string credential;
		Clock::duration idle;
		Clock::time_point expires;	// idle end, never past ends
		Clock::time_point ends;		// absolute end
	};
	void reap(Clock::time_point now);

	std::mutex mutex_;
	std::map<std::string, Session> sessions_;
	size_t per_user_;
};

// 32 hex digits of getrandom(2); "" on failure.
std::string random_session_id();

} // namespace busweb
