/*
 * Serial stop-bit choices. None is 0 though listed last, and One (0x1) is the SerialSettings
 * default.
 */
#ifndef OPENDNP3_STOPBITS_H
#define OPENDNP3_STOPBITS_H

#include <cstdint>
#include <string>

namespace opendnp3 {

enum class StopBits : uint8_t
{
  One = 0x1,
  OnePointFive = 0x2,
  Two = 0x3,
  None = 0x0
};

struct StopBitsSpec
{
  using enum_type_t = StopBits;

  static uint8_t to_type(StopBits arg);
  static StopBits from_type(uint8_t arg);
  static char const* to_string(StopBits arg);
  static char const* to_human_string(StopBits arg);
  static StopBits from_string(const std::string& arg);
};

}

#endif
