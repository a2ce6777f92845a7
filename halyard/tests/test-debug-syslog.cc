// Traces switched to the system log, read back from the collector's file.
#include <syslog.h>

#include <gtest/gtest.h>

#include "child_process.h"
#include "debug.h"
#include "syslog_capture.h"

namespace {

const char *const kWords[] = { "error", "warning", "info", "debug", "verbose" };

// Traces every level from a child at the given threshold, then a marker.
pid_t trace_all_levels(int threshold)
{
	// The child sets the globals, so the test process keeps its own settings. It traces every
	// level, then drops the threshold to 0 so that the error-level marker is still written and
	// shows that all earlier lines have arrived.
	Child child([threshold](int) {
		g_debug_level = threshold;
		g_debug_syslog = 1;
		for (int level = TRACE_ERROR; level <= TRACE_VERBOSE; level++)
			debug_trace(level, "syslog_test", "%s -> %s trace", kWords[level]);
		g_debug_level = 0;
		debug_trace(TRACE_ERROR, "syslog_test", "%s -> marker");
	});
	child.finish();
	EXPECT_EQ(child.err(), "") << "nothing goes to standard error once switched";
	return child.pid();
}

TEST(TraceSyslog, PriorityPerLevelAndThreshold)
{
	// Indexed by trace level: debug and verbose both map to LOG_DEBUG, and only the low three bits
	// of the read priority, the severity, are compared.
	const int priority[] = { LOG_ERR, LOG_WARNING, LOG_INFO, LOG_DEBUG, LOG_DEBUG };

	for (int threshold : { 0, 3, 4 }) {
		struct syslog_capture cap;
		ASSERT_EQ(syslog_capture_begin(&cap, nullptr), 0);
		pid_t pid = trace_all_levels(threshold);

		ASSERT_EQ(syslog_capture_wait(&cap, pid, "^syslog_test -> marker$", 10000, nullptr), 0)
			<< "threshold " << threshold;
		for (int level = TRACE_ERROR; level <= TRACE_VERBOSE; level++) {
			std::string pattern = std::string("^syslog_test -> ") + kWords[level] + " trace$";
			struct syslog_entry e;
			// At threshold 3, error through debug are written and verbose is not.
			bool written = level <= threshold;

			EXPECT_EQ(syslog_capture_count(&cap, pid, pattern.c_str()), written ? 1 : 0)
				<< kWords[level] << " at threshold " << threshold;
			if (written) {
				ASSERT_EQ(syslog_capture_wait(&cap, pid, pattern.c_str(), 0, &e), 0);
				EXPECT_EQ(e.priority & 7, priority[level]) << kWords[level];
			}
		}
	}
}

TEST(TraceSyslog, NegativeThresholdWritesNothing)
{
	struct syslog_capture cap;
	ASSERT_EQ(syslog_capture_begin(&cap, nullptr), 0);
	pid_t pid = trace_all_levels(-1);

	ASSERT_EQ(syslog_capture_wait(&cap, pid, "^syslog_test -> marker$", 10000, nullptr), 0);
	// A count with no pattern covers every line from the child, so a total of one, the marker,
	// means no level passed a negative threshold.
	EXPECT_EQ(syslog_capture_count(&cap, pid, nullptr), 1);
}

} // namespace
