/*
 * Maps FlowControl between the enum, a byte and text with a three-row table. Anything unmatched
 * becomes None, so an unknown setting reads as no flow control.
 */
#include "opendnp3/gen/FlowControl.h"

#include "gen/EnumTextTable.h"

namespace opendnp3 {

namespace {

const SpecEntry<FlowControl> entries[] = {
    {FlowControl::Hardware, "Hardware", "Hardware"},
    {FlowControl::XONXOFF, "XONXOFF", "XONXOFF"},
    {FlowControl::None, "None", "None"},
};

}

uint8_t FlowControlSpec::to_type(FlowControl arg)
{
  return static_cast<uint8_t>(arg);
}

FlowControl FlowControlSpec::from_type(uint8_t arg)
{
  return spec_from_type(entries, arg, FlowControl::None);
}

char const* FlowControlSpec::to_string(FlowControl arg)
{
  return spec_text(entries, arg, false, "None");
}

char const* FlowControlSpec::to_human_string(FlowControl arg)
{
  return spec_text(entries, arg, true, "None");
}

FlowControl FlowControlSpec::from_string(const std::string& arg)
{
  // The comparison is exact: "None" matches its row, while "none" reaches None only through the
  // fallback.
  return spec_from_string(entries, arg, FlowControl::None);
}

}
