#ifndef OPENDNP3_TRANSPORT_H
#define OPENDNP3_TRANSPORT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace opendnp3 {

enum : uint8_t
{
  TRANSPORT_FIN = 0x80,
  TRANSPORT_FIR = 0x40,
  TRANSPORT_SEQ = 0x3F,
};

const size_t TRANSPORT_MAX_PAYLOAD = 249;

enum class TransportResult
{
  Incomplete,  // segment accepted, fragment not finished
  Complete,    // fragment() holds a whole fragment
  Dropped,     // segment discarded (sequence, overflow or no fragment in progress)
};

// Why segments were dropped or partial fragments lost; kept across resets.
struct TransportRxStats
{
  uint64_t empty = 0;      // segment without a header byte
  uint64_t overflow = 0;   // fragment would exceed the maximum
  uint64_t discarded = 0;  // first segment while a fragment was being assembled
  uint64_t ignored = 0;    // follow-on segment with nothing assembled or out of sequence
};

// Reassembles segments into one application fragment.
class TransportRx
{
public:
  explicit TransportRx(size_t max_fragment) : max(max_fragment) {}

  TransportResult process(const uint8_t* seg, size_t len);
  void reset();
  const std::vector<uint8_t>& fragment() const { return buf; }
  const TransportRxStats& stats() const { return st; }

private:
  size_t max;
  TransportRxStats st;
  std::vector<uint8_t> buf;
  bool active = false;
  uint8_t expected = 0;
};

// Cuts a fragment into segments of at most 249 bytes; seq continues across fragments.
class TransportTx
{
public:
  using SegmentFn = std::function<void(const uint8_t* seg, size_t len)>;

  void send(const uint8_t* frag, size_t len, const SegmentFn& fn);
  void reset() { seq = 0; }

private:
  uint8_t seq = 0;
};

}

#endif
