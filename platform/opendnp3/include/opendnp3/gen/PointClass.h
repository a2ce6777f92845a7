/*
 * Event and static classes as one-bit masks 0x1 to 0x8, so several classes combine into one byte
 * with bitwise or.
 */
#ifndef OPENDNP3_POINTCLASS_H
#define OPENDNP3_POINTCLASS_H

#include <cstdint>
#include <string>

namespace opendnp3 {

enum class PointClass : uint8_t
{
  Class0 = 0x1,
  Class1 = 0x2,
  Class2 = 0x4,
  Class3 = 0x8
};

struct PointClassSpec
{
  using enum_type_t = PointClass;

  static uint8_t to_type(PointClass arg);
  static PointClass from_type(uint8_t arg);
  static char const* to_string(PointClass arg);
  static char const* to_human_string(PointClass arg);
  static PointClass from_string(const std::string& arg);
};

}

#endif
