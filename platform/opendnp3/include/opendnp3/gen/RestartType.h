/*
 * Restart kinds, COLD as 0 and WARM as 1. The Spec struct declares byte and string conversions.
 */
#ifndef OPENDNP3_RESTARTTYPE_H
#define OPENDNP3_RESTARTTYPE_H

#include <cstdint>
#include <string>

namespace opendnp3 {

enum class RestartType : uint8_t
{
  COLD = 0x0,
  WARM = 0x1
};

struct RestartTypeSpec
{
  using enum_type_t = RestartType;

  static uint8_t to_type(RestartType arg);
  static RestartType from_type(uint8_t arg);
  static char const* to_string(RestartType arg);
  static char const* to_human_string(RestartType arg);
  static RestartType from_string(const std::string& arg);
};

}

#endif
