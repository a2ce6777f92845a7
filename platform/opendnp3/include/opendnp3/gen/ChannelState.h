/*
 * Lifecycle states a channel reports to IChannelListener, numbered 0 to 3. The Spec struct
 * declares conversions to and from raw bytes and strings.
 */
#ifndef OPENDNP3_CHANNELSTATE_H
#define OPENDNP3_CHANNELSTATE_H

#include <cstdint>
#include <string>

namespace opendnp3 {

enum class ChannelState : uint8_t
{
  CLOSED = 0x0,
  OPENING = 0x1,
  OPEN = 0x2,
  SHUTDOWN = 0x3
};

struct ChannelStateSpec
{
  using enum_type_t = ChannelState;

  static uint8_t to_type(ChannelState arg);
  static ChannelState from_type(uint8_t arg);
  static char const* to_string(ChannelState arg);
  static char const* to_human_string(ChannelState arg);
  static ChannelState from_string(const std::string& arg);
};

}

#endif
