/*
 * Converts AnalogOutputStatusQuality values to and from their byte codes and names using one
 * table. to_type is a plain cast; from_type, from_string and the text functions look the table up
 * and pass ONLINE, or the text ONLINE, as the fallback.
 */
#include "opendnp3/gen/AnalogOutputStatusQuality.h"

#include "gen/EnumTextTable.h"

namespace opendnp3 {

namespace {

const SpecEntry<AnalogOutputStatusQuality> entries[] = {
    {AnalogOutputStatusQuality::ONLINE, "ONLINE", "ONLINE"},
    {AnalogOutputStatusQuality::RESTART, "RESTART", "RESTART"},
    {AnalogOutputStatusQuality::COMM_LOST, "COMM_LOST", "COMM_LOST"},
    {AnalogOutputStatusQuality::REMOTE_FORCED, "REMOTE_FORCED", "REMOTE_FORCED"},
    {AnalogOutputStatusQuality::LOCAL_FORCED, "LOCAL_FORCED", "LOCAL_FORCED"},
    {AnalogOutputStatusQuality::OVERRANGE, "OVERRANGE", "OVERRANGE"},
    {AnalogOutputStatusQuality::REFERENCE_ERR, "REFERENCE_ERR", "REFERENCE_ERR"},
    {AnalogOutputStatusQuality::RESERVED, "RESERVED", "RESERVED"},
};

}

uint8_t AnalogOutputStatusQualitySpec::to_type(AnalogOutputStatusQuality arg)
{
  return static_cast<uint8_t>(arg);
}

AnalogOutputStatusQuality AnalogOutputStatusQualitySpec::from_type(uint8_t arg)
{
  return spec_from_type(entries, arg, AnalogOutputStatusQuality::ONLINE);
}

char const* AnalogOutputStatusQualitySpec::to_string(AnalogOutputStatusQuality arg)
{
  // The false argument selects the plain name; to_human_string passes true.
  return spec_text(entries, arg, false, "ONLINE");
}

char const* AnalogOutputStatusQualitySpec::to_human_string(AnalogOutputStatusQuality arg)
{
  return spec_text(entries, arg, true, "ONLINE");
}

AnalogOutputStatusQuality AnalogOutputStatusQualitySpec::from_string(const std::string& arg)
{
  return spec_from_string(entries, arg, AnalogOutputStatusQuality::ONLINE);
}

}
