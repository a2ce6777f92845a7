/*
 * Serialises one link frame: a 10-byte header with its own CRC, then the user data in blocks of up
 * to 16 bytes, each followed by a CRC. The return value is the total written, equal to
 * link_frame_size(len).
 */
#include "link/frame.h"

#include "link/crc.h"

#include <cstring>

namespace opendnp3 {

size_t link_frame_build(uint8_t* out, uint8_t control, uint16_t dest, uint16_t src, const uint8_t* data, size_t len)
{
  out[0] = LINK_START1;
  out[1] = LINK_START2;
  // The length counts control, destination and source (5 bytes) plus user data, without CRCs; len
  // 250 gives 255, the byte's maximum.
  out[2] = static_cast<uint8_t>(5 + len);
  out[3] = control;
  out[4] = static_cast<uint8_t>(dest & 0xFF);
  out[5] = static_cast<uint8_t>(dest >> 8);
  out[6] = static_cast<uint8_t>(src & 0xFF);
  out[7] = static_cast<uint8_t>(src >> 8);
  crc_dnp_append(out, 8);
  size_t pos = LINK_HEADER_SIZE;
  while (len > 0)
  {
    // For example, 20 bytes become blocks of 16 and 4, giving 10 + 18 + 6 = 34 bytes.
    size_t n = len < LINK_BLOCK_SIZE ? len : LINK_BLOCK_SIZE;
    std::memcpy(out + pos, data, n);
    crc_dnp_append(out + pos, n);
    pos += n + 2;
    data += n;
    len -= n;
  }
  return pos;
}

}
