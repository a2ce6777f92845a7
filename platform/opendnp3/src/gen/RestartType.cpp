/*
 * Converts RestartType to and from its numeric code and its text through a two-row entries table.
 * Every lookup passes COLD, or "COLD", as its default, so COLD is also what an unmatched input is
 * handed.
 */
#include "opendnp3/gen/RestartType.h"

#include "gen/EnumTextTable.h"

namespace opendnp3 {

namespace {

const SpecEntry<RestartType> entries[] = {
    {RestartType::COLD, "COLD", "COLD"},
    {RestartType::WARM, "WARM", "WARM"},
};

}

uint8_t RestartTypeSpec::to_type(RestartType arg)
{
  // The byte is the enum's underlying value; the table plays no part here.
  return static_cast<uint8_t>(arg);
}

RestartType RestartTypeSpec::from_type(uint8_t arg)
{
  return spec_from_type(entries, arg, RestartType::COLD);
}

char const* RestartTypeSpec::to_string(RestartType arg)
{
  return spec_text(entries, arg, false, "COLD");
}

char const* RestartTypeSpec::to_human_string(RestartType arg)
{
  return spec_text(entries, arg, true, "COLD");
}

RestartType RestartTypeSpec::from_string(const std::string& arg)
{
  return spec_from_string(entries, arg, RestartType::COLD);
}

}
