/*
 * Checks debug_trace writing to standard error. It covers which levels pass a threshold, that each
 * line is flushed with no newline added, that the first call records the start time even when
 * nothing is written, and that lines from several threads never interleave. Child runs code in a
 * forked process so that global changes and stream buffering stay out of the test process.
 * StderrCapture sets the threshold and collects what is written.
 */
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child_process.h"
#include "debug.h"
#include "trace_capture.h"

namespace {

using Lines = std::vector<std::string>;

const char *const kWords[] = { "error", "warning", "info", "debug", "verbose" };

TEST(Trace, ThresholdSelectsLevels)
{
	// Runs from -2 to 5, past both ends of the levels, so both the write-nothing and the write-all
	// cases are checked; the expected list follows level <= threshold.
	for (int threshold = -2; threshold <= 5; threshold++) {
		StderrCapture err(threshold);
		Lines want;

		for (int level = TRACE_ERROR; level <= TRACE_VERBOSE; level++) {
			// The first %s is filled with the function name given before the format, so the
			// caller's arguments start at the second conversion.
			debug_trace(level, "threshold_test", "%s -> %s at %d\n", kWords[level], threshold);
			EXPECT_EQ(g_debug_no_timestamp, 0);
			if (level <= threshold)
				want.push_back(std::string("threshold_test -> ") + kWords[level] + " at " +
					       std::to_string(threshold));
		}
		EXPECT_EQ(err.lines(), want) << "threshold " << threshold;
	}
}

// Standard error gets the format as it stands: no newline added, and the
// line is out even while the process goes on with a fully buffered stream.
TEST(Trace, StandardErrorIsFlushedWithoutAddedNewline)
{
	Child child([](int) {
		static char buf[BUFSIZ];
		// A fully buffered stream would hold the line until exit, so seeing it while the child
		// waits shows that debug_trace flushes.
		setvbuf(stderr, buf, _IOFBF, sizeof(buf));
		g_debug_level = 0;
		g_debug_syslog = 0;
		debug_trace(TRACE_ERROR, "rpc_parse_app_layer_ops", "%s -> Missing timeout");
		child_wait_go();
	});

	EXPECT_TRUE(child.wait_stderr("rpc_parse_app_layer_ops -> Missing timeout"))
		<< "trace not flushed while the child runs: \"" << child.err() << "\"";
	EXPECT_EQ(child.finish(), 0);
	EXPECT_EQ(child.err(), "rpc_parse_app_layer_ops -> Missing timeout");
}

struct ClockReport {
	int initialized_before, initialized_after, no_timestamp_after;
	struct timespec t0_first, t0_second;
};

bool operator<=(const timespec &a, const timespec &b)
{
	return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec <= b.tv_nsec);
}

// The first trace takes the clock even when nothing is written.
TEST(Trace, FirstTraceTakesTheClockWhenSilenced)
{
	struct timespec before, after;
	clock_gettime(CLOCK_REALTIME, &before);

	Child child([](int report) {
		ClockReport r{};
		// As at load time, whatever the test process traced before the fork.
		g_debug_initialized = 0;
		g_debug_t0 = {};
		g_debug_level = -1;
		r.initialized_before = g_debug_initialized;
		debug_trace(TRACE_ERROR, "clock_test", "%s -> first");
		r.initialized_after = g_debug_initialized;
		r.no_timestamp_after = g_debug_no_timestamp;
		r.t0_first = g_debug_t0;
		struct timespec later;
		// Spins until the clock has moved past the recorded start, so a second trace that read the
		// clock again would leave a different t0.
		do
			clock_gettime(CLOCK_REALTIME, &later);
		while (later <= r.t0_first);
		debug_trace(TRACE_VERBOSE, "clock_test", "%s -> second");
		r.t0_second = g_debug_t0;
		// The struct goes through the report pipe in one write; a short write exits with status 1,
		// which fails the finish check.
		if (write(report, &r, sizeof(r)) != sizeof(r))
			_exit(1);
	});
	ASSERT_EQ(child.finish(), 0);
	clock_gettime(CLOCK_REALTIME, &after);

	ASSERT_EQ(child.report().size(), sizeof(ClockReport));
	ClockReport r;
	memcpy(&r, child.report().data(), sizeof(r));
	EXPECT_EQ(r.initialized_before, 0);
	EXPECT_NE(r.initialized_after, 0);
	EXPECT_EQ(r.no_timestamp_after, 0);
	EXPECT_TRUE(before <= r.t0_first && r.t0_first <= after);
	EXPECT_EQ(r.t0_second.tv_sec, r.t0_first.tv_sec);
	EXPECT_EQ(r.t0_second.tv_nsec, r.t0_first.tv_nsec);
	EXPECT_EQ(child.err(), "");
}

// Event-loop and DNP3 worker threads trace at once; every line stays whole.
TEST(Trace, ConcurrentTracesStayWhole)
{
	constexpr int kThreads = 4, kEach = 200;
	StderrCapture err(4);
	std::atomic<int> ready{ 0 };
	std::vector<std::thread> threads;

	for (int t = 0; t < kThreads; t++)
		threads.emplace_back([t, &ready] {
			// A spin barrier: no thread traces until all have started, so the traces really
			// overlap.
			ready++;
			while (ready < kThreads)
				;
			for (int i = 0; i < kEach; i++)
				debug_trace(i % 5, "worker", "%s -> thread %d trace %d\n", t, i);
		});
	for (auto &th : threads)
		th.join();

	Lines lines = err.lines();
	ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kEach));
	for (const auto &l : lines)
		EXPECT_EQ(l.rfind("worker -> thread ", 0), 0u) << l;
	EXPECT_EQ(g_debug_no_timestamp, 0);
	EXPECT_NE(g_debug_initialized, 0);
}

} // namespace
