// Slows password guessing: failed logins are counted per user name and per
// client address, and past a few free ones each attempt must wait for a
// delay that doubles. A refused attempt never reaches the password hash.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace busweb {

class LoginThrottle {
public:
	using Clock = std::chrono::steady_clock;

	// Entries kept per table; beyond it the one idle longest is forgotten.
	explicit LoginThrottle(size_t max_entries = 1024) : max_entries_(max_entries) {}

	// Whether user may try a password from address now. Admitted attempts
	// count as failures until succeeded() says otherwise, so that parallel
	// guesses are counted before their hashes end. *wait_s: seconds until
	// an attempt is let through again (when refused).
	bool admit(const std::string &user, const std::string &address, int free_attempts, int max_delay_s,
		   int *wait_s);
	// The attempt was right: user and address start afresh.
	void succeeded(const std::string &user, const std::string &address);

private:
	struct Entry {
		int failures = 0;
		Clock::time_point last;		// of the last counted attempt
		Clock::time_point open_at;	// no attempt before
	};
	using Table = std::map<std::string, Entry>;
	void forget_old(Table &t, Clock::time_point now, Clock::duration quiet);

	std::mutex mutex_;
	Table users_;
	Table addresses_;
	size_t max_entries_;
};

} // namespace busweb
