// Real processes for bus tests: a private daemon, servers, command runs.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "time_scale.h"

struct blob_attr;

namespace testkit {

// Compact JSON of a reply's members.
std::string to_json(struct blob_attr *msg);

std::string bin_dir();
std::string lib_dir();

// A connected / listening AF_UNIX stream socket at path, or -1.
int unix_connect(const std::string &path);
int unix_listen(const std::string &path);

// Polls cond until it holds or the deadline passes; returns the last answer.
// A time-out given here is taken as it is: scale it with fb_scaled().
bool wait_until(const std::function<bool()> &cond, int timeout_ms = fb_scaled(10000));

class TempDir {
public:
	TempDir();
	~TempDir();
	const std::string &path() const { return path_; }
	std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
	std::string path_;
};

std::string read_file(const std::string &path);

// A child process; stdout and stderr go to one log file. Killed and reaped on destruction.
class Process {
public:
	Process(const std::vector<std::string> &argv, const std::string &log,
		const std::vector<std::string> &env = {});
	~Process();
	Process(const Process &) = delete;
	Process &operator=(const Process &) = delete;

	pid_t pid() const { return pid_; }
	bool running();
	// Sends sig and waits; returns the exit status, or 128 + signal.
	int stop(int sig = SIGTERM);
	int wait();
	std::string log() const { return read_file(log_); }

private:
	pid_t pid_ = -1;
	int status_ = -1;
	std::string log_;
};

struct Run {
	int status;
	std::string out;
	std::string err;
};

// Runs a command to completion; env entries are "NAME=value" added to ours.
Run run(const std::vector<std::string> &argv, const std::vector<std::string> &env = {});

// A daemon on a socket of its own; UBUS_SOCKET points there for this process.
class Bus {
public:
	Bus();
	~Bus();
	const std::string &socket() const { return socket_; }
	const TempDir &dir() const { return dir_; }
	Process &daemon() { return *daemon_; }
	// `ubus -s <socket> args...`
	Run ubus(const std::vector<std::string> &args);
	// A ubus-test-server with these objects, ready when this returns.
	Process *serve(const std::vector<std::string> &objects);
	bool has_object(const std::string &path);

private:
	TempDir dir_;
	std::string socket_;
	Process *daemon_;
	std::vector<Process *> servers_;
};

} // namespace testkit
