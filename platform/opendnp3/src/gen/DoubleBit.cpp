/*
 * Converts DoubleBit between the enum, a byte and text by scanning a four-row table, and maps
 * anything unmatched to INDETERMINATE.
 */
#include "opendnp3/gen/DoubleBit.h"

#include "gen/EnumTextTable.h"

namespace opendnp3 {

namespace {

const SpecEntry<DoubleBit> entries[] = {
    {DoubleBit::INTERMEDIATE, "INTERMEDIATE", "INTERMEDIATE"},
    {DoubleBit::DETERMINED_OFF, "DETERMINED_OFF", "DETERMINED_OFF"},
    {DoubleBit::DETERMINED_ON, "DETERMINED_ON", "DETERMINED_ON"},
    {DoubleBit::INDETERMINATE, "INDETERMINATE", "INDETERMINATE"},
};

}

uint8_t DoubleBitSpec::to_type(DoubleBit arg)
{
  return static_cast<uint8_t>(arg);
}

DoubleBit DoubleBitSpec::from_type(uint8_t arg)
{
  // A byte matching none of the four rows yields INDETERMINATE, the same result as a byte that
  // matches that row.
  return spec_from_type(entries, arg, DoubleBit::INDETERMINATE);
}

char const* DoubleBitSpec::to_string(DoubleBit arg)
{
  return spec_text(entries, arg, false, "INDETERMINATE");
}

char const* DoubleBitSpec::to_human_string(DoubleBit arg)
{
  return spec_text(entries, arg, true, "INDETERMINATE");
}

DoubleBit DoubleBitSpec::from_string(const std::string& arg)
{
  // "DETERMINED_ON" maps to DETERMINED_ON; any other spelling, including lowercase, gives
  // INDETERMINATE.
  return spec_from_string(entries, arg, DoubleBit::INDETERMINATE);
}

}
