/*
 * Converts TimeSyncMode to and from its numeric code and its text through a three-row entries
 * table. Every lookup passes None, or "None", as its default, so None, which means no sync task is
 * built, is also what unmatched input maps to.
 */
#include "opendnp3/gen/TimeSyncMode.h"

#include "gen/EnumTextTable.h"

namespace opendnp3 {

namespace {

const SpecEntry<TimeSyncMode> entries[] = {
    {TimeSyncMode::NonLAN, "NonLAN", "NonLAN"},
    {TimeSyncMode::LAN, "LAN", "LAN"},
    {TimeSyncMode::None, "None", "None"},
};

}

uint8_t TimeSyncModeSpec::to_type(TimeSyncMode arg)
{
  // The byte is the enum's underlying value; the table is only read for the other conversions.
  return static_cast<uint8_t>(arg);
}

TimeSyncMode TimeSyncModeSpec::from_type(uint8_t arg)
{
  return spec_from_type(entries, arg, TimeSyncMode::None);
}

char const* TimeSyncModeSpec::to_string(TimeSyncMode arg)
{
  return spec_text(entries, arg, false, "None");
}

char const* TimeSyncModeSpec::to_human_string(TimeSyncMode arg)
{
  return spec_text(entries, arg, true, "None");
}

TimeSyncMode TimeSyncModeSpec::from_string(const std::string& arg)
{
  return spec_from_string(entries, arg, TimeSyncMode::None);
}

}
