/*
 * Redirects fd 2 to an anonymous in-memory file for as long as a StderrCapture lives. It also
 * forces the global trace level to the one requested and turns syslog output off, and the
 * destructor puts back the fd, the level and the syslog flag. text() rereads the whole file on
 * every call, and lines() and starting_with() split and filter that text.
 */
#include "trace_capture.h"

#include <cstdio>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

#include "debug.h"

StderrCapture::StderrCapture(int level)
	: file_(memfd_create("stderr", 0)), saved_(dup(STDERR_FILENO)),
	  saved_level_(g_debug_level), saved_syslog_(g_debug_syslog)
{
	if (file_ < 0 || saved_ < 0)
		throw std::runtime_error("cannot redirect stderr");
	// Flushing before dup2 sends output that was already buffered to the real stderr, not into the
	// capture.
	fflush(stderr);
	dup2(file_, STDERR_FILENO);
	g_debug_level = level;
	g_debug_syslog = 0;
}

StderrCapture::~StderrCapture()
{
	// Flushed before fd 2 is restored so that late trace output still lands in the capture.
	fflush(stderr);
	dup2(saved_, STDERR_FILENO);
	close(saved_);
	close(file_);
	g_debug_level = saved_level_;
	g_debug_syslog = saved_syslog_;
}

std::string StderrCapture::text() const
{
	std::string out;
	char buf[4096];
	off_t off = 0;
	ssize_t n;

	fflush(stderr);
	// pread reads at an explicit offset and leaves the shared file offset alone, so writes to
	// stderr keep appending after text() has been called.
	while ((n = pread(file_, buf, sizeof(buf), off)) > 0) {
		out.append(buf, static_cast<size_t>(n));
		off += n;
	}
	return out;
}

std::vector<std::string> StderrCapture::lines() const
{
	std::vector<std::string> out;
	std::string t = text();
	size_t start = 0, nl;

	while ((nl = t.find('\n', start)) != std::string::npos) {
		out.push_back(t.substr(start, nl - start));
		start = nl + 1;
	}
	if (start < t.size())
		out.push_back(t.substr(start));
	return out;
}

std::vector<std::string> starting_with(const std::vector<std::string> &lines,
				       const std::string &prefix)
{
	std::vector<std::string> out;

	for (const auto &l : lines)
		if (l.compare(0, prefix.size(), prefix) == 0)
			out.push_back(l);
	return out;
}
