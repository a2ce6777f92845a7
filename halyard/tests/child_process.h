// Runs a function in a forked child whose standard error is a pipe, so a
// test sees exactly the bytes the child wrote and when it wrote them.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

class Child {
public:
	// body runs in the child; `report` is a pipe fd the body may write results to.
	explicit Child(const std::function<void(int report)> &body);
	~Child();

	pid_t pid() const { return pid_; }
	// Waits (up to the deadline) until standard error holds `want`; false on EOF or time-out.
	bool wait_stderr(const std::string &want, int deadline_ms = 10000);
	// Lets a body blocked in child_wait_go() go on.
	void go();
	// Reaps the child after reading both pipes to their end; returns the exit status.
	int finish();

	const std::string &err() const { return err_; }
	const std::string &report() const { return report_; }

private:
	pid_t pid_ = -1;
	int err_fd_ = -1, report_fd_ = -1, go_fd_ = -1;
	std::string err_, report_;
	int status_ = -1;
};

// In the child: block until the parent calls go().
void child_wait_go();
