/*
 * Translates ChannelState to and from a byte and text using one four-row table. Anything unmatched
 * maps to SHUTDOWN, which is itself a row, so unknown input reads as a shut-down channel.
 */
#include "opendnp3/gen/ChannelState.h"

#include "gen/EnumTextTable.h"

namespace opendnp3 {

namespace {

const SpecEntry<ChannelState> entries[] = {
    {ChannelState::CLOSED, "CLOSED", "CLOSED"},
    {ChannelState::OPENING, "OPENING", "OPENING"},
    {ChannelState::OPEN, "OPEN", "OPEN"},
    {ChannelState::SHUTDOWN, "SHUTDOWN", "SHUTDOWN"},
};

}

uint8_t ChannelStateSpec::to_type(ChannelState arg)
{
  return static_cast<uint8_t>(arg);
}

ChannelState ChannelStateSpec::from_type(uint8_t arg)
{
  // A byte equal to no row's value returns SHUTDOWN.
  return spec_from_type(entries, arg, ChannelState::SHUTDOWN);
}

char const* ChannelStateSpec::to_string(ChannelState arg)
{
  // The returned pointer refers to a string literal with static storage, so it stays valid and
  // must not be freed.
  return spec_text(entries, arg, false, "SHUTDOWN");
}

char const* ChannelStateSpec::to_human_string(ChannelState arg)
{
  return spec_text(entries, arg, true, "SHUTDOWN");
}

ChannelState ChannelStateSpec::from_string(const std::string& arg)
{
  return spec_from_string(entries, arg, ChannelState::SHUTDOWN);
}

}
