/*
 * Counter flag bits as one-bit masks from 0x01 to 0x80, with ROLLOVER and DISCONTINUITY in bits 5
 * and 6. The Spec struct declares byte and string conversions.
 */
#ifndef OPENDNP3_COUNTERQUALITY_H
#define OPENDNP3_COUNTERQUALITY_H

#include <cstdint>
#include <string>

namespace opendnp3 {

enum class CounterQuality : uint8_t
{
  ONLINE = 0x1,
  RESTART = 0x2,
  COMM_LOST = 0x4,
  REMOTE_FORCED = 0x8,
  LOCAL_FORCED = 0x10,
  ROLLOVER = 0x20,
  DISCONTINUITY = 0x40,
  RESERVED = 0x80
};

struct CounterQualitySpec
{
  using enum_type_t = CounterQuality;

  static uint8_t to_type(CounterQuality arg);
  static CounterQuality from_type(uint8_t arg);
  static char const* to_string(CounterQuality arg);
  static char const* to_human_string(CounterQuality arg);
  static CounterQuality from_string(const std::string& arg);
};

}

#endif
