// What a local DNP3 run waits for. The library's threads report under the
// run's mutex; the requesting thread waits with a predicate and a deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <opendnp3/gen/ChannelState.h>
#include <opendnp3/gen/TaskCompletion.h>

namespace halyard {

class RunSignal {
public:
	using clock = std::chrono::steady_clock;

	void channel_state(opendnp3::ChannelState state)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		open_ = state == opendnp3::ChannelState::OPEN;
		ever_open_ = ever_open_ || open_;
		cv_.notify_all();
	}

	// The internal indications of every response, gathered.
	void indications(uint8_t lsb, uint8_t msb)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		iin_lsb_ |= lsb;
		iin_msb_ |= msb;
	}

	bool ever_open()
	{
		std::lock_guard<std::mutex> lock(mutex_);
		return ever_open_;
	}

	// The second octet of the gathered indications: the request's errors.
	uint8_t iin_msb()
	{
		std::lock_guard<std::mutex> lock(mutex_);
		return iin_msb_;
	}

	// The end of a response fragment; fin marks the last one of the response.
	void fragment_end(bool fin)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		fragments_++;
		fin_ = fin_ || fin;
		cv_.notify_all();
	}

	void task_done(opendnp3::TaskCompletion result)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		if (!done_)
			result_ = result;
		done_ = true;
		cv_.notify_all();
	}

	// A new scan is about to go out: forget how the last one ended.
	void rearm()
	{
		std::lock_guard<std::mutex> lock(mutex_);
		done_ = false;
		result_ = opendnp3::TaskCompletion::FAILURE_NO_COMMS;
	}

	// The host is stopping: every wait of the run ends now, as on its deadline.
	void cancel()
	{
		std::lock_guard<std::mutex> lock(mutex_);
		cancelled_ = true;
		cv_.notify_all();
	}

	bool wait_open(clock::time_point deadline)
	{
		std::unique_lock<std::mutex> lock(mutex_);
		return cv_.wait_until(lock, deadline, [this] { return open_ || cancelled_; }) && !cancelled_;
	}

	// Until the final fragment or the end of the scan task; false on the deadline.
	bool wait_answer(clock::time_point deadline)
	{
		std::unique_lock<std::mutex> lock(mutex_);
		return cv_.wait_until(lock, deadline, [this] { return fin_ || done_ || cancelled_; }) && !cancelled_;
	}

	bool final_seen()
	{
		std::lock_guard<std::mutex> lock(mutex_);
		return fin_;
	}

	unsigned fragments()
	{
		std::lock_guard<std::mutex> lock(mutex_);
		return fragments_;
	}

	// Waits until the time given, woken early only by the run's end.
	void pause_until(clock::time_point until)
	{
		std::unique_lock<std::mutex> lock(mutex_);
		cv_.wait_until(lock, until, [this] { return fin_ || cancelled_; });
	}

	opendnp3::TaskCompletion result()
	{
		std::lock_guard<std::mutex> lock(mutex_);
		return result_;
	}

private:
	std::mutex mutex_;
	std::condition_variable cv_;
	bool open_ = false;
	bool ever_open_ = false;
	uint8_t iin_lsb_ = 0, iin_msb_ = 0;
	bool fin_ = false;
	bool done_ = false;
	bool cancelled_ = false;
	unsigned fragments_ = 0;
	opendnp3::TaskCompletion result_ = opendnp3::TaskCompletion::FAILURE_NO_COMMS;
};

} // namespace halyard
