// The logging library observed through the system-log collector.
#include <logger.h>
#include <syslog_capture.h>

#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "time_scale.h"

extern "C" {
// logger_module.c, a shared object of its own
int logger_module_init(int level, const char *ident);
void logger_module_log(int level, const char *text);
void logger_module_log_built(int level, const char *text);
}

namespace {

// Bound passed to every collector wait below, in the milliseconds its name gives; the 10000 base
// goes through fb_scaled.
const int kTimeoutMs = fb_scaled(10000);

// Each test starts a capture of the system log and builds an ident holding the process id, such as
// "logtest4242"; TearDown restores the default threshold and the fixed "logtest" ident, so one
// test's settings never reach the next.
class LoggerTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// Every test needs the capture, so a failure here stops the test with a hint about the
		// setting it lacks.
		ASSERT_EQ(0, syslog_capture_begin(&cap, nullptr)) << "FB_SYSLOG_FILE not set";
		ident = "logtest" + std::to_string(getpid());
	}
	void TearDown() override { logger_init(LOGGER_DEFAULT_LEVEL, LOGGER_FLAG_SYSLOG, "logtest"); }

	// Waits for a level-5 marker, after which every earlier line of this
	// process has been collected.
	void sync(const std::string &tag)
	{
		// Logged at LOGGER_ASSERT so the marker passes every threshold these tests set, including
		// 8, under which only level 5 lines appear.
		_log(LOGGER_ASSERT, "marker %s", tag.c_str());
		ASSERT_EQ(0, syslog_capture_wait(&cap, getpid(), ("^marker " + tag + "$").c_str(), kTimeoutMs, nullptr));
	}

	syslog_capture cap;
	std::string ident;
};

// Each pass sets a threshold and writes one line per level 0 to 5. Levels at or above it arrive
// once each under the test's ident, with the daemon facility and a severity from LOG_DEBUG for 0
// up to LOG_CRIT for 5; thresholds above 5 act as 5, below 0 as 0.
TEST_F(LoggerTest, ThresholdShowsLevelsAtOrAboveIt)
{
	static const int expected_severity[6] = {LOG_DEBUG, LOG_INFO, LOG_NOTICE, LOG_WARNING, LOG_ERR, LOG_CRIT};
	const struct {
		int threshold;
		int lowest_shown;
	} cases[] = {{0, 0}, {1, 1}, {3, 3}, {4, 4}, {5, 5}, {8, 5}, {-2, 0}};

	for (const auto &c : cases) {
		SCOPED_TRACE("threshold " + std::to_string(c.threshold));
		// The tag opens every line of this pass, so the exact counts below are not thrown off by
		// earlier passes' lines of the same level.
		const std::string tag = "t" + std::to_string(c.threshold);
		ASSERT_EQ(0, logger_init(c.threshold, LOGGER_FLAG_SYSLOG, ident.c_str()));
		for (int level = 0; level <= 5; level++)
			_log(level, "%s level %d\n", tag.c_str(), level);
		sync(tag);

		for (int level = 0; level <= 5; level++) {
			// The written lines end in a newline but the pattern stops at the level digit, so each
			// entry must arrive with the newline removed.
			const std::string re = "^" + tag + " level " + std::to_string(level) + "$";
			syslog_entry e;
			// For threshold 3, levels 0 to 2 must count 0 and levels 3 to 5 must count 1.
			bool shown = level >= c.lowest_shown;
			ASSERT_EQ(shown ? 1 : 0, syslog_capture_count(&cap, getpid(), re.c_str())) << "level " << level;
			if (!shown)
				continue;
			// Timeout 0 suffices because sync already saw the later marker; this only fetches the
			// entry for its ident and priority.
			ASSERT_EQ(0, syslog_capture_wait(&cap, getpid(), re.c_str(), 0, &e));
			EXPECT_EQ(ident, e.ident);
			EXPECT_EQ(LOG_DAEMON | expected_severity[level], e.priority);
		}
	}
}

// At the default threshold level 3 is hidden and 4 shown; line level 99 becomes 5 with LOG_CRIT,
// -7 becomes 0 and is hidden, and a 3000-character line arrives whole as one entry with both
// trailing newlines gone.
TEST_F(LoggerTest, DefaultLevelAndLongLines)
{
	ASSERT_EQ(0, logger_init(LOGGER_DEFAULT_LEVEL, LOGGER_FLAG_SYSLOG, ident.c_str()));
	_log(3, "recoverable problem");
	_log(4, "failure %d", 42);
	// Out-of-range line levels clamp into 0..5.
	_log(99, "beyond assertion");
	_log(-7, "below trace");
	const std::string long_text(3000, 'x');
	_log(4, "long %s end\n\n", long_text.c_str());
	sync("default");

	EXPECT_EQ(0, syslog_capture_count(&cap, getpid(), "^recoverable problem$"));
	EXPECT_EQ(0, syslog_capture_count(&cap, getpid(), "^below trace$"));
	EXPECT_EQ(1, syslog_capture_count(&cap, getpid(), "^failure 42$"));
	syslog_entry e;
	ASSERT_EQ(0, syslog_capture_wait(&cap, getpid(), "^beyond assertion$", 0, &e));
	EXPECT_EQ(LOG_DAEMON | LOG_CRIT, e.priority);
	EXPECT_EQ(1, syslog_capture_count(&cap, getpid(), ("^long " + long_text + " end$").c_str()));
}

// A null or empty ident, or flags of 7, make logger_init return -1 and leave threshold 0 and the
// first ident in force, as the trace line shows.
TEST_F(LoggerTest, RejectsBadArgumentsAndKeepsSettings)
{
	ASSERT_EQ(0, logger_init(0, LOGGER_FLAG_SYSLOG, ident.c_str()));
	EXPECT_EQ(-1, logger_init(4, LOGGER_FLAG_SYSLOG, nullptr));
	EXPECT_EQ(-1, logger_init(4, LOGGER_FLAG_SYSLOG, ""));
	EXPECT_EQ(-1, logger_init(4, 7, "other"));
	_log(0, "still tracing");
	sync("kept");
	syslog_entry e;
	ASSERT_EQ(0, syslog_capture_wait(&cap, getpid(), "^still tracing$", 0, &e));
	EXPECT_EQ(ident, e.ident);
}

TEST_F(LoggerTest, FlagZeroWritesStandardError)
{
	ASSERT_EQ(0, logger_init(0, 0, "errtest"));
	testing::internal::CaptureStderr();
	// Written as "ident: text", with the given trailing newline appearing once, not doubled.
	_log(2, "to stderr %s\n", "now");
	EXPECT_EQ("errtest: to stderr now\n", testing::internal::GetCapturedStderr());
}

// Writers in several threads while the ident changes: every line arrives
// once and whole, under one of the two idents.
TEST_F(LoggerTest, ConcurrentWritersAndReinit)
{
	// Four writers log 100 lines each, cycling levels 0 to 5, while the flipper re-initializes
	// with alternating idents; threshold 0 in every call keeps all 400 lines shown.
	constexpr int kThreads = 4, kLines = 100;
	const std::string other = ident + "b";
	ASSERT_EQ(0, logger_init(0, LOGGER_FLAG_SYSLOG, ident.c_str()));

	std::atomic<bool> done{false};
	std::thread flipper([&] {
		for (int i = 0; !done; i++)
			logger_init(0, LOGGER_FLAG_SYSLOG, (i % 2 ? other : ident).c_str());
	});
	std::vector<std::thread> writers;
	for (int t = 0; t < kThreads; t++)
		writers.emplace_back([t] {
			for (int n = 0; n < kLines; n++)
				_log(n % 6, "writer %d line %d", t, n);
		});
	for (auto &w : writers)
		w.join();
	done = true;
	flipper.join();

	// Waits for all 4 × 100 = 400 matching lines, bounded by kTimeoutMs.
	ASSERT_EQ(0, syslog_capture_wait_count(&cap, getpid(), "^writer [0-9]+ line [0-9]+$", kThreads * kLines, kTimeoutMs));
	struct Seen {
		std::string idents[2];
		// How often each writer's line number was seen; exactly 1 for every pair means nothing was
		// lost or repeated.
		int count[kThreads][kLines] = {};
		int foreign = 0;
	} seen{{ident, other}};
	// A lambda with no captures converts to the plain function pointer the collector takes; its
	// state travels as Seen through the void pointer.
	syslog_capture_foreach(&cap, getpid(), "^writer [0-9]+ line [0-9]+$", [](const syslog_entry *e, void *arg) {
		auto *s = static_cast<Seen *>(arg);
		int t = -1, n = -1;
		if (sscanf(e->message, "writer %d line %d", &t, &n) != 2 || t < 0 || t >= kThreads || n < 0 || n >= kLines ||
		    (e->ident != s->idents[0] && e->ident != s->idents[1]))
			s->foreign++;
		else
			s->count[t][n]++;
		return 0;
	}, &seen);
	EXPECT_EQ(0, seen.foreign);
	for (int t = 0; t < kThreads; t++)
		for (int n = 0; n < kLines; n++)
			ASSERT_EQ(1, seen.count[t][n]) << "writer " << t << " line " << n;
}

// The program's own syslog(3) identity and options (a plug-in host's) stay
// as it set them, whatever the library is told.
TEST_F(LoggerTest, LeavesTheProgramsSyslogIdentityAlone)
{
	const std::string host = "host" + std::to_string(getpid());
	// LOG_PID and LOG_PERROR make each program line carry the pid and be copied to standard error,
	// which the copy check below relies on.
	openlog(host.c_str(), LOG_PID | LOG_PERROR, LOG_USER);
	ASSERT_EQ(0, logger_init(0, LOGGER_FLAG_SYSLOG, ident.c_str()));
	_log(1, "library line");
	// Capture starts after the library line, so the copy holds only what the program's own syslog
	// call wrote.
	testing::internal::CaptureStderr();
	syslog(LOG_INFO, "program line");
	const std::string copy = testing::internal::GetCapturedStderr();
	sync("identity");
	closelog();

	syslog_entry e;
	ASSERT_EQ(0, syslog_capture_wait(&cap, getpid(), "^program line$", 0, &e));
	EXPECT_EQ(host, e.ident);
	EXPECT_EQ(LOG_USER | LOG_INFO, e.priority);
	EXPECT_EQ(host + "[" + std::to_string(getpid()) + "]: program line\n", copy) << "the standard error copy";
	ASSERT_EQ(0, syslog_capture_wait(&cap, getpid(), "^library line$", 0, &e));
	EXPECT_EQ(ident, e.ident);
	EXPECT_EQ(LOG_DAEMON | LOG_INFO, e.priority);
}

// Two modules in one process: each line carries the name and obeys the
// threshold of the module that wrote it; one that never called logger_init
// writes under the program's name at the default threshold.
TEST_F(LoggerTest, EachModuleKeepsItsOwnSettings)
{
	const std::string module_ident = ident + "m";
	ASSERT_EQ(0, logger_init(0, LOGGER_FLAG_SYSLOG, ident.c_str()));

	struct Line {
		const char *pattern, *ident; // ident nullptr: not written
	};
	// Syncs once, then for each line expects exactly one match under the given ident, or none when
	// the ident is nullptr.
	auto check = [&](const char *step, std::initializer_list<Line> lines) {
		sync(step);
		for (const Line &l : lines) {
			SCOPED_TRACE(std::string(step) + ": " + l.pattern);
			syslog_entry e;
			ASSERT_EQ(l.ident ? 1 : 0, syslog_capture_count(&cap, getpid(), l.pattern));
			if (!l.ident)
				continue;
			ASSERT_EQ(0, syslog_capture_wait(&cap, getpid(), l.pattern, 0, &e));
			EXPECT_EQ(l.ident, std::string(e.ident));
		}
	};

	_log(0, "program before");
	logger_module_log(0, "quiet before");
	// Level 0 is dropped and level 4 kept, the default threshold's split; the built format, which
	// is no literal, is still credited to the module.
	logger_module_log(4, "loud before");
	logger_module_log_built(4, "loud before");
	check("before", { { "^program before$", ident.c_str() },
			  { "^module quiet before$", nullptr },
			  { "^module loud before$", program_invocation_short_name },
			  { "^built loud before$", program_invocation_short_name } });

	// From here the module has its own ident and threshold 0, while the program keeps its own
	// settings.
	ASSERT_EQ(0, logger_module_init(0, module_ident.c_str()));
	_log(0, "program after");
	logger_module_log(0, "quiet after");
	logger_module_log_built(0, "quiet after");
	check("after", { { "^program after$", ident.c_str() },
			 { "^module quiet after$", module_ident.c_str() },
			 { "^built quiet after$", module_ident.c_str() } });

	// Raising the program's threshold to 4 hides its level-0 line but leaves the module's
	// threshold 0 in force.
	ASSERT_EQ(0, logger_init(4, LOGGER_FLAG_SYSLOG, ident.c_str()));
	_log(0, "program raised");
	logger_module_log(0, "quiet raised");
	check("raised", { { "^program raised$", nullptr },
			  { "^module quiet raised$", module_ident.c_str() } });
	// TearDown resets only the program's settings, so the module's threshold is put back to the
	// default here.
	ASSERT_EQ(0, logger_module_init(LOGGER_DEFAULT_LEVEL, module_ident.c_str()));
}

} // namespace
