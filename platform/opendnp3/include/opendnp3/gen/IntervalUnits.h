/*
 * Units for a TimeAndInterval repeat interval, coded 0 to 0xA. The Spec struct declares
 * conversions between the enum and raw bytes or strings.
 */
#ifndef OPENDNP3_INTERVALUNITS_H
#define OPENDNP3_INTERVALUNITS_H

#include <cstdint>
#include <string>

namespace opendnp3 {

enum class IntervalUnits : uint8_t
{
  NoRepeat = 0x0,
  Milliseconds = 0x1,
  Seconds = 0x2,
  Minutes = 0x3,
  Hours = 0x4,
  Days = 0x5,
  Weeks = 0x6,
  Months7 = 0x7,
  Months8 = 0x8,
  Months9 = 0x9,
  Seasons = 0xA,
  /* Stands apart at 0x7F, well above the contiguous range 0x0 to 0xA. */
  Undefined = 0x7F
};

struct IntervalUnitsSpec
{
  using enum_type_t = IntervalUnits;

  static uint8_t to_type(IntervalUnits arg);
  static IntervalUnits from_type(uint8_t arg);
  static char const* to_string(IntervalUnits arg);
  static char const* to_human_string(IntervalUnits arg);
  static IntervalUnits from_string(const std::string& arg);
};

}

#endif
