/*
 * Serial flow control choices. None is 0 even though it is listed last, and it is the
 * SerialSettings default. The Spec struct declares conversions.
 */
#ifndef OPENDNP3_FLOWCONTROL_H
#define OPENDNP3_FLOWCONTROL_H

#include <cstdint>
#include <string>

namespace opendnp3 {

enum class FlowControl : uint8_t
{
  Hardware = 0x1,
  XONXOFF = 0x2,
  None = 0x0
};

struct FlowControlSpec
{
  using enum_type_t = FlowControl;

  static uint8_t to_type(FlowControl arg);
  static FlowControl from_type(uint8_t arg);
  static char const* to_string(FlowControl arg);
  static char const* to_human_string(FlowControl arg);
  static FlowControl from_string(const std::string& arg);
};

}

#endif
