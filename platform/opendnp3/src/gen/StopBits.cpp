/*
 * Converts StopBits to and from its numeric code and its text through one entries table of four
 * rows. None, or "None", is the default given to every lookup, so it also covers any code or
 * string the table lacks.
 */
#include "opendnp3/gen/StopBits.h"

#include "gen/EnumTextTable.h"

namespace opendnp3 {

namespace {

const SpecEntry<StopBits> entries[] = {
    {StopBits::One, "One", "One"},
    {StopBits::OnePointFive, "OnePointFive", "OnePointFive"},
    {StopBits::Two, "Two", "Two"},
    {StopBits::None, "None", "None"},
};

}

uint8_t StopBitsSpec::to_type(StopBits arg)
{
  // The cast uses the enum's underlying value; the table is not consulted.
  return static_cast<uint8_t>(arg);
}

StopBits StopBitsSpec::from_type(uint8_t arg)
{
  return spec_from_type(entries, arg, StopBits::None);
}

char const* StopBitsSpec::to_string(StopBits arg)
{
  return spec_text(entries, arg, false, "None");
}

char const* StopBitsSpec::to_human_string(StopBits arg)
{
  return spec_text(entries, arg, true, "None");
}

StopBits StopBitsSpec::from_string(const std::string& arg)
{
  return spec_from_string(entries, arg, StopBits::None);
}

}
