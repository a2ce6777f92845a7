/*
 * Same table-based conversions as the other quality enums, for AnalogQuality: a cast to the byte
 * code, and table lookups for codes and names with ONLINE as the fallback.
 */
#include "opendnp3/gen/AnalogQuality.h"

#include "gen/EnumTextTable.h"

namespace opendnp3 {

namespace {

const SpecEntry<AnalogQuality> entries[] = {
    {AnalogQuality::ONLINE, "ONLINE", "ONLINE"},
    {AnalogQuality::RESTART, "RESTART", "RESTART"},
    {AnalogQuality::COMM_LOST, "COMM_LOST", "COMM_LOST"},
    {AnalogQuality::REMOTE_FORCED, "REMOTE_FORCED", "REMOTE_FORCED"},
    {AnalogQuality::LOCAL_FORCED, "LOCAL_FORCED", "LOCAL_FORCED"},
    {AnalogQuality::OVERRANGE, "OVERRANGE", "OVERRANGE"},
    {AnalogQuality::REFERENCE_ERR, "REFERENCE_ERR", "REFERENCE_ERR"},
    {AnalogQuality::RESERVED, "RESERVED", "RESERVED"},
};

}

uint8_t AnalogQualitySpec::to_type(AnalogQuality arg)
{
  return static_cast<uint8_t>(arg);
}

AnalogQuality AnalogQualitySpec::from_type(uint8_t arg)
{
  // The table drives the lookup, so a code missing from entries gets the ONLINE fallback passed
  // here.
  return spec_from_type(entries, arg, AnalogQuality::ONLINE);
}

char const* AnalogQualitySpec::to_string(AnalogQuality arg)
{
  return spec_text(entries, arg, false, "ONLINE");
}

char const* AnalogQualitySpec::to_human_string(AnalogQuality arg)
{
  return spec_text(entries, arg, true, "ONLINE");
}

AnalogQuality AnalogQualitySpec::from_string(const std::string& arg)
{
  return spec_from_string(entries, arg, AnalogQuality::ONLINE);
}

}
