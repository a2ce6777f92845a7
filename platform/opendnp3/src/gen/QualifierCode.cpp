/*
 * Converts QualifierCode to and from its numeric code and its text through one entries table.
 * Unlike most enums here, the third column holds a readable description, so to_human_string can
 * give "8-bit count" where to_string gives "UNIX8_CNT"-style names.
 */
#include "opendnp3/gen/QualifierCode.h"

#include "gen/EnumTextTable.h"

namespace opendnp3 {

namespace {

// UNDEFINED has its own row and is also the default every lookup passes, so a code without a row
// and UNDEFINED itself end up with the same result.
const SpecEntry<QualifierCode> entries[] = {
    {QualifierCode::UINT8_START_STOP, "UINT8_START_STOP", "8-bit start stop"},
    {QualifierCode::UINT16_START_STOP, "UINT16_START_STOP", "16-bit start stop"},
    {QualifierCode::ALL_OBJECTS, "ALL_OBJECTS", "all objects"},
    {QualifierCode::UINT8_CNT, "UINT8_CNT", "8-bit count"},
    {QualifierCode::UINT16_CNT, "UINT16_CNT", "16-bit count"},
    {QualifierCode::UINT8_CNT_UINT8_INDEX, "UINT8_CNT_UINT8_INDEX", "8-bit count and prefix"},
    {QualifierCode::UINT16_CNT_UINT16_INDEX, "UINT16_CNT_UINT16_INDEX", "16-bit count and prefix"},
    {QualifierCode::UNDEFINED, "UNDEFINED", "unknown"},
};

}

uint8_t QualifierCodeSpec::to_type(QualifierCode arg)
{
  return static_cast<uint8_t>(arg);
}

QualifierCode QualifierCodeSpec::from_type(uint8_t arg)
{
  return spec_from_type(entries, arg, QualifierCode::UNDEFINED);
}

char const* QualifierCodeSpec::to_string(QualifierCode arg)
{
  return spec_text(entries, arg, false, "UNDEFINED");
}

char const* QualifierCodeSpec::to_human_string(QualifierCode arg)
{
  return spec_text(entries, arg, true, "UNDEFINED");
}

QualifierCode QualifierCodeSpec::from_string(const std::string& arg)
{
  return spec_from_string(entries, arg, QualifierCode::UNDEFINED);
}

}
