/*
 * Keeps login sessions in one map from id to session, guarded by a single mutex that every public
 * method takes. create() reaps expired entries and pushes out the user's own surplus sessions.
 * touch() checks expiry and credential and restarts the idle time, while live() only reads.
 * expires is the idle end capped at the absolute end, so one comparison with now covers both
 * limits.
 */
#include "sessions.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>

namespace busweb {

// Reads 16 bytes, retrying after EINTR and after short reads, and spells them as 32 lowercase hex
// digits, high nibble first (byte 0xa5 gives "a5"). Any other error or a zero-byte read gives "".
std::string random_session_id()
{
	unsigned char bytes[16];
	size_t got = 0;
	while (got < sizeof(bytes)) {
		ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return "";
		got += static_cast<size_t>(n);
	}
	static const char hex[] = "0123456789abcdef";
	std::string id;
	for (unsigned char b : bytes) {
		id += hex[b >> 4];
		id += hex[b & 15];
	}
	return id;
}

// The caller holds mutex_. erase returns the next iterator, so entries can be removed while
// walking.
void Sessions::reap(Clock::time_point now)
{
	for (auto it = sessions_.begin(); it != sessions_.end();)
		it = it->second.expires <= now ? sessions_.erase(it) : std::next(it);
}

std::string Sessions::create(const std::string &user, int idle_timeout_s, int lifetime_s,
			     const std::string &credential, size_t per_user)
{
	std::string id = random_session_id();
	if (id.empty())
		return id;
	auto now = Clock::now();
	std::lock_guard<std::mutex> lock(mutex_);
	reap(now);
	// Repeats until the user holds fewer than per_user. With 3 held and per_user 2, two are
	// erased, and the new one brings the count back to 2.
	for (;;) {
		// The user's own session closest to its end gives way.
		size_t held = 0;
		auto oldest = sessions_.end();
		for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
			if (it->second.user != user)
				continue;
			held++;
			if (oldest == sessions_.end() || it->second.expires < oldest->second.expires)
				oldest = it;
		}
		if (held < per_user || oldest == sessions_.end())
			break;
		sessions_.erase(oldest);
	}
	Clock::duration idle = std::chrono::seconds(idle_timeout_s);
	Clock::time_point ends = now + std::chrono::seconds(lifetime_s);
	// For example, idle 300 s and lifetime 28800 s start expires at now + 300.
	sessions_[id] = { user, credential, idle, std::min(now + idle, ends), ends };
	return id;
}

bool Sessions::touch(const std::string &id, const std::map<std::string, std::string> &credentials)
{
	auto now = Clock::now();
	std::lock_guard<std::mutex> lock(mutex_);
	auto it = sessions_.find(id);
	if (it == sessions_.end())
		return false;
	Session &s = it->second;
	// A session made without a credential is never tied to the password map.
	bool current = s.credential.empty();
	if (!current) {
		auto c = credentials.find(s.user);
		current = c != credentials.end() && c->second == s.credential;
	}
	if (s.expires <= now || !current) {
		sessions_.erase(it);
		return false;
	}
	s.expires = std::min(now + s.idle, s.ends);
	return true;
}

bool Sessions::live(const std::string &id)
{
	std::lock_guard<std::mutex> lock(mutex_);
	auto it = sessions_.find(id);
	// Neither restarts the idle time nor erases an expired entry.
	return it != sessions_.end() && it->second.expires > Clock::now();
}

void Sessions::destroy(const std::string &id)
{
	std::lock_guard<std::mutex> lock(mutex_);
	sessions_.erase(id);
}

size_t Sessions::size()
{
	std::lock_guard<std::mutex> lock(mutex_);
	reap(Clock::now());
	return sessions_.size();
}

} // namespace busweb
