/*
 * Double-bit input flag bits as one-bit masks. STATE1 (0x40) and STATE2 (0x80) are the two bits
 * DoubleBitBinary's ValueMask 0xC0 covers, holding the DoubleBit state. The Spec struct declares
 * conversions.
 */
#ifndef OPENDNP3_DOUBLEBITBINARYQUALITY_H
#define OPENDNP3_DOUBLEBITBINARYQUALITY_H

#include <cstdint>
#include <string>

namespace opendnp3 {

enum class DoubleBitBinaryQuality : uint8_t
{
  ONLINE = 0x1,
  RESTART = 0x2,
  COMM_LOST = 0x4,
  REMOTE_FORCED = 0x8,
  LOCAL_FORCED = 0x10,
  CHATTER_FILTER = 0x20,
  STATE1 = 0x40,
  STATE2 = 0x80
};

struct DoubleBitBinaryQualitySpec
{
  using enum_type_t = DoubleBitBinaryQuality;

  static uint8_t to_type(DoubleBitBinaryQuality arg);
  static DoubleBitBinaryQuality from_type(uint8_t arg);
  static char const* to_string(DoubleBitBinaryQuality arg);
  static char const* to_human_string(DoubleBitBinaryQuality arg);
  static DoubleBitBinaryQuality from_string(const std::string& arg);
};

}

#endif
