#ifndef OPENDNP3_TESTS_SIM_PROCESS_H
#define OPENDNP3_TESTS_SIM_PROCESS_H

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "time_scale.h"

extern char** environ;

// A child process (the outstation simulator or socat), stopped on destruction.
class ChildProcess
{
public:
  explicit ChildProcess(const std::vector<std::string>& argv)
  {
    std::vector<char*> args;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
      pid = -1;
  }
  ~ChildProcess() { stop(); }

  void stop()
  {
    if (pid <= 0)
      return;
    kill(pid, SIGTERM);
    int st;
    waitpid(pid, &st, 0);
    pid = -1;
  }
  bool running() const { return pid > 0; }

private:
  pid_t pid = -1;
};

// Polls cond every 10 ms until it holds or the deadline passes.
template<class F> bool eventually(F cond, std::chrono::milliseconds limit = std::chrono::milliseconds(fb_scaled(10000)))
{
  auto end = std::chrono::steady_clock::now() + limit;
  while (!cond())
  {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

static inline std::string sim_path()
{
  const char* bin = std::getenv("FB_BIN_DIR");
  return std::string(bin ? bin : ".") + "/dnp3-outstation";
}

// A loopback port that was free a moment ago.
static inline uint16_t free_port()
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
  socklen_t len = sizeof(sa);
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  close(fd);
  return ntohs(sa.sin_port);
}

static inline bool port_open(uint16_t port)
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0;
  close(fd);
  return ok;
}

// Simulator listening on 127.0.0.1:port, started with the given extra options.
class TcpSim
{
public:
  // probe: wait until the port accepts connections. Leave it off when a master
  // is already retrying: the simulator drops its current connection for a new one.
  TcpSim(uint16_t port, std::vector<std::string> extra, bool probe = true) : port(port), proc(args(port, extra))
  {
    ready = probe ? eventually([port] { return port_open(port); }) : proc.running();
  }

  uint16_t port;
  ChildProcess proc;
  bool ready = false;

private:
  static std::vector<std::string> args(uint16_t port, const std::vector<std::string>& extra)
  {
    std::vector<std::string> a = {sim_path(), "--tcp", "127.0.0.1:" + std::to_string(port), "--address", "10",
                                  "--master", "1", "--change-ms", "0"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
};

#endif
