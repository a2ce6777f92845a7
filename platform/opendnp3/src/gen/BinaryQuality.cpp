/*
 * Maps BinaryQuality values to a byte and to text, and back again. Each lookup is a linear scan of
 * the table below, and the first match wins. Unknown inputs of any kind come back as ONLINE or its
 * text.
 */
#include "opendnp3/gen/BinaryQuality.h"

#include "gen/EnumTextTable.h"

namespace opendnp3 {

namespace {

// The array sits in an unnamed namespace, so it has internal linkage and does not clash with the
// same-named tables in the other enum files.
const SpecEntry<BinaryQuality> entries[] = {
    {BinaryQuality::ONLINE, "ONLINE", "ONLINE"},
    {BinaryQuality::RESTART, "RESTART", "RESTART"},
    {BinaryQuality::COMM_LOST, "COMM_LOST", "COMM_LOST"},
    {BinaryQuality::REMOTE_FORCED, "REMOTE_FORCED", "REMOTE_FORCED"},
    {BinaryQuality::LOCAL_FORCED, "LOCAL_FORCED", "LOCAL_FORCED"},
    {BinaryQuality::CHATTER_FILTER, "CHATTER_FILTER", "CHATTER_FILTER"},
    {BinaryQuality::RESERVED, "RESERVED", "RESERVED"},
    {BinaryQuality::STATE, "STATE", "STATE"},
};

}

uint8_t BinaryQualitySpec::to_type(BinaryQuality arg)
{
  return static_cast<uint8_t>(arg);
}

BinaryQuality BinaryQualitySpec::from_type(uint8_t arg)
{
  return spec_from_type(entries, arg, BinaryQuality::ONLINE);
}

char const* BinaryQualitySpec::to_string(BinaryQuality arg)
{
  return spec_text(entries, arg, false, "ONLINE");
}

char const* BinaryQualitySpec::to_human_string(BinaryQuality arg)
{
  return spec_text(entries, arg, true, "ONLINE");
}

BinaryQuality BinaryQualitySpec::from_string(const std::string& arg)
{
  // Matching is exact and case-sensitive: "CHATTER_FILTER" yields CHATTER_FILTER, while
  // "chatter_filter" yields ONLINE.
  return spec_from_string(entries, arg, BinaryQuality::ONLINE);
}

}
