/*
 * Forks a test body with three pipes: its standard error and a report fd lead back to the parent,
 * and the parent holds the write end of a go pipe that the child can block on. wait_stderr and
 * finish collect the child's stderr into err_, and finish also drains the report. finish closes
 * the go pipe before reading both pipes to EOF, since a child still in child_wait_go would
 * otherwise never exit and the reads would block.
 */
#include "child_process.h"

#include <chrono>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {
int go_read_fd = -1;

bool read_some(int fd, std::string &into, int timeout_ms)
{
	struct pollfd p = { fd, POLLIN, 0 };
	char buf[4096];

	// False on time-out, error or EOF; a timeout of -1 waits without limit.
	if (poll(&p, 1, timeout_ms) <= 0)
		return false;
	ssize_t n = read(fd, buf, sizeof(buf));
	if (n <= 0)
		return false;
	into.append(buf, static_cast<size_t>(n));
	return true;
}
} // namespace

Child::Child(const std::function<void(int)> &body)
{
	int err[2], rep[2], go[2];

	if (pipe(err) || pipe(rep) || pipe(go))
		throw std::runtime_error("pipe failed");
	// Flushing first keeps buffered stdio output from being written once by each process.
	fflush(nullptr);
	pid_ = fork();
	if (pid_ < 0)
		throw std::runtime_error("fork failed");
	if (pid_ == 0) {
		dup2(err[1], STDERR_FILENO);
		close(err[0]);
		close(err[1]);
		close(rep[0]);
		close(go[1]);
		go_read_fd = go[0];
		body(rep[1]);
		// _exit skips the parent's atexit handlers and static destructors in the child.
		_exit(0);
	}
	close(err[1]);
	close(rep[1]);
	close(go[0]);
	err_fd_ = err[0];
	report_fd_ = rep[0];
	go_fd_ = go[1];
}

Child::~Child()
{
	if (pid_ > 0 && status_ < 0)
		finish();
}

bool Child::wait_stderr(const std::string &want, int deadline_ms)
{
	auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);

	while (err_.find(want) == std::string::npos) {
		auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
			end - std::chrono::steady_clock::now());
		if (left.count() <= 0 || !read_some(err_fd_, err_, static_cast<int>(left.count())))
			return false;
	}
	return true;
}

void Child::go()
{
	if (go_fd_ >= 0) {
		close(go_fd_);
		go_fd_ = -1;
	}
}

int Child::finish()
{
	go();
	while (read_some(err_fd_, err_, -1))
		;
	while (read_some(report_fd_, report_, -1))
		;
	close(err_fd_);
	close(report_fd_);
	waitpid(pid_, &status_, 0);
	return status_;
}

void child_wait_go()
{
	char c;

	while (read(go_read_fd, &c, 1) > 0)
		;
}
