// A private bus for a benchmark: ubusd from the benchmark's own folder on a
// socket in a temporary folder, stopped and cleaned up on destruction.
#pragma once

#include <libgen.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

class BenchBus {
public:
	// When reading the executable path, making the temporary folder or spawning the daemon fails,
	// daemon_ stays -1 and up() reports false.
	BenchBus()
	{
		char exe[PATH_MAX] = {};
		char dir[] = "/tmp/ubus-bench.XXXXXX";

		// The buffer is zeroed and readlink gets one byte less, so the path stays NUL-terminated.
		if (readlink("/proc/self/exe", exe, sizeof(exe) - 1) < 0 || !mkdtemp(dir))
			return;
		dir_ = dir;
		socket_ = dir_ + "/ubus.sock";
		// dirname edits exe in place. ubusd is started from the benchmark executable's folder.
		std::string ubusd = std::string(dirname(exe)) + "/ubusd";
		char *argv[] = { (char *) ubusd.c_str(), (char *) "-s", (char *) socket_.c_str(), nullptr };
		if (posix_spawn(&daemon_, argv[0], nullptr, nullptr, argv, environ)) {
			fprintf(stderr, "cannot start %s\n", argv[0]);
			daemon_ = -1;
			return;
		}
		// Waits up to 500 × 10 ms, about 5 s, for the daemon to accept connections.
		for (int i = 0; i < 500 && !connectable(); i++)
			poll(nullptr, 0, 10);
	}

	~BenchBus()
	{
		if (daemon_ > 0) {
			kill(daemon_, SIGTERM);
			waitpid(daemon_, nullptr, 0);
		}
		if (!dir_.empty())
			rmdir(dir_.c_str());
	}

	// True only when the daemon was spawned and its socket accepts a connection right now.
	bool up() { return daemon_ > 0 && connectable(); }
	const std::string &socket() const { return socket_; }

private:
	bool connectable()
	{
		struct sockaddr_un sun = {};
		int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
		sun.sun_family = AF_UNIX;
		snprintf(sun.sun_path, sizeof(sun.sun_path), "%s", socket_.c_str());
		bool ok = fd >= 0 && !connect(fd, (struct sockaddr *) &sun, sizeof(sun));
		if (fd >= 0)
			close(fd);
		return ok;
	}

	std::string dir_, socket_;
	pid_t daemon_ = -1;
};
