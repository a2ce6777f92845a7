/*
 * Runs one ubus call as a child process, with stdin from /dev/null and stdout and stderr sent to
 * files under scratch. It returns the exit status, the output, the error text and the wall time in
 * milliseconds. The files are truncated on every call, so callers running at once need separate
 * scratch folders.
 */
#include "timed_call.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <vector>

#include "testkit.h"

extern char **environ;

namespace soak {

Answer timed_call(const std::string &socket, const std::string &object, const std::string &method,
		  const std::string &json, int timeout_s, const std::string &scratch)
{
	const std::string out = scratch + "/call.out", err = scratch + "/call.err";
	std::vector<std::string> argv = { testkit::bin_dir() + "/ubus", "-s", socket, "-S", "-t",
					  std::to_string(timeout_s), "call", object, method, json };
	std::vector<char *> args;
	for (auto &a : argv)
		args.push_back(a.data());
	args.push_back(nullptr);

	posix_spawn_file_actions_t files;
	posix_spawn_file_actions_init(&files);
	posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
	posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

	Answer a{ -1, "", "", 0 };
	auto start = std::chrono::steady_clock::now();
	pid_t pid;
	int st = 0;
	// status stays -1 when spawning or waiting fails; a child killed by a signal gives 128 plus
	// the signal number, for example 137 for SIGKILL.
	if (posix_spawn(&pid, args[0], &files, nullptr, args.data(), environ) == 0 && waitpid(pid, &st, 0) == pid)
		a.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
	// The time runs from spawn to reap, so it includes the start-up and connect of ubus itself.
	a.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
	posix_spawn_file_actions_destroy(&files);
	a.out = testkit::read_file(out);
	a.err = testkit::read_file(err);
	return a;
}

} // namespace soak
