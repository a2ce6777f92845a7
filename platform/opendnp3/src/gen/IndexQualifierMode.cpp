/*
 * Converts IndexQualifierMode between the enum, a byte and text using a two-row table. Every miss
 * falls back to always_two_bytes, so an unrecognized setting selects the two-byte mode.
 */
#include "opendnp3/gen/IndexQualifierMode.h"

#include "gen/EnumTextTable.h"

namespace opendnp3 {

namespace {

const SpecEntry<IndexQualifierMode> entries[] = {
    {IndexQualifierMode::allow_one_byte, "allow_one_byte", "allow_one_byte"},
    {IndexQualifierMode::always_two_bytes, "always_two_bytes", "always_two_bytes"},
};

}

uint8_t IndexQualifierModeSpec::to_type(IndexQualifierMode arg)
{
  return static_cast<uint8_t>(arg);
}

IndexQualifierMode IndexQualifierModeSpec::from_type(uint8_t arg)
{
  return spec_from_type(entries, arg, IndexQualifierMode::always_two_bytes);
}

char const* IndexQualifierModeSpec::to_string(IndexQualifierMode arg)
{
  return spec_text(entries, arg, false, "always_two_bytes");
}

char const* IndexQualifierModeSpec::to_human_string(IndexQualifierMode arg)
{
  return spec_text(entries, arg, true, "always_two_bytes");
}

IndexQualifierMode IndexQualifierModeSpec::from_string(const std::string& arg)
{
  // "allow_one_byte" is the only input that gives allow_one_byte; any other string, including a
  // differently cased one, gives always_two_bytes.
  return spec_from_string(entries, arg, IndexQualifierMode::always_two_bytes);
}

}
