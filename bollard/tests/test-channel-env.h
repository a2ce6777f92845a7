// Real peers for engine tests: the IEC simulators as child processes, pty
// pairs from socat, free loopback ports, and the event loop run until a
// condition holds.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ubox.h"

#include "time_scale.h"

extern char **environ;

namespace bollard_test {

inline std::string bin_dir()
{
	const char *d = getenv("FB_BIN_DIR");
	return d ? d : ".";
}

class Child {
public:
	// stdout goes to out (a file) or is dropped.
	Child(const std::string &program, const std::vector<std::string> &args,
	      const std::string &out = "/dev/null")
	{
		std::string path = program[0] == '/' ? program : bin_dir() + "/" + program;
		std::vector<char *> argv{ const_cast<char *>(path.c_str()) };
		for (const std::string &a : args)
			argv.push_back(const_cast<char *>(a.c_str()));
		argv.push_back(nullptr);
		posix_spawn_file_actions_t fa;
		posix_spawn_file_actions_init(&fa);
		posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		if (posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv.data(), environ) != 0)
			pid_ = -1;
		posix_spawn_file_actions_destroy(&fa);
	}
	~Child() { stop(); }
	Child(const Child &) = delete;
	Child &operator=(const Child &) = delete;
	bool started() const { return pid_ > 0; }
	void stop()
	{
		if (pid_ <= 0)
			return;
		kill(pid_, SIGTERM);
		waitpid(pid_, nullptr, 0);
		pid_ = -1;
	}

private:
	pid_t pid_ = -1;
};

inline bool wait_for(const std::function<bool()> &cond, int timeout_ms)
{
	auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(fb_scaled(timeout_ms));
	while (std::chrono::steady_clock::now() < end) {
		if (cond())
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	return cond();
}

// Runs the event loop in short turns until cond holds or time runs out.
inline bool loop_until(const std::function<bool()> &cond, int timeout_ms)
{
	auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(fb_scaled(timeout_ms));
	while (std::chrono::steady_clock::now() < end) {
		if (cond())
			return true;
		uloop_run_timeout(10);
	}
	return cond();
}

inline int free_port()
{
	int fd = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in sa{};
	sa.sin_family = AF_INET;
	sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa));
	socklen_t len = sizeof(sa);
	getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
	close(fd);
	return ntohs(sa.sin_port);
}

inline bool accepts(int port)
{
	int fd = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in sa{};
	sa.sin_family = AF_INET;
	sa.sin_port = htons(static_cast<uint16_t>(port));
	sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	bool ok = connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) == 0;
	close(fd);
	return ok;
}

// An IEC 104 simulator on a free loopback port, accepting when constructed.
// A probe connection is served and dropped before the engine connects.
struct Server104 {
	int port = free_port();
	Child child;

	explicit Server104(std::vector<std::string> args)
		: child("iec104-server", with_listen(args, port))
	{
		EXPECT_TRUE(wait_for([this] { return accepts(port); }, 5000)) << "iec104-server";
	}
	static std::vector<std::string> with_listen(std::vector<std::string> args, int port)
	{
		args.insert(args.begin(), { "--listen", "127.0.0.1:" + std::to_string(port) });
		return args;
	}
};

// Two linked ptys in a temp dir: the engine opens one end, a simulator the other.
struct PtyPair {
	std::string dir, master, slave;
	std::unique_ptr<Child> socat;

	PtyPair()
	{
		char tmpl[] = "/tmp/bollard-pty-XXXXXX";
		dir = mkdtemp(tmpl);
		master = dir + "/master";
		slave = dir + "/slave";
		socat = std::make_unique<Child>("/usr/bin/socat",
						std::vector<std::string>{ "pty,raw,echo=0,link=" + master,
									  "pty,raw,echo=0,link=" + slave });
		struct stat st;
		EXPECT_TRUE(wait_for([&] { return stat(master.c_str(), &st) == 0 && stat(slave.c_str(), &st) == 0; },
				     5000))
			<< "socat is required (scripts/setup installs it)";
	}
	~PtyPair()
	{
		socat.reset();
		unlink((dir + "/sim.log").c_str());
		unlink(master.c_str());
		unlink(slave.c_str());
		rmdir(dir.c_str());
	}
};

inline std::string read_text(const std::string &path)
{
	std::string text;
	if (FILE *f = fopen(path.c_str(), "r")) {
		char buf[512];
		size_t n;
		while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
			text.append(buf, n);
		fclose(f);
	}
	return text;
}

// iec101-slave on the far end of a pty pair, serving once this returns.
inline std::unique_ptr<Child> start_slave(const PtyPair &pty, std::vector<std::string> args)
{
	args.insert(args.begin(), { "--serial", pty.slave });
	std::string log = pty.dir + "/sim.log";
	auto child = std::make_unique<Child>("iec101-slave", args, log);
	EXPECT_TRUE(wait_for([&] { return read_text(log).find("serving") != std::string::npos; }, 5000))
		<< "iec101-slave did not start";
	return child;
}

} // namespace bollard_test
