/*
 * Converts CommandStatus between the enum, a raw byte and its name text, all through linear scans
 * of the table below. UNDEFINED is both the last row and the fallback for every conversion. So
 * unknown bytes, unknown names and values outside the table all report as UNDEFINED.
 */
#include "opendnp3/gen/CommandStatus.h"

#include "gen/EnumTextTable.h"

namespace opendnp3 {

namespace {

// The scans stop at the first match, so if two rows ever shared a value, the earlier row would win
// in both from_type and to_string.
const SpecEntry<CommandStatus> entries[] = {
    {CommandStatus::SUCCESS, "SUCCESS", "SUCCESS"},
    {CommandStatus::TIMEOUT, "TIMEOUT", "TIMEOUT"},
    {CommandStatus::NO_SELECT, "NO_SELECT", "NO_SELECT"},
    {CommandStatus::FORMAT_ERROR, "FORMAT_ERROR", "FORMAT_ERROR"},
    {CommandStatus::NOT_SUPPORTED, "NOT_SUPPORTED", "NOT_SUPPORTED"},
    {CommandStatus::ALREADY_ACTIVE, "ALREADY_ACTIVE", "ALREADY_ACTIVE"},
    {CommandStatus::HARDWARE_ERROR, "HARDWARE_ERROR", "HARDWARE_ERROR"},
    {CommandStatus::LOCAL, "LOCAL", "LOCAL"},
    {CommandStatus::TOO_MANY_OPS, "TOO_MANY_OPS", "TOO_MANY_OPS"},
    {CommandStatus::NOT_AUTHORIZED, "NOT_AUTHORIZED", "NOT_AUTHORIZED"},
    {CommandStatus::AUTOMATION_INHIBIT, "AUTOMATION_INHIBIT", "AUTOMATION_INHIBIT"},
    {CommandStatus::PROCESSING_LIMITED, "PROCESSING_LIMITED", "PROCESSING_LIMITED"},
    {CommandStatus::OUT_OF_RANGE, "OUT_OF_RANGE", "OUT_OF_RANGE"},
    {CommandStatus::DOWNSTREAM_LOCAL, "DOWNSTREAM_LOCAL", "DOWNSTREAM_LOCAL"},
    {CommandStatus::ALREADY_COMPLETE, "ALREADY_COMPLETE", "ALREADY_COMPLETE"},
    {CommandStatus::BLOCKED, "BLOCKED", "BLOCKED"},
    {CommandStatus::CANCELLED, "CANCELLED", "CANCELLED"},
    {CommandStatus::BLOCKED_OTHER_MASTER, "BLOCKED_OTHER_MASTER", "BLOCKED_OTHER_MASTER"},
    {CommandStatus::DOWNSTREAM_FAIL, "DOWNSTREAM_FAIL", "DOWNSTREAM_FAIL"},
    {CommandStatus::NON_PARTICIPATING, "NON_PARTICIPATING", "NON_PARTICIPATING"},
    {CommandStatus::UNDEFINED, "UNDEFINED", "UNDEFINED"},
};

}

uint8_t CommandStatusSpec::to_type(CommandStatus arg)
{
  return static_cast<uint8_t>(arg);
}

CommandStatus CommandStatusSpec::from_type(uint8_t arg)
{
  // The fallback is a real row, so from_type followed by to_type does not round-trip a byte with
  // no row: it comes back as UNDEFINED's byte.
  return spec_from_type(entries, arg, CommandStatus::UNDEFINED);
}

char const* CommandStatusSpec::to_string(CommandStatus arg)
{
  return spec_text(entries, arg, false, "UNDEFINED");
}

char const* CommandStatusSpec::to_human_string(CommandStatus arg)
{
  return spec_text(entries, arg, true, "UNDEFINED");
}

CommandStatus CommandStatusSpec::from_string(const std::string& arg)
{
  // Only the name column is compared, and the match is exact: "SUCCESS" yields SUCCESS, while
  // "success" yields UNDEFINED.
  return spec_from_string(entries, arg, CommandStatus::UNDEFINED);
}

}
