// Local DNP3 runs of deferred calls, off the host's event-loop thread.
//
// Each run gets a worker thread of its own, at most kMaxRuns at once, and
// runs of one endpoint (a TCP address and port, a serial device) go one at a
// time in the order they came: outstations drop an older master connection
// when a new one arrives. A run that finds no turn before its deadline is
// refused instead. Finished runs come back to the loop through one pipe, and
// their replies are sent from there: only the loop thread calls libubus.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "run_signal.h"

namespace halyard {

constexpr size_t kMaxRuns = 16;
// Runs queued behind busy endpoints or the run limit; more are refused.
constexpr size_t kMaxWaiting = 256;

class Run {
public:
	using clock = RunSignal::clock;

	virtual ~Run() = default;

	// The blocking DNP3 work, on the run's worker thread; it ends early once
	// signal is cancelled. It touches nothing the loop thread uses meanwhile.
	virtual void work() = 0;
	// Loop thread, after work(): answer the caller and complete its request.
	virtual void finish() = 0;
	// Loop thread, instead of work(): the run got no turn; why says it.
	virtual void refuse(const char *why) = 0;

	std::string endpoint; // runs with the same text go one at a time
	clock::time_point deadline; // the run's own time-out, counted from its call
	std::shared_ptr<RunSignal> signal = std::make_shared<RunSignal>();
};

// Starts the run at once or queues it; loop thread only.
void run_submit(std::unique_ptr<Run> run);

// Endpoint names: the address and port the channel connects to (the port
// as the stack takes it), the serial device however its path is spelled.
std::string tcp_endpoint(const char *ip, int port);
std::string serial_endpoint(const char *device);

// Texts of the refusals, as callers see them.
constexpr char kBusyEndpoint[] = "Endpoint busy: no turn within the time-out";
constexpr char kTooManyRuns[] = "Too many runs waiting";

} // namespace halyard
