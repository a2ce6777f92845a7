// Run scheduler: slots, one run per IEC 101 device, waiting runs in order.
#include <string.h>

#include <algorithm>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "logger.h"
#include "runs.h"

namespace bollard {
namespace {

// Every pipe registered by runs_track and not yet released, whether it is started, waiting or was
// never admitted; runs_drop_all walks this set.
std::set<ubus_pipe *> g_live;
std::deque<ubus_pipe *> g_waiting;
// Count of pipes with started set; raised only in start and lowered only in runs_release, so each
// run is counted once.
size_t g_started;
// Serial paths of started IEC 101 runs, compared as strings: a second run on the same path waits
// until the first is released.
std::set<std::string> g_busy_devices;
// Set only while runs_drop_all frees pipes, so the releases it causes start no waiting run.
bool g_dropping;

bool can_start(const ubus_pipe *pipe)
{
	if (g_started >= RUNS_MAX)
		return false;
	// A run without serial_device, such as IEC 104, needs only a free slot.
	return !pipe->serial_device || !g_busy_devices.count(pipe->serial_device);
}

void start(ubus_pipe *pipe)
{
	pipe->queued = false;
	pipe->started = true;
	g_started++;
	if (pipe->serial_device)
		g_busy_devices.insert(pipe->serial_device);
	run_launch(pipe);
}

// Starts waiting runs in call order; one whose device is busy lets later
// runs of other links pass.
void pump()
{
	if (g_dropping)
		return;
	for (auto it = g_waiting.begin(); it != g_waiting.end() && g_started < RUNS_MAX;) {
		ubus_pipe *pipe = *it;
		if (!can_start(pipe)) {
			++it;
			continue;
		}
		it = g_waiting.erase(it);
		start(pipe);
	}
}

} // namespace

void runs_track(ubus_pipe *pipe)
{
	g_live.insert(pipe);
}

bool runs_submit(ubus_pipe *pipe)
{
	// A new call starts at once only when nothing waits, so it cannot take a slot ahead of earlier
	// callers.
	if (g_waiting.empty() && can_start(pipe)) {
		start(pipe);
		return true;
	}
	if (g_waiting.size() >= RUNS_QUEUE_MAX)
		return false;
	_log(1, "Run waits: %zu runs started, %zu waiting\n", g_started, g_waiting.size());
	pipe->queued = true;
	g_waiting.push_back(pipe);
	// Pumping right after the push lets the new run start anyway when every run ahead of it waits
	// on a busy device.
	pump();
	return true;
}

void runs_release(ubus_pipe *pipe)
{
	g_live.erase(pipe);
	if (pipe->queued) {
		// remove and erase drop the pipe wherever it stands in the queue.
		g_waiting.erase(std::remove(g_waiting.begin(), g_waiting.end(), pipe), g_waiting.end());
		pipe->queued = false;
	}
	if (pipe->started) {
		pipe->started = false;
		g_started--;
		if (pipe->serial_device)
			g_busy_devices.erase(pipe->serial_device);
		pump();
	}
}

size_t runs_started(void)
{
	return g_started;
}

size_t runs_waiting(void)
{
	return g_waiting.size();
}

void runs_drop_all(void)
{
	g_dropping = true;
	// A copy is walked, so erasures from g_live while pipes are freed do not upset the loop.
	std::vector<ubus_pipe *> live(g_live.begin(), g_live.end());
	for (ubus_pipe *pipe : live) {
		// With no reader, nothing is relayed to the bus.
		pipe->reader = nullptr;
		ubus_free_pipe(pipe);
	}
	g_dropping = false;
}

} // namespace bollard
