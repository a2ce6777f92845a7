/*
 * Converts DoubleBitBinaryQuality between the enum, a byte and name text by scanning the table
 * below, and the first match wins. Any input with no row falls back to ONLINE or "ONLINE".
 */
#include "opendnp3/gen/DoubleBitBinaryQuality.h"

#include "gen/EnumTextTable.h"

namespace opendnp3 {

namespace {

// Both text columns hold the same string in every row. To change a displayed label, edit the third
// column, which only to_human_string reads.
const SpecEntry<DoubleBitBinaryQuality> entries[] = {
    {DoubleBitBinaryQuality::ONLINE, "ONLINE", "ONLINE"},
    {DoubleBitBinaryQuality::RESTART, "RESTART", "RESTART"},
    {DoubleBitBinaryQuality::COMM_LOST, "COMM_LOST", "COMM_LOST"},
    {DoubleBitBinaryQuality::REMOTE_FORCED, "REMOTE_FORCED", "REMOTE_FORCED"},
    {DoubleBitBinaryQuality::LOCAL_FORCED, "LOCAL_FORCED", "LOCAL_FORCED"},
    {DoubleBitBinaryQuality::CHATTER_FILTER, "CHATTER_FILTER", "CHATTER_FILTER"},
    {DoubleBitBinaryQuality::STATE1, "STATE1", "STATE1"},
    {DoubleBitBinaryQuality::STATE2, "STATE2", "STATE2"},
};

}

uint8_t DoubleBitBinaryQualitySpec::to_type(DoubleBitBinaryQuality arg)
{
  return static_cast<uint8_t>(arg);
}

DoubleBitBinaryQuality DoubleBitBinaryQualitySpec::from_type(uint8_t arg)
{
  return spec_from_type(entries, arg, DoubleBitBinaryQuality::ONLINE);
}

char const* DoubleBitBinaryQualitySpec::to_string(DoubleBitBinaryQuality arg)
{
  return spec_text(entries, arg, false, "ONLINE");
}

char const* DoubleBitBinaryQualitySpec::to_human_string(DoubleBitBinaryQuality arg)
{
  return spec_text(entries, arg, true, "ONLINE");
}

DoubleBitBinaryQuality DoubleBitBinaryQualitySpec::from_string(const std::string& arg)
{
  // Only the second column is searched, so a string that differs from a name in case or spacing
  // gives ONLINE.
  return spec_from_string(entries, arg, DoubleBitBinaryQuality::ONLINE);
}

}
