/*
 * Two-value server setting, CloseNew (0) or CloseExisting (1), naming which connection is closed.
 * The Spec struct declares conversions.
 */
#ifndef OPENDNP3_SERVERACCEPTMODE_H
#define OPENDNP3_SERVERACCEPTMODE_H

#include <cstdint>
#include <string>

namespace opendnp3 {

enum class ServerAcceptMode : uint8_t
{
  CloseNew = 0x0,
  CloseExisting = 0x1
};

struct ServerAcceptModeSpec
{
  using enum_type_t = ServerAcceptMode;

  static uint8_t to_type(ServerAcceptMode arg);
  static ServerAcceptMode from_type(uint8_t arg);
  static char const* to_string(ServerAcceptMode arg);
  static char const* to_human_string(ServerAcceptMode arg);
  static ServerAcceptMode from_string(const std::string& arg);
};

}

#endif
