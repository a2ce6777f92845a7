/*
 * Whether the link layer has been reset, 0 or 1. The Spec struct declares byte and string
 * conversions.
 */
#ifndef OPENDNP3_LINKSTATUS_H
#define OPENDNP3_LINKSTATUS_H

#include <cstdint>
#include <string>

namespace opendnp3 {

enum class LinkStatus : uint8_t
{
  UNRESET = 0x0,
  RESET = 0x1
};

struct LinkStatusSpec
{
  using enum_type_t = LinkStatus;

  static uint8_t to_type(LinkStatus arg);
  static LinkStatus from_type(uint8_t arg);
  static char const* to_string(LinkStatus arg);
  static char const* to_human_string(LinkStatus arg);
  static LinkStatus from_string(const std::string& arg);
};

}

#endif
