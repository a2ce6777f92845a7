/*
 * Plays the outstation end of a DNP3 link for tests, over a loopback TCP socket. The constructor
 * binds a listener on a port the kernel chooses and publishes it in port. accept_master takes the
 * single master connection, and the send and receive calls only work after that, since they all
 * use the accepted socket. Incoming bytes go through one LinkParser kept across reads, which
 * queues each whole frame; next hands the frames out one at a time. send_apdu numbers its
 * transport segments with a 6-bit counter shared by all its calls.
 */
#ifndef OPENDNP3_TESTS_SCRIPTED_OUTSTATION_H
#define OPENDNP3_TESTS_SCRIPTED_OUTSTATION_H

#include "hex.h"
#include "link/frame.h"
#include "link/parser.h"

#include <arpa/inet.h>
#include <chrono>
#include <deque>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A peer driven step by step from a test: it accepts the master's connection,
// sends hand-made frames and hands back the frames the master sends.
class ScriptedOutstation
{
public:
  struct Frame
  {
    uint8_t control;
    uint16_t dest, src;
    std::vector<uint8_t> data;
  };

  ScriptedOutstation()
  {
    listen_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    listen(listen_fd, 1);
    socklen_t len = sizeof(sa);
    // The address was zeroed, so binding used port 0 and the kernel picked a free port;
    // getsockname reads back which one.
    getsockname(listen_fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
  }
  ~ScriptedOutstation()
  {
    if (fd >= 0)
      close(fd);
    close(listen_fd);
  }

  bool accept_master(int ms = 10000)
  {
    pollfd p{listen_fd, POLLIN, 0};
    if (poll(&p, 1, ms) != 1)
      return false;
    fd = accept(listen_fd, nullptr, nullptr);
    return fd >= 0;
  }

  // Next frame from the master, or false after ms without one.
  bool next(Frame& out, int ms = 5000)
  {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (frames.empty())
    {
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      pollfd p{fd, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) != 1)
        return false;
      uint8_t buf[1024];
      ssize_t n = read(fd, buf, sizeof(buf));
      if (n <= 0)
        return false;
      // One read can hold several frames or only part of one, so the callback queues each
      // completed frame and the loop keeps reading until at least one is queued.
      parser.feed(buf, static_cast<size_t>(n), [this](const opendnp3::LinkFrame& f) {
        frames.push_back({f.control, f.dest, f.src, std::vector<uint8_t>(f.data, f.data + f.len)});
      });
    }
    out = frames.front();
    frames.pop_front();
    return true;
  }

  // Application bytes of the master's next user-data frame (transport header removed).
  std::string next_apdu(int ms = 5000)
  {
    Frame f;
    if (!next(f, ms) || f.data.empty())
      return "none";
    // The first user byte is the transport header, so it is dropped; "none" stands for a timeout,
    // a closed connection or an empty frame.
    return to_hex(f.data.data() + 1, f.data.size() - 1);
  }

  void send_frame(uint8_t control, const std::vector<uint8_t>& user, uint16_t src = 10)
  {
    uint8_t out[opendnp3::LINK_MAX_FRAME];
    size_t n = opendnp3::link_frame_build(out, control, 1, src, user.data(), user.size());
    send_bytes(std::vector<uint8_t>(out, out + n));
  }

  // One single-segment fragment as unconfirmed user data.
  void send_apdu(const std::string& apdu, uint8_t control = 0x44, uint16_t src = 10)
  {
    auto bytes = hex(apdu);
    bytes.insert(bytes.begin(), static_cast<uint8_t>(0xC0 | tseq));
    // Wraps from 63 back to 0.
    tseq = (tseq + 1) & 0x3F;
    send_frame(control, bytes, src);
  }

  void send_bytes(const std::vector<uint8_t>& b) { (void)!write(fd, b.data(), b.size()); }

  uint16_t port = 0;

private:
  int listen_fd = -1, fd = -1;
  uint8_t tseq = 0;
  opendnp3::LinkParser parser;
  std::deque<Frame> frames;
};

#endif
