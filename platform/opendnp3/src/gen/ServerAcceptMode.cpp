/*
 * Converts ServerAcceptMode to and from its numeric code and its text through a two-row entries
 * table with matching text columns. All lookups are given CloseNew, or "CloseNew", as their
 * default, so CloseNew stands in wherever a lookup finds no row.
 */
#include "opendnp3/gen/ServerAcceptMode.h"

#include "gen/EnumTextTable.h"

namespace opendnp3 {

namespace {

const SpecEntry<ServerAcceptMode> entries[] = {
    {ServerAcceptMode::CloseNew, "CloseNew", "CloseNew"},
    {ServerAcceptMode::CloseExisting, "CloseExisting", "CloseExisting"},
};

}

uint8_t ServerAcceptModeSpec::to_type(ServerAcceptMode arg)
{
  // The enum's underlying value is cast directly; the table is only needed for the reverse
  // direction and for text.
  return static_cast<uint8_t>(arg);
}

ServerAcceptMode ServerAcceptModeSpec::from_type(uint8_t arg)
{
  return spec_from_type(entries, arg, ServerAcceptMode::CloseNew);
}

char const* ServerAcceptModeSpec::to_string(ServerAcceptMode arg)
{
  return spec_text(entries, arg, false, "CloseNew");
}

char const* ServerAcceptModeSpec::to_human_string(ServerAcceptMode arg)
{
  return spec_text(entries, arg, true, "CloseNew");
}

ServerAcceptMode ServerAcceptModeSpec::from_string(const std::string& arg)
{
  return spec_from_string(entries, arg, ServerAcceptMode::CloseNew);
}

}
