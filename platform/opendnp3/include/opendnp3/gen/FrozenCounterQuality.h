/*
 * Frozen counter flag bits, laid out bit for bit like CounterQuality, as one-bit masks 0x01 to
 * 0x80. The Spec struct declares byte and string conversions.
 */
#ifndef OPENDNP3_FROZENCOUNTERQUALITY_H
#define OPENDNP3_FROZENCOUNTERQUALITY_H

#include <cstdint>
#include <string>

namespace opendnp3 {

enum class FrozenCounterQuality : uint8_t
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

struct FrozenCounterQualitySpec
{
  using enum_type_t = FrozenCounterQuality;

  static uint8_t to_type(FrozenCounterQuality arg);
  static FrozenCounterQuality from_type(uint8_t arg);
  static char const* to_string(FrozenCounterQuality arg);
  static char const* to_human_string(FrozenCounterQuality arg);
  static FrozenCounterQuality from_string(const std::string& arg);
};

}

#endif
