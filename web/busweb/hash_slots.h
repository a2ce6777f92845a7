// A bound on password hashes computed at once: each costs tens of
// milliseconds of CPU and memory, and logins beyond the bound wait for a
// slot instead of slowing everyone's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace busweb {

class HashSlots {
public:
	explicit HashSlots(int slots) : free_(slots) {}

	// Takes a slot, waiting up to timeout for one; false when none came.
	bool acquire(std::chrono::milliseconds timeout);
	void release();

	// Holds a slot for a scope.
	class Hold {
	public:
		Hold(HashSlots &slots, std::chrono::milliseconds timeout)
			: slots_(slots), held_(slots.acquire(timeout)) {}
		~Hold()
		{
			if (held_)
				slots_.release();
		}
		Hold(const Hold &) = delete;
		Hold &operator=(const Hold &) = delete;
		explicit operator bool() const { return held_; }

	private:
		HashSlots &slots_;
		bool held_;
	};

private:
	std::mutex mutex_;
	std::condition_variable freed_;
	int free_;
};

} // namespace busweb
