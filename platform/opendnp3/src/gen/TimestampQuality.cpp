/*
 * Converts TimestampQuality to and from its numeric code and its text through a three-row entries
 * table with matching text columns. Each lookup passes INVALID, or "INVALID", as its default, so a
 * byte or string without a row comes back as INVALID rather than as a synchronized quality.
 */
#include "opendnp3/gen/TimestampQuality.h"

#include "gen/EnumTextTable.h"

namespace opendnp3 {

namespace {

const SpecEntry<TimestampQuality> entries[] = {
    {TimestampQuality::SYNCHRONIZED, "SYNCHRONIZED", "SYNCHRONIZED"},
    {TimestampQuality::UNSYNCHRONIZED, "UNSYNCHRONIZED", "UNSYNCHRONIZED"},
    {TimestampQuality::INVALID, "INVALID", "INVALID"},
};

}

uint8_t TimestampQualitySpec::to_type(TimestampQuality arg)
{
  // A direct cast of the underlying value, with no table lookup.
  return static_cast<uint8_t>(arg);
}

TimestampQuality TimestampQualitySpec::from_type(uint8_t arg)
{
  return spec_from_type(entries, arg, TimestampQuality::INVALID);
}

char const* TimestampQualitySpec::to_string(TimestampQuality arg)
{
  return spec_text(entries, arg, false, "INVALID");
}

char const* TimestampQualitySpec::to_human_string(TimestampQuality arg)
{
  return spec_text(entries, arg, true, "INVALID");
}

TimestampQuality TimestampQualitySpec::from_string(const std::string& arg)
{
  return spec_from_string(entries, arg, TimestampQuality::INVALID);
}

}
