/*
 * Binary input flag bits as one-bit masks. STATE at 0x80 is bit 7, which Binary reads as its
 * value. The Spec struct declares byte and string conversions.
 */
#ifndef OPENDNP3_BINARYQUALITY_H
#define OPENDNP3_BINARYQUALITY_H

#include <cstdint>
#include <string>

namespace opendnp3 {

enum class BinaryQuality : uint8_t
{
  ONLINE = 0x1,
  RESTART = 0x2,
  COMM_LOST = 0x4,
  REMOTE_FORCED = 0x8,
  LOCAL_FORCED = 0x10,
  CHATTER_FILTER = 0x20,
  RESERVED = 0x40,
  STATE = 0x80
};

struct BinaryQualitySpec
{
  using enum_type_t = BinaryQuality;

  static uint8_t to_type(BinaryQuality arg);
  static BinaryQuality from_type(uint8_t arg);
  static char const* to_string(BinaryQuality arg);
  static char const* to_human_string(BinaryQuality arg);
  static BinaryQuality from_string(const std::string& arg);
};

}

#endif
