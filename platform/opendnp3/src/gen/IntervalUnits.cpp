/*
 * Converts IntervalUnits between the enum, a byte and text by scanning the table below. Anything
 * without a row maps to Undefined, which is also the last row.
 */
#include "opendnp3/gen/IntervalUnits.h"

#include "gen/EnumTextTable.h"

namespace opendnp3 {

namespace {

// The row names match the enum members exactly in case, and from_string relies on that: "Seconds"
// matches, while "SECONDS" falls through to Undefined.
const SpecEntry<IntervalUnits> entries[] = {
    {IntervalUnits::NoRepeat, "NoRepeat", "NoRepeat"},
    {IntervalUnits::Milliseconds, "Milliseconds", "Milliseconds"},
    {IntervalUnits::Seconds, "Seconds", "Seconds"},
    {IntervalUnits::Minutes, "Minutes", "Minutes"},
    {IntervalUnits::Hours, "Hours", "Hours"},
    {IntervalUnits::Days, "Days", "Days"},
    {IntervalUnits::Weeks, "Weeks", "Weeks"},
    {IntervalUnits::Months7, "Months7", "Months7"},
    {IntervalUnits::Months8, "Months8", "Months8"},
    {IntervalUnits::Months9, "Months9", "Months9"},
    {IntervalUnits::Seasons, "Seasons", "Seasons"},
    {IntervalUnits::Undefined, "Undefined", "Undefined"},
};

}

uint8_t IntervalUnitsSpec::to_type(IntervalUnits arg)
{
  return static_cast<uint8_t>(arg);
}

IntervalUnits IntervalUnitsSpec::from_type(uint8_t arg)
{
  // A byte equal to no row's value returns Undefined, and afterwards it cannot be told apart from
  // a byte that matched the Undefined row.
  return spec_from_type(entries, arg, IntervalUnits::Undefined);
}

char const* IntervalUnitsSpec::to_string(IntervalUnits arg)
{
  return spec_text(entries, arg, false, "Undefined");
}

char const* IntervalUnitsSpec::to_human_string(IntervalUnits arg)
{
  return spec_text(entries, arg, true, "Undefined");
}

IntervalUnits IntervalUnitsSpec::from_string(const std::string& arg)
{
  return spec_from_string(entries, arg, IntervalUnits::Undefined);
}

}
