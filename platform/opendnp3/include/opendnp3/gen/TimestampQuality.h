/*
 * How trustworthy a timestamp is. INVALID is 0 though listed last. The Spec struct declares byte
 * and string conversions.
 */
#ifndef OPENDNP3_TIMESTAMPQUALITY_H
#define OPENDNP3_TIMESTAMPQUALITY_H

#include <cstdint>
#include <string>

namespace opendnp3 {

enum class TimestampQuality : uint8_t
{
  SYNCHRONIZED = 0x1,
  UNSYNCHRONIZED = 0x2,
  INVALID = 0x0
};

struct TimestampQualitySpec
{
  using enum_type_t = TimestampQuality;

  static uint8_t to_type(TimestampQuality arg);
  static TimestampQuality from_type(uint8_t arg);
  static char const* to_string(TimestampQuality arg);
  static char const* to_human_string(TimestampQuality arg);
  static TimestampQuality from_string(const std::string& arg);
};

}

#endif
