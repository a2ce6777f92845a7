/*
 * Serial parity choices. None is 0 even though it is listed last, and it is the SerialSettings
 * default.
 */
#ifndef OPENDNP3_PARITY_H
#define OPENDNP3_PARITY_H

#include <cstdint>
#include <string>

namespace opendnp3 {

enum class Parity : uint8_t
{
  Even = 0x1,
  Odd = 0x2,
  None = 0x0
};

struct ParitySpec
{
  using enum_type_t = Parity;

  static uint8_t to_type(Parity arg);
  static Parity from_type(uint8_t arg);
  static char const* to_string(Parity arg);
  static char const* to_human_string(Parity arg);
  static Parity from_string(const std::string& arg);
};

}

#endif
