/*
 * Converts CounterQuality between the enum, a byte and name text with linear scans of one table.
 * It returns ONLINE or "ONLINE" whenever nothing matches.
 */
#include "opendnp3/gen/CounterQuality.h"

#include "gen/EnumTextTable.h"

namespace opendnp3 {

namespace {

// Each row pairs a value with the same string in both text columns, so the human form adds nothing
// here.
const SpecEntry<CounterQuality> entries[] = {
    {CounterQuality::ONLINE, "ONLINE", "ONLINE"},
    {CounterQuality::RESTART, "RESTART", "RESTART"},
    {CounterQuality::COMM_LOST, "COMM_LOST", "COMM_LOST"},
    {CounterQuality::REMOTE_FORCED, "REMOTE_FORCED", "REMOTE_FORCED"},
    {CounterQuality::LOCAL_FORCED, "LOCAL_FORCED", "LOCAL_FORCED"},
    {CounterQuality::ROLLOVER, "ROLLOVER", "ROLLOVER"},
    {CounterQuality::DISCONTINUITY, "DISCONTINUITY", "DISCONTINUITY"},
    {CounterQuality::RESERVED, "RESERVED", "RESERVED"},
};

}

uint8_t CounterQualitySpec::to_type(CounterQuality arg)
{
  return static_cast<uint8_t>(arg);
}

CounterQuality CounterQualitySpec::from_type(uint8_t arg)
{
  return spec_from_type(entries, arg, CounterQuality::ONLINE);
}

char const* CounterQualitySpec::to_string(CounterQuality arg)
{
  return spec_text(entries, arg, false, "ONLINE");
}

char const* CounterQualitySpec::to_human_string(CounterQuality arg)
{
  // Uses the same lookup as to_string with the human column selected. For a value with no row,
  // both return "ONLINE".
  return spec_text(entries, arg, true, "ONLINE");
}

CounterQuality CounterQualitySpec::from_string(const std::string& arg)
{
  return spec_from_string(entries, arg, CounterQuality::ONLINE);
}

}
