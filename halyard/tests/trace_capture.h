// Reads back what the trace facility really wrote to standard error: fd 2 is
// pointed at an in-memory file for the life of the object.
#pragma once

#include <string>
#include <vector>

class StderrCapture {
public:
	explicit StderrCapture(int level);
	~StderrCapture();
	StderrCapture(const StderrCapture &) = delete;
	StderrCapture &operator=(const StderrCapture &) = delete;

	// Everything written so far.
	std::string text() const;
	// The text split at each newline; a last line without one is kept.
	std::vector<std::string> lines() const;

private:
	int file_;
	int saved_;
	int saved_level_;
	int saved_syslog_;
};

// Lines of `lines` that begin with `prefix`.
std::vector<std::string> starting_with(const std::vector<std::string> &lines,
				       const std::string &prefix);
