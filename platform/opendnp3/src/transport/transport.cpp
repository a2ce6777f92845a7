/*
 * Reassembles transport segments into one fragment on receive, and cuts a fragment into numbered
 * segments on send. Each segment starts with a header byte holding FIR, FIN and a 6-bit sequence
 * number. TransportRx accepts follow-on segments only in sequence after a FIR, and TransportTx
 * numbers segments continuously.
 */
#include "transport/transport.h"

#include <cstring>

namespace opendnp3 {

void TransportRx::reset()
{
  active = false;
  buf.clear();
}

TransportResult TransportRx::process(const uint8_t* seg, size_t len)
{
  if (len < 1)
  {
    ++st.empty;
    return TransportResult::Dropped;
  }
  uint8_t hdr = seg[0];
  uint8_t seq = hdr & TRANSPORT_SEQ;
  if (hdr & TRANSPORT_FIR)
  {
    // A new first segment discards any partial fragment; its SEQ is not checked.
    if (active)
      ++st.discarded;
    buf.clear();
    active = true;
  }
  else if (!active || seq != expected)
  {
    ++st.ignored;
    reset();
    return TransportResult::Dropped;
  }
  // The payload, without its header byte, is checked against the limit before appending, so buf
  // never grows past max.
  if (buf.size() + (len - 1) > max)
  {
    ++st.overflow;
    reset();
    return TransportResult::Dropped;
  }
  buf.insert(buf.end(), seg + 1, seg + len);
  // The sequence wraps mod 64, so 63 is followed by 0.
  expected = static_cast<uint8_t>((seq + 1) & TRANSPORT_SEQ);
  if (hdr & TRANSPORT_FIN)
  {
    // buf keeps the finished fragment until the next segment is processed or reset is called.
    active = false;
    return TransportResult::Complete;
  }
  return TransportResult::Incomplete;
}

void TransportTx::send(const uint8_t* frag, size_t len, const SegmentFn& fn)
{
  uint8_t seg[1 + TRANSPORT_MAX_PAYLOAD];
  size_t pos = 0;
  // The do-while sends one FIR|FIN segment holding only the header even for an empty fragment. A
  // 500-byte fragment goes out as segments of 249, 249 and 2 bytes.
  do
  {
    size_t n = len - pos < TRANSPORT_MAX_PAYLOAD ? len - pos : TRANSPORT_MAX_PAYLOAD;
    seg[0] = static_cast<uint8_t>((pos == 0 ? TRANSPORT_FIR : 0) | (pos + n == len ? TRANSPORT_FIN : 0) | seq);
    if (n)
      std::memcpy(seg + 1, frag + pos, n);
    seq = static_cast<uint8_t>((seq + 1) & TRANSPORT_SEQ);
    fn(seg, n + 1);
    pos += n;
  } while (pos < len);
}

}
