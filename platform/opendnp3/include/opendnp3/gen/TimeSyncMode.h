/*
 * Time synchronisation choices: NonLAN 1, LAN 2, None 0 though listed last. The Spec struct
 * declares conversions.
 */
#ifndef OPENDNP3_TIMESYNCMODE_H
#define OPENDNP3_TIMESYNCMODE_H

#include <cstdint>
#include <string>

namespace opendnp3 {

enum class TimeSyncMode : uint8_t
{
  NonLAN = 0x1,
  LAN = 0x2,
  None = 0x0
};

struct TimeSyncModeSpec
{
  using enum_type_t = TimeSyncMode;

  static uint8_t to_type(TimeSyncMode arg);
  static TimeSyncMode from_type(uint8_t arg);
  static char const* to_string(TimeSyncMode arg);
  static char const* to_human_string(TimeSyncMode arg);
  static TimeSyncMode from_string(const std::string& arg);
};

}

#endif
