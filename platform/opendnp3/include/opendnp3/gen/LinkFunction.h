/*
 * Link-layer frame function codes. Every PRI value has bit 0x40 set and every SEC value has it
 * clear, except INVALID at 0xFF.
 */
#ifndef OPENDNP3_LINKFUNCTION_H
#define OPENDNP3_LINKFUNCTION_H

#include <cstdint>
#include <string>

namespace opendnp3 {

enum class LinkFunction : uint8_t
{
  PRI_RESET_LINK_STATES = 0x40,
  PRI_TEST_LINK_STATES = 0x42,
  PRI_CONFIRMED_USER_DATA = 0x43,
  PRI_UNCONFIRMED_USER_DATA = 0x44,
  PRI_REQUEST_LINK_STATUS = 0x49,
  SEC_ACK = 0x0,
  SEC_NACK = 0x1,
  SEC_LINK_STATUS = 0xB,
  SEC_NOT_SUPPORTED = 0xF,
  INVALID = 0xFF
};

struct LinkFunctionSpec
{
  using enum_type_t = LinkFunction;

  static uint8_t to_type(LinkFunction arg);
  static LinkFunction from_type(uint8_t arg);
  static char const* to_string(LinkFunction arg);
  static char const* to_human_string(LinkFunction arg);
  static LinkFunction from_string(const std::string& arg);
};

}

#endif
