/*
 * The four double-bit states, numbered 0 to 3 so that each fits the two bits DoubleBitBinary masks
 * with 0xC0. The Spec struct declares conversions.
 */
#ifndef OPENDNP3_DOUBLEBIT_H
#define OPENDNP3_DOUBLEBIT_H

#include <cstdint>
#include <string>

namespace opendnp3 {

enum class DoubleBit : uint8_t
{
  INTERMEDIATE = 0x0,
  DETERMINED_OFF = 0x1,
  DETERMINED_ON = 0x2,
  INDETERMINATE = 0x3
};

struct DoubleBitSpec
{
  using enum_type_t = DoubleBit;

  static uint8_t to_type(DoubleBit arg);
  static DoubleBit from_type(uint8_t arg);
  static char const* to_string(DoubleBit arg);
  static char const* to_human_string(DoubleBit arg);
  static DoubleBit from_string(const std::string& arg);
};

}

#endif
