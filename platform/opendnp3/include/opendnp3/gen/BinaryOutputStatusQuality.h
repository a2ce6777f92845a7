/*
 * Names the bits of the binary output status flag byte as one-bit masks from 0x01 to 0x80. The top
 * bit, STATE, carries the output state rather than a quality. The Spec struct declares byte and
 * string conversions.
 */
#ifndef OPENDNP3_BINARYOUTPUTSTATUSQUALITY_H
#define OPENDNP3_BINARYOUTPUTSTATUSQUALITY_H

#include <cstdint>
#include <string>

namespace opendnp3 {

enum class BinaryOutputStatusQuality : uint8_t
{
  ONLINE = 0x1,
  RESTART = 0x2,
  COMM_LOST = 0x4,
  REMOTE_FORCED = 0x8,
  LOCAL_FORCED = 0x10,
  RESERVED1 = 0x20,
  RESERVED2 = 0x40,
  STATE = 0x80
};

struct BinaryOutputStatusQualitySpec
{
  using enum_type_t = BinaryOutputStatusQuality;

  static uint8_t to_type(BinaryOutputStatusQuality arg);
  static BinaryOutputStatusQuality from_type(uint8_t arg);
  static char const* to_string(BinaryOutputStatusQuality arg);
  static char const* to_human_string(BinaryOutputStatusQuality arg);
  static BinaryOutputStatusQuality from_string(const std::string& arg);
};

}

#endif
