/*
 * Converts PointClass to and from its numeric code and its text through one entries table of the
 * four classes. Each lookup passes Class0, or "Class0", as its default, so Class0 doubles as the
 * value handed over for anything unmatched.
 */
#include "opendnp3/gen/PointClass.h"

#include "gen/EnumTextTable.h"

namespace opendnp3 {

namespace {

const SpecEntry<PointClass> entries[] = {
    {PointClass::Class0, "Class0", "Class0"},
    {PointClass::Class1, "Class1", "Class1"},
    {PointClass::Class2, "Class2", "Class2"},
    {PointClass::Class3, "Class3", "Class3"},
};

}

uint8_t PointClassSpec::to_type(PointClass arg)
{
  // Only the enum's own underlying value is cast; no table lookup happens here.
  return static_cast<uint8_t>(arg);
}

PointClass PointClassSpec::from_type(uint8_t arg)
{
  return spec_from_type(entries, arg, PointClass::Class0);
}

char const* PointClassSpec::to_string(PointClass arg)
{
  return spec_text(entries, arg, false, "Class0");
}

char const* PointClassSpec::to_human_string(PointClass arg)
{
  return spec_text(entries, arg, true, "Class0");
}

PointClass PointClassSpec::from_string(const std::string& arg)
{
  return spec_from_string(entries, arg, PointClass::Class0);
}

}
