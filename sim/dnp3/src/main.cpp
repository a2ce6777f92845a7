// dnp3-outstation: a DNP3 outstation simulator for tests and demos.
#include "options.h"
#include "outstation.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t stop_requested = 0;

// Only sets the flag. A signal during poll makes it return EINTR, and the loop condition then sees
// the flag.
void on_signal(int)
{
  stop_requested = 1;
}

// Wall-clock milliseconds since the Unix epoch.
uint64_t now_ms()
{
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

void usage(std::FILE* out)
{
  std::fprintf(out,
               "usage: dnp3-outstation (--tcp ADDR:PORT | --serial DEVICE) [--address N] [--master N]\n"
               "       [--config FILE] [--points N] [--fragment BYTES] [--change-ms MS] [--unsol-ms MS]\n"
               "       [--unsol-always] [--no-restart-iin] [--variation G V] [--point G I VALUE [FLAGS]]\n"
               "       [--fault silence|garbage|disconnect-mid|delay MS|comm-lost G I|tag-error I]\n");
}

// The last colon splits ADDR from PORT. ADDR must be a literal IPv4 address, and PORT a decimal
// number no greater than 65535 with nothing after it.
int listen_tcp(const std::string& where)
{
  auto colon = where.rfind(':');
  if (colon == std::string::npos)
    return -1;
  std::string host = where.substr(0, colon);
  char* end = nullptr;
  unsigned long port = std::strtoul(where.c_str() + colon + 1, &end, 10);
  if (*end || port > 65535)
    return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &sa.sin_addr) != 1)
    return -1;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) < 0 || listen(fd, 4) < 0)
  {
    close(fd);
    return -1;
  }
  return fd;
}

// Puts the line in raw mode and leaves the speed unchanged. If tcgetattr fails, the descriptor is
// returned as opened.
int open_serial(const std::string& dev)
{
  int fd = open(dev.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return -1;
  termios tio{};
  if (tcgetattr(fd, &tio) == 0)
  {
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
  }
  return fd;
}

// Retries after EINTR and after short writes. Returns false on an error or a zero-byte write.
bool write_all(int fd, const uint8_t* p, size_t n)
{
  while (n > 0)
  {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR)
      continue;
    if (w <= 0)
      return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// A setting for an unknown group or an out-of-range index is skipped. Octet strings are cut to 255
// bytes, an empty value leaves the point's value alone, and a negative flags value leaves the
// flags.
void apply_settings(point_db& db, const sim_options& opt)
{
  for (const point_setting& s : opt.settings)
  {
    int t = point_type_of_group(s.group);
    if (t < 0 || s.index >= db.tables[t].size())
      continue;
    point& p = db.tables[t][s.index];
    if (t == PT_OCTETS && !s.value.empty())
      p.octets = s.value.substr(0, 255);
    else if (!s.value.empty())
      p.value = std::strtod(s.value.c_str(), nullptr);
    if (s.flags >= 0)
      p.flags = static_cast<uint8_t>(s.flags);
  }
}

}

int main(int argc, char** argv)
{
  sim_options opt;
  for (int i = 1; i < argc; ++i)
  {
    std::string a = argv[i];
    if (a == "--help" || a == "-h")
    {
      usage(stdout);
      return 0;
    }
    if (a.rfind("--", 0) != 0)
    {
      usage(stderr);
      return 2;
    }
    // An option's words are its name without "--" plus every following argument up to the next
    // "--" word. Only "--config FILE" with exactly one word reads a file.
    std::vector<std::string> words = {a.substr(2)};
    while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0)
      words.push_back(argv[++i]);
    std::string err = words[0] == "config" && words.size() == 2 ? options_load_file(opt, words[1])
                                                                : options_apply(opt, words);
    if (!err.empty())
    {
      std::fprintf(stderr, "dnp3-outstation: %s\n", err.c_str());
      return 2;
    }
  }
  // Exactly one of --tcp and --serial must be given.
  if (opt.tcp.empty() == opt.serial.empty())
  {
    usage(stderr);
    return 2;
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  // With SIGPIPE ignored, writing to a closed socket fails in write_all instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  point_db db;
  // The points are initialised before the settings, so --point values override the initial ones.
  points_init(db, opt.points, now_ms());
  db.restart = opt.restart_iin;
  apply_settings(db, opt);

  int listen_fd = -1, conn_fd = -1;
  if (!opt.tcp.empty())
  {
    listen_fd = listen_tcp(opt.tcp);
    if (listen_fd < 0)
    {
      std::fprintf(stderr, "dnp3-outstation: cannot listen on %s: %s\n", opt.tcp.c_str(), std::strerror(errno));
      return 1;
    }
  }
  else
  {
    conn_fd = open_serial(opt.serial);
    if (conn_fd < 0)
    {
      std::fprintf(stderr, "dnp3-outstation: cannot open %s: %s\n", opt.serial.c_str(), std::strerror(errno));
      return 1;
    }
  }
  std::fprintf(stderr, "dnp3-outstation: ready, address %u, master %u\n", opt.address, opt.master);

  std::unique_ptr<outstation> os;
  // Each connection gets a new outstation. The writer captures conn_fd by reference, so output
  // goes to the current connection and is dropped while there is none.
  auto start_session = [&]() {
    os = std::make_unique<outstation>(opt, db, [&conn_fd](const uint8_t* p, size_t n) {
      if (conn_fd >= 0)
        write_all(conn_fd, p, n);
    });
    os->on_connect(now_ms());
  };
  if (conn_fd >= 0)
    start_session();

  while (!stop_requested)
  {
    pollfd fds[2];
    int n = 0;
    if (listen_fd >= 0)
      fds[n++] = {listen_fd, POLLIN, 0};
    if (conn_fd >= 0)
      fds[n++] = {conn_fd, POLLIN, 0};
    int timeout = 1000;
    if (os)
    {
      uint64_t d = os->next_deadline(), now = now_ms();
      // Wake at the session's next deadline, but at least once a second. A deadline already past
      // means poll does not wait.
      timeout = d <= now ? 0 : static_cast<int>(std::min<uint64_t>(d - now, 1000));
    }
    if (poll(fds, static_cast<nfds_t>(n), timeout) < 0 && errno != EINTR)
      break;
    for (int i = 0; i < n; ++i)
    {
      if (!fds[i].revents)
        continue;
      if (fds[i].fd == listen_fd)
      {
        int c = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
          continue;
        // A new connection replaces the current one.
        if (conn_fd >= 0)
          close(conn_fd);
        conn_fd = c;
        int one = 1;
        setsockopt(conn_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        start_session();
        // After an accept, the rest of fds may still name the replaced descriptor, so this round
        // stops here.
        break;
      }
      uint8_t buf[4096];
      ssize_t r = read(conn_fd, buf, sizeof(buf));
      if (r <= 0)
      {
        if (r < 0 && (errno == EINTR || errno == EAGAIN))
          continue;
        // With TCP, a closed or failed connection ends the session. A serial descriptor stays open
        // with its session.
        if (listen_fd >= 0)
        {
          close(conn_fd);
          conn_fd = -1;
          os.reset();
        }
        else if (r == 0 || errno == EIO)
        {
          // The other side of a pty went away: wait for it to come back.
          poll(nullptr, 0, 50);
        }
        continue;
      }
      // os exists here, because every descriptor read from has a session: serial starts one at
      // once, and TCP starts one on accept.
      os->on_bytes(buf, static_cast<size_t>(r), now_ms());
    }
    if (os)
    {
      // Runs after input on every pass, whether poll woke for data or timed out.
      os->on_tick(now_ms());
      // A close request is only honoured for TCP. Serial has no listener to take a new connection.
      if (os->wants_close() && listen_fd >= 0)
      {
        close(conn_fd);
        conn_fd = -1;
        os.reset();
      }
    }
  }
  if (conn_fd >= 0)
    close(conn_fd);
  if (listen_fd >= 0)
    close(listen_fd);
  return 0;
}
