/*
 * Bounded byte appender: put copies a whole list onto a caller-owned vector only when the new size
 * stays within max, so a rejected put leaves the vector unchanged and returns false.
 */
#ifndef OPENDNP3_APP_HEADERWRITER_H
#define OPENDNP3_APP_HEADERWRITER_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace opendnp3 {

// Appends object headers to a request under construction, never beyond max bytes.
class HeaderWriter
{
public:
  HeaderWriter(std::vector<uint8_t>& out, size_t max) : out(out), max(max) {}

  bool put(std::initializer_list<uint8_t> bytes)
  {
    if (out.size() + bytes.size() > max)
      return false;
    out.insert(out.end(), bytes);
    return true;
  }

  // Little-endian: 0x1234 is written as 0x34 then 0x12, both or neither.
  bool put_u16(uint16_t v) { return put({static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)}); }

private:
  std::vector<uint8_t>& out;
  size_t max;
};

}

#endif
