/*
 * Test helpers for child processes and loopback TCP. Process spawns a program, looked up under
 * FB_BIN_DIR unless its path is absolute, and its destructor sends SIGTERM and reaps it, so a
 * simulator ends with the object that started it. wait_for polls a condition under a deadline
 * stretched by fb_scaled, and wait_listening uses it with repeated connect attempts to learn when
 * a server accepts.
 */
#include "sim_process.hpp"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "time_scale.h"

extern char** environ;

namespace testutil {

std::string bin_dir()
{
    const char* d = getenv("FB_BIN_DIR");
    return d ? d : ".";
}

Process::Process(const std::string& program, const std::vector<std::string>& args)
{
    // A relative name is looked up under bin_dir(), and argv[0] is the full path that was spawned.
    std::string path = program[0] == '/' ? program : bin_dir() + "/" + program;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // On spawn failure pid_ stays -1, which running() and stop() treat as having no child.
    if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        pid_ = -1;
}

Process::~Process() { stop(); }

bool Process::running() const
{
    // With WNOHANG, waitpid returns 0 only while the child has not yet exited.
    return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0;
}

void Process::stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname then reads back; the socket is
    // closed so that the caller can bind the port itself.
    bind(fd, (sockaddr*)&sa, sizeof(sa));
    socklen_t len = sizeof(sa);
    getsockname(fd, (sockaddr*)&sa, &len);
    close(fd);
    return ntohs(sa.sin_port);
}

bool wait_for(const std::function<bool()>& cond, std::chrono::milliseconds deadline)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(fb_scaled((int)deadline.count()));
    while (std::chrono::steady_clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last check after the deadline, so a condition that became true during the final sleep
    // still counts.
    return cond();
}

bool wait_listening(int port)
{
    return wait_for([port] {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons((uint16_t)port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = connect(fd, (sockaddr*)&sa, sizeof(sa)) == 0;
        close(fd);
        return ok;
    });
}

} // namespace testutil
