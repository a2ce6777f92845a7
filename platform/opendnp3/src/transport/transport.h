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

// Reassembles segments into one application fragment.
class TransportRx
{
public:
  explicit TransportRx(size_t max_fragment) : max(max_fragment) {}

  TransportResult process(const uint8_t* seg, size_t len);
  void reset();
  const std::vector<uint8_t>& fragment() const { return buf; }

private:
  size_t max;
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
