// logd and logread run as real processes on private socket paths.
#include <syslog_capture.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "time_scale.h"

extern char **environ;

namespace {

// This many milliseconds bound each wait_until and capture wait below.
const int kTimeoutMs = fb_scaled(10000);

std::string bin(const char *name)
{
	const char *dir = getenv("FB_BIN_DIR");
	return std::string(dir ? dir : ".") + "/" + name;
}

pid_t spawn(const std::vector<std::string> &args)
{
	std::vector<char *> argv;
	for (const auto &a : args)
		argv.push_back(const_cast<char *>(a.c_str()));
	argv.push_back(nullptr);
	pid_t pid = -1;
	// posix_spawn does no PATH search, so args[0] must be a path; the child inherits this
	// environment.
	EXPECT_EQ(0, posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ));
	return pid;
}

int wait_exit(pid_t pid)
{
	int status = 0;
	if (waitpid(pid, &status, 0) != pid)
		return -1;
	// The result follows the shell style, so a child killed by SIGKILL gives 128 + SIGKILL.
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int run(const std::vector<std::string> &args)
{
	return wait_exit(spawn(args));
}

sockaddr_un address(const std::string &path)
{
	sockaddr_un sun = {};
	sun.sun_family = AF_UNIX;
	snprintf(sun.sun_path, sizeof(sun.sun_path), "%s", path.c_str());
	return sun;
}

// Sends one datagram; false when nothing listens at path.
bool send_line(const std::string &path, const std::string &text)
{
	int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
	sockaddr_un sun = address(path);
	// The send fails when no socket is bound at path, so the result tells whether a collector
	// listens there.
	bool ok = sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr *>(&sun), sizeof(sun)) ==
		  static_cast<ssize_t>(text.size());
	close(fd);
	return ok;
}

bool wait_until(const std::function<bool()> &cond)
{
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
	while (!cond()) {
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	return true;
}

// Running and not yet a zombie (a background logd is reaped by init).
bool alive(pid_t pid)
{
	std::string stat;
	std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
	// The command name in /proc/PID/stat sits in parentheses and may itself contain ')' or spaces,
	// so the state letter is taken two characters after the last ')'. Z and X count as not alive;
	// an unreadable file gives an empty string and false.
	size_t close = stat.rfind(')');
	return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
	       stat[close + 2] != 'X';
}

class Logd : public ::testing::Test {
protected:
	void SetUp() override
	{
		// Each test gets its own directory and socket path, so no test touches the system log
		// socket or another test's collector.
		char tmpl[] = "/tmp/logd-test.XXXXXX";
		ASSERT_NE(nullptr, mkdtemp(tmpl));
		dir = tmpl;
		sock = dir + "/log";
	}
	void TearDown() override
	{
		// Every collector started by a test is stopped through its pid file, even after a failed
		// assertion, before the directory goes.
		for (const auto &p : pidfiles)
			run({bin("logd"), "-k", "-P", p});
		std::filesystem::remove_all(dir);
	}

	// A background logd on the test's socket; returns once it answers.
	void start(const std::string &name)
	{
		// The pid file is recorded before the start, so TearDown stops the collector even if this
		// assertion fails.
		pidfiles.push_back(dir + "/" + name + ".pid");
		ASSERT_EQ(0, run({bin("logd"), "-d", "-S", sock, "-f", dir + "/" + name, "-P", pidfiles.back()}));
	}
	int stop(const std::string &name) { return run({bin("logd"), "-k", "-P", dir + "/" + name + ".pid"}); }

	syslog_capture capture(const std::string &name)
	{
		syslog_capture c;
		EXPECT_EQ(0, syslog_capture_begin(&c, (dir + "/" + name).c_str()));
		c.start = 0;
		return c;
	}

	std::string dir, sock;
	std::vector<std::string> pidfiles;
};

TEST_F(Logd, RecordsEachSendersRealPid)
{
	start("out");
	constexpr int kSenders = 4, kLines = 50;
	std::vector<pid_t> senders;
	for (int i = 0; i < kSenders; i++) {
		pid_t pid = fork();
		ASSERT_GE(pid, 0);
		// The child sends and leaves with _exit, skipping the parent's copied exit handlers and
		// stdio buffers.
		if (pid == 0) {
			for (int n = 0; n < kLines; n++) {
				// claims pid 1: the collector must record the real sender
				std::string line = "<27>Dec 16 09:00:00 sender[1]: sender " + std::to_string(i) +
						   " line " + std::to_string(n);
				if (!send_line(sock, line))
					_exit(1);
			}
			_exit(0);
		}
		senders.push_back(pid);
	}
	for (pid_t pid : senders)
		ASSERT_EQ(0, wait_exit(pid));

	syslog_capture c = capture("out");
	for (int i = 0; i < kSenders; i++) {
		const std::string re = "^sender " + std::to_string(i) + " line [0-9]+$";
		ASSERT_EQ(0, syslog_capture_wait_count(&c, senders[i], re.c_str(), kLines, kTimeoutMs)) << i;
		EXPECT_EQ(kLines, syslog_capture_count(&c, 0, re.c_str()));
	}
	syslog_entry e;
	// The datagram's <27> must survive as the priority, and its ident must lose the claimed "[1]".
	ASSERT_EQ(0, syslog_capture_wait(&c, senders[0], "line 7$", 0, &e));
	EXPECT_STREQ("sender", e.ident);
	EXPECT_EQ(27, e.priority);
}

TEST_F(Logd, ReplacesStaleSocket)
{
	int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
	sockaddr_un sun = address(sock);
	ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr *>(&sun), sizeof(sun)));
	// The socket file is left with no listener behind it, which the failed send confirms.
	close(fd);  // the file stays behind, nobody listens
	ASSERT_FALSE(send_line(sock, "nobody"));

	start("out");
	ASSERT_TRUE(send_line(sock, "<14>t: after takeover"));
	syslog_capture c = capture("out");
	EXPECT_EQ(0, syslog_capture_wait(&c, getpid(), "^after takeover$", kTimeoutMs, nullptr));
}

TEST_F(Logd, RefusesToReplaceOtherFiles)
{
	// A regular file at the socket path must come through the refused start unchanged.
	std::ofstream(sock) << "not a socket";
	EXPECT_EQ(1, run({bin("logd"), "-S", sock, "-f", dir + "/out"}));
	std::ifstream in(sock);
	std::string text;
	std::getline(in, text);
	EXPECT_EQ("not a socket", text);
}

// A second collector on a live socket forwards to the first and hands the
// path back when it stops, so the first loses nothing.
TEST_F(Logd, SecondCollectorForwardsAndRestores)
{
	start("first");
	// The second collector finds the first one live, so one datagram must land in both output
	// files: directly in the second, forwarded in the first.
	start("second");
	ASSERT_TRUE(send_line(sock, "<14>t: while both run"));
	syslog_capture first = capture("first"), second = capture("second");
	EXPECT_EQ(0, syslog_capture_wait(&second, getpid(), "^while both run$", kTimeoutMs, nullptr));
	EXPECT_EQ(0, syslog_capture_wait(&first, getpid(), "^while both run$", kTimeoutMs, nullptr));

	// Once the second stops, the path belongs to the first again, so a new datagram reaches it
	// directly.
	ASSERT_EQ(0, stop("second"));
	ASSERT_TRUE(send_line(sock, "<14>t: after second stopped"));
	EXPECT_EQ(0, syslog_capture_wait(&first, getpid(), "^after second stopped$", kTimeoutMs, nullptr));

	ASSERT_EQ(0, stop("first"));
	EXPECT_FALSE(std::filesystem::exists(sock));
	for (const auto &entry : std::filesystem::directory_iterator(dir))
		EXPECT_EQ(std::string::npos, entry.path().string().find("displaced")) << entry.path();
}

TEST_F(Logd, SigtermKeepsQueuedLinesAndCleansUp)
{
	const std::string out = dir + "/out", pidfile = dir + "/fg.pid";
	// Started in the foreground so the test can signal and reap it; the pid file appearing is the
	// sign that it is ready.
	pid_t pid = spawn({bin("logd"), "-S", sock, "-f", out, "-P", pidfile});
	ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(pidfile); }));
	for (int n = 0; n < 20; n++)
		ASSERT_TRUE(send_line(sock, "<14>t: queued " + std::to_string(n)));
	// The 20 datagrams already sent must all be in the output once the collector exits 0 after
	// SIGTERM.
	ASSERT_EQ(0, kill(pid, SIGTERM));
	EXPECT_EQ(0, wait_exit(pid));

	syslog_capture c = capture("out");
	EXPECT_EQ(20, syslog_capture_count(&c, getpid(), "^queued [0-9]+$"));
	EXPECT_FALSE(std::filesystem::exists(sock));
	EXPECT_FALSE(std::filesystem::exists(pidfile));
}

// Under an emulator /proc names the process after the emulator ("(qemu-arm)"
// in /proc/PID/stat): the collector is found and stopped all the same, and
// a pid file naming a process that is no collector leaves that one alone.
TEST_F(Logd, StopFindsTheCollectorByItsPidFileNotItsName)
{
	const std::string emulated = dir + "/qemu-arm", pidfile = dir + "/emulated.pid";
	pidfiles.push_back(pidfile);
	// Started through a symlink named qemu-arm, the kernel names the process after that link,
	// which the check of /proc/PID/stat below confirms.
	ASSERT_EQ(0, symlink(bin("logd").c_str(), emulated.c_str()));
	ASSERT_EQ(0, run({emulated, "-d", "-S", sock, "-f", dir + "/emulated", "-P", pidfile}));
	pid_t pid = 0;
	std::ifstream(pidfile) >> pid;
	ASSERT_GT(pid, 0);
	std::string stat;
	std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
	ASSERT_NE(std::string::npos, stat.find(" (qemu-arm) ")) << stat;

	EXPECT_EQ(0, run({bin("logd"), "-k", "-P", pidfile}));
	EXPECT_FALSE(std::filesystem::exists(pidfile));
	EXPECT_FALSE(std::filesystem::exists(sock));
	EXPECT_TRUE(wait_until([&] { return !alive(pid); })) << "the collector still runs";

	// This pid file is written by hand, and no process holds a lock on it, so logd -k must find
	// nothing running and must leave the sleep process alone.
	pid_t other = spawn({"/bin/sleep", "600"});
	std::ofstream(dir + "/other.pid") << other << "\n";
	EXPECT_EQ(0, run({bin("logd"), "-k", "-P", dir + "/other.pid"}));
	EXPECT_TRUE(alive(other)) << "a process that is no collector was signalled";
	kill(other, SIGKILL);
	EXPECT_EQ(128 + SIGKILL, wait_exit(other));
}

TEST_F(Logd, StopWithoutRunningCollectorSucceeds)
{
	EXPECT_EQ(0, run({bin("logd"), "-k", "-P", dir + "/none.pid"}));
	// With no -P, logd -k exits 2.
	EXPECT_EQ(2, run({bin("logd"), "-k"}));
}

TEST_F(Logd, LogreadFiltersAndFormats)
{
	const std::string file = dir + "/collected";
	// Priorities 27, 30 and 14 print as daemon.err, daemon.info and user.info. Under UTC, the
	// times 0.000001, 60.5 and 120.0 print as 00:00:00, 00:01:00 and 00:02:00, since only whole
	// seconds are shown. The foreign line is skipped, and "\011" decodes to a tab.
	std::ofstream(file) << "0.000001\t27\tiec60870_client\t100\tFailed to parse\n"
			       "60.5\t30\thalyard\t200\tchannel state change: OPENING\n"
			       "not a collected line\n"
			       "120.0\t14\t\t100\tno ident\\011tab\n";
	const struct {
		std::vector<std::string> args;
		std::string expect;
	} cases[] = {
		{{}, "Thu Jan  1 00:00:00 1970 daemon.err iec60870_client[100]: Failed to parse\n"
		     "Thu Jan  1 00:01:00 1970 daemon.info halyard[200]: channel state change: OPENING\n"
		     "Thu Jan  1 00:02:00 1970 user.info -[100]: no ident\ttab\n"},
		{{"-p", "200"}, "Thu Jan  1 00:01:00 1970 daemon.info halyard[200]: channel state change: OPENING\n"},
		{{"-e", "^(Failed|no)"}, "Thu Jan  1 00:00:00 1970 daemon.err iec60870_client[100]: Failed to parse\n"
					 "Thu Jan  1 00:02:00 1970 user.info -[100]: no ident\ttab\n"},
		{{"-p", "100", "-l", "1"}, "Thu Jan  1 00:02:00 1970 user.info -[100]: no ident\ttab\n"},
		{{"-l", "0"}, ""},
	};
	for (const auto &c : cases) {
		// TZ=UTC pins the epoch times. Each argument is single-quoted so the shell leaves regex
		// characters such as '(' and '|' alone.
		std::string cmd = "TZ=UTC " + bin("logread") + " -F " + file;
		for (const auto &a : c.args)
			cmd += " '" + a + "'";
		SCOPED_TRACE(cmd);
		FILE *p = popen(cmd.c_str(), "r");
		ASSERT_NE(nullptr, p);
		std::string got;
		char buf[512];
		size_t n;
		while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
			got.append(buf, n);
		EXPECT_EQ(0, pclose(p));
		EXPECT_EQ(c.expect, got);
	}
	// A file that cannot be opened exits 1, and a pattern that does not compile exits 2.
	EXPECT_EQ(1, run({bin("logread"), "-F", dir + "/absent"}));
	EXPECT_EQ(2, run({bin("logread"), "-F", file, "-e", "("}));
}

} // namespace
