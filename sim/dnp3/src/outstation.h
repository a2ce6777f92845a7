#ifndef SIM_DNP3_OUTSTATION_H
#define SIM_DNP3_OUTSTATION_H

#include "link/parser.h"
#include "options.h"
#include "points.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

// Protocol engine of the simulated outstation for one connection: link replies,
// transport reassembly and segmentation, READ and the other requests, fragmented
// responses with confirms, unsolicited responses, and the configured faults.
using opendnp3::LinkFrame;
using opendnp3::LinkParser;

class outstation
{
public:
  using send_fn = std::function<void(const uint8_t*, size_t)>;

  outstation(const sim_options& opt, point_db& db, send_fn send);

  void on_connect(uint64_t now);
  void on_bytes(const uint8_t* data, size_t len, uint64_t now);
  void on_tick(uint64_t now);
  // Earliest time at which on_tick has something to do.
  uint64_t next_deadline() const;
  // The connection should be dropped (disconnect fault).
  bool wants_close() const { return close_requested; }

private:
  struct pending_bytes
  {
    uint64_t at;
    std::vector<uint8_t> bytes;
  };

  void on_frame(const LinkFrame& f, uint64_t now);
  void on_fragment(const uint8_t* p, size_t len, uint64_t now);
  void handle_read(const uint8_t* p, size_t len, uint8_t seq, uint64_t now);
  void send_fragment(const std::vector<uint8_t>& apdu, uint64_t now, bool response);
  void send_next_response_fragment(uint64_t now);
  void send_unsolicited(uint64_t now, bool null_response);
  void send_link(uint8_t ctrl, const uint8_t* data, size_t len, std::vector<uint8_t>& out);
  uint8_t iin1() const;

  const sim_options& opt;
  point_db& db;
  send_fn send;
  LinkParser parser;

  // transport
  std::vector<uint8_t> rx;
  bool rx_active = false;
  uint8_t rx_next = 0;
  uint8_t tx_seq = 0;

  // application
  std::vector<std::vector<uint8_t>> response_frags;  // queued after the first
  size_t response_next = 0;
  uint8_t response_seq = 0;
  uint8_t iin2 = 0;
  uint8_t unsol_seq = 0;
  bool unsol_enabled = false;
  bool unsol_waiting = false;
  uint64_t unsol_sent = 0;
  uint64_t next_unsol = 0;
  uint64_t next_change = 0;
  std::deque<pending_bytes> delayed;
  bool close_requested = false;
};

#endif
