/*
 * Converts Parity to and from its numeric code and its text through one entries table. Both text
 * columns match, and every lookup is handed None, or "None", as its default.
 */
#include "opendnp3/gen/Parity.h"

#include "gen/EnumTextTable.h"

namespace opendnp3 {

namespace {

const SpecEntry<Parity> entries[] = {
    {Parity::Even, "Even", "Even"},
    {Parity::Odd, "Odd", "Odd"},
    {Parity::None, "None", "None"},
};

}

uint8_t ParitySpec::to_type(Parity arg)
{
  // A plain cast of the underlying value, so the table is not consulted in this direction.
  return static_cast<uint8_t>(arg);
}

Parity ParitySpec::from_type(uint8_t arg)
{
  return spec_from_type(entries, arg, Parity::None);
}

char const* ParitySpec::to_string(Parity arg)
{
  return spec_text(entries, arg, false, "None");
}

char const* ParitySpec::to_human_string(Parity arg)
{
  return spec_text(entries, arg, true, "None");
}

Parity ParitySpec::from_string(const std::string& arg)
{
  return spec_from_string(entries, arg, Parity::None);
}

}
