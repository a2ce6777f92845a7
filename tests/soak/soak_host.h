// The device for the soak: a private bus daemon, one UCI folder with both
// plug-ins' packages, and one plugin-host loading halyard.so and bollard.so.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "testkit.h"

namespace soak {

class SoakHost {
public:
	// Writes the "dnp3_client" and "iec60870_client" packages, then starts
	// the host and waits for both objects.
	SoakHost(const std::string &dnp3_package, const std::string &iec_package);

	testkit::Bus &bus() { return bus_; }
	const std::string &socket() const { return bus_.socket(); }
	pid_t pid() const { return host_->pid(); }
	bool published() const { return published_; }
	std::string log() const { return host_->log(); }

	// SIGTERM, then waits up to deadline_ms: the exit status, or -1 when the
	// host is still running (it is killed when this object goes).
	int stop_within(int deadline_ms);

private:
	testkit::Bus bus_;
	std::unique_ptr<testkit::Process> host_;
	bool published_ = false;
};

// What the host holds: open descriptors, threads, resident kilobytes.
// Datagram sockets are left out of `fds`: they are the links to /dev/log
// (syslog(3)'s and the logging library's), which open and close as the
// machine's shared log collector comes and goes, not as the plug-ins work.
// `log_sockets` counts them.
struct HostUsage {
	int fds;
	int log_sockets;
	int threads;
	long rss_kb;
};
HostUsage host_usage(pid_t pid);

} // namespace soak
