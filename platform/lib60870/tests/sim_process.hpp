// Runs a simulator from FB_BIN_DIR as a child process for the length of a test.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace testutil {

class Process {
public:
    Process(const std::string& program, const std::vector<std::string>& args);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    bool running() const;
    void stop();

private:
    int pid_ = -1;
};

// Free loopback TCP port (bound once, then released).
int free_port();

// Polls cond every few ms until it holds or the deadline (scaled by
// FB_TIME_SCALE) passes.
bool wait_for(const std::function<bool()>& cond, std::chrono::milliseconds deadline = std::chrono::seconds(10));

// True once something accepts TCP connections on 127.0.0.1:port.
bool wait_listening(int port);

std::string bin_dir();

} // namespace testutil
