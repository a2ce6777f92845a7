#include "sessions.h"

#include <sys/random.h>

#include <cerrno>

namespace busweb {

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

void Sessions::reap(Clock::time_point now)
{
	for (auto it = sessions_.begin(); it != sessions_.end();)
		it = it->second.expires <= now ? sessions_.erase(it) : std::next(it);
}

std::string Sessions::create(const std::string &user, int idle_timeout_s)
{
	std::string id = random_session_id();
	if (id.empty())
		return id;
	auto now = Clock::now();
	std::lock_guard<std::mutex> lock(mutex_);
	reap(now);
	if (sessions_.size() >= max_) {
		// Full of live sessions: the one closest to expiry gives way.
		auto oldest = sessions_.begin();
		for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
			if (it->second.expires < oldest->second.expires)
				oldest = it;
		sessions_.erase(oldest);
	}
	Clock::duration idle = std::chrono::seconds(idle_timeout_s);
	sessions_[id] = { user, idle, now + idle };
	return id;
}

bool Sessions::touch(const std::string &id)
{
	auto now = Clock::now();
	std::lock_guard<std::mutex> lock(mutex_);
	auto it = sessions_.find(id);
	if (it == sessions_.end())
		return false;
	if (it->second.expires <= now) {
		sessions_.erase(it);
		return false;
	}
	it->second.expires = now + it->second.idle;
	return true;
}

bool Sessions::live(const std::string &id)
{
	std::lock_guard<std::mutex> lock(mutex_);
	auto it = sessions_.find(id);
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
