/*
 * Converts FrozenCounterQuality between the enum, a byte and text using the same table-scan
 * helpers and row names as the counter quality file. ONLINE is the fallback for every conversion.
 */
#include "opendnp3/gen/FrozenCounterQuality.h"

#include "gen/EnumTextTable.h"

namespace opendnp3 {

namespace {

// The scans stop at the first row whose value matches, so a duplicate value placed later in this
// list would have no effect on lookups.
const SpecEntry<FrozenCounterQuality> entries[] = {
    {FrozenCounterQuality::ONLINE, "ONLINE", "ONLINE"},
    {FrozenCounterQuality::RESTART, "RESTART", "RESTART"},
    {FrozenCounterQuality::COMM_LOST, "COMM_LOST", "COMM_LOST"},
    {FrozenCounterQuality::REMOTE_FORCED, "REMOTE_FORCED", "REMOTE_FORCED"},
    {FrozenCounterQuality::LOCAL_FORCED, "LOCAL_FORCED", "LOCAL_FORCED"},
    {FrozenCounterQuality::ROLLOVER, "ROLLOVER", "ROLLOVER"},
    {FrozenCounterQuality::DISCONTINUITY, "DISCONTINUITY", "DISCONTINUITY"},
    {FrozenCounterQuality::RESERVED, "RESERVED", "RESERVED"},
};

}

uint8_t FrozenCounterQualitySpec::to_type(FrozenCounterQuality arg)
{
  return static_cast<uint8_t>(arg);
}

FrozenCounterQuality FrozenCounterQualitySpec::from_type(uint8_t arg)
{
  // Compares each row's value, cast to uint8_t, with the byte; if none matches, it returns ONLINE.
  return spec_from_type(entries, arg, FrozenCounterQuality::ONLINE);
}

char const* FrozenCounterQualitySpec::to_string(FrozenCounterQuality arg)
{
  return spec_text(entries, arg, false, "ONLINE");
}

char const* FrozenCounterQualitySpec::to_human_string(FrozenCounterQuality arg)
{
  return spec_text(entries, arg, true, "ONLINE");
}

FrozenCounterQuality FrozenCounterQualitySpec::from_string(const std::string& arg)
{
  return spec_from_string(entries, arg, FrozenCounterQuality::ONLINE);
}

}
