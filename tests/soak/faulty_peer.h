// Outstations that never answer usefully, on a loopback port of their own:
// silent (accepts and never sends), garbage (sends random bytes on accept
// and after every read) and dropped (accepts and closes at once). They speak
// no protocol, so the same peer stands in for a DNP3 or an IEC 104 station.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace soak {

enum class Fault { silent, garbage, dropped };

const char *fault_name(Fault f);

class FaultyPeer {
public:
	explicit FaultyPeer(Fault fault);
	~FaultyPeer();
	FaultyPeer(const FaultyPeer &) = delete;
	FaultyPeer &operator=(const FaultyPeer &) = delete;

	Fault fault() const { return fault_; }
	int port() const { return port_; }
	// Connections accepted so far.
	int accepted() const { return accepted_; }

private:
	void serve();

	Fault fault_;
	int listen_fd_ = -1;
	int wake_[2] = { -1, -1 };
	int port_ = 0;
	std::atomic<int> accepted_{ 0 };
	std::thread thread_;
};

} // namespace soak
