/*
 * Converts BinaryOutputStatusQuality values to and from a raw byte and name text. Each conversion
 * scans the one local table below through the EnumTextTable helpers. Any byte, value or string
 * without a matching row falls back to ONLINE, so a caller cannot tell an unknown input from a
 * real ONLINE.
 */
#include "opendnp3/gen/BinaryOutputStatusQuality.h"

#include "gen/EnumTextTable.h"

namespace opendnp3 {

namespace {

// The name and human columns hold the same string in every row, so to_string and to_human_string
// give the same result.
const SpecEntry<BinaryOutputStatusQuality> entries[] = {
    {BinaryOutputStatusQuality::ONLINE, "ONLINE", "ONLINE"},
    {BinaryOutputStatusQuality::RESTART, "RESTART", "RESTART"},
    {BinaryOutputStatusQuality::COMM_LOST, "COMM_LOST", "COMM_LOST"},
    {BinaryOutputStatusQuality::REMOTE_FORCED, "REMOTE_FORCED", "REMOTE_FORCED"},
    {BinaryOutputStatusQuality::LOCAL_FORCED, "LOCAL_FORCED", "LOCAL_FORCED"},
    {BinaryOutputStatusQuality::RESERVED1, "RESERVED1", "RESERVED1"},
    {BinaryOutputStatusQuality::RESERVED2, "RESERVED2", "RESERVED2"},
    {BinaryOutputStatusQuality::STATE, "STATE", "STATE"},
};

}

uint8_t BinaryOutputStatusQualitySpec::to_type(BinaryOutputStatusQuality arg)
{
  return static_cast<uint8_t>(arg);
}

BinaryOutputStatusQuality BinaryOutputStatusQualitySpec::from_type(uint8_t arg)
{
  // A byte that matches no row's value yields ONLINE rather than an error.
  return spec_from_type(entries, arg, BinaryOutputStatusQuality::ONLINE);
}

char const* BinaryOutputStatusQualitySpec::to_string(BinaryOutputStatusQuality arg)
{
  return spec_text(entries, arg, false, "ONLINE");
}

char const* BinaryOutputStatusQualitySpec::to_human_string(BinaryOutputStatusQuality arg)
{
  return spec_text(entries, arg, true, "ONLINE");
}

BinaryOutputStatusQuality BinaryOutputStatusQualitySpec::from_string(const std::string& arg)
{
  return spec_from_string(entries, arg, BinaryOutputStatusQuality::ONLINE);
}

}
