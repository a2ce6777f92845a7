/*
 * Computes the DNP3 CRC-16 using a 256-entry table built once during static initialisation.
 * crc_dnp_append writes the two CRC bytes after a block and crc_dnp_check compares them, both low
 * byte first; frame building and parsing use them for the header and for each data block.
 */
#include "link/crc.h"

#include <array>

namespace opendnp3 {

namespace {

std::array<uint16_t, 256> build_table()
{
  std::array<uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i)
  {
    uint16_t crc = static_cast<uint16_t>(i);
    for (int b = 0; b < 8; ++b)
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA6BC) : static_cast<uint16_t>(crc >> 1);
    t[i] = crc;
  }
  return t;
}

const std::array<uint16_t, 256> table = build_table();

}

uint16_t crc_dnp(const uint8_t* data, size_t len)
{
  uint16_t crc = 0;
  for (size_t i = 0; i < len; ++i)
    crc = static_cast<uint16_t>(table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8));
  return static_cast<uint16_t>(~crc);
}

void crc_dnp_append(uint8_t* data, size_t len)
{
  uint16_t crc = crc_dnp(data, len);
  // The buffer must have two writable bytes past len.
  data[len] = static_cast<uint8_t>(crc & 0xFF);
  data[len + 1] = static_cast<uint8_t>(crc >> 8);
}

bool crc_dnp_check(const uint8_t* data, size_t len)
{
  uint16_t crc = crc_dnp(data, len);
  return data[len] == (crc & 0xFF) && data[len + 1] == (crc >> 8);
}

}
