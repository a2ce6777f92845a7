/*
 * Converts LinkStatus to and from its numeric code and its text, with every method reading the one
 * entries table. Each row holds the same text twice, so to_string and to_human_string print alike;
 * they differ only in the flag given to spec_text.
 */
#include "opendnp3/gen/LinkStatus.h"

#include "gen/EnumTextTable.h"

namespace opendnp3 {

namespace {

const SpecEntry<LinkStatus> entries[] = {
    {LinkStatus::UNRESET, "UNRESET", "UNRESET"},
    {LinkStatus::RESET, "RESET", "RESET"},
};

}

uint8_t LinkStatusSpec::to_type(LinkStatus arg)
{
  return static_cast<uint8_t>(arg);
}

LinkStatus LinkStatusSpec::from_type(uint8_t arg)
{
  // No default value is passed here, unlike most enums in this set, so an unmatched code is left
  // to spec_from_type_or_throw.
  return spec_from_type_or_throw(entries, arg);
}

char const* LinkStatusSpec::to_string(LinkStatus arg)
{
  return spec_text(entries, arg, false, "UNDEFINED");
}

char const* LinkStatusSpec::to_human_string(LinkStatus arg)
{
  return spec_text(entries, arg, true, "UNDEFINED");
}

LinkStatus LinkStatusSpec::from_string(const std::string& arg)
{
  return spec_from_string_or_throw(entries, arg);
}

}
