/*
 * Counts free hash slots in free_: acquire waits on freed_ up to the timeout for one, and release
 * returns a slot and wakes one waiter.
 */
#include "hash_slots.h"

namespace busweb {

bool HashSlots::acquire(std::chrono::milliseconds timeout)
{
	std::unique_lock<std::mutex> lock(mutex_);
	if (!freed_.wait_for(lock, timeout, [&] { return free_ > 0; }))
		return false;
	free_--;
	return true;
}

void HashSlots::release()
{
	{
		std::lock_guard<std::mutex> lock(mutex_);
		free_++;
	}
	freed_.notify_one();
}

} // namespace busweb
