/*
 * Converts MasterTaskType to and from its numeric code and its text through one shared entries
 * table. The code is the enum's underlying value cast to a byte, and both text columns match in
 * every row.
 */
#include "opendnp3/gen/MasterTaskType.h"

#include "gen/EnumTextTable.h"

namespace opendnp3 {

namespace {

// Nine rows, one per task kind. A kind missing from this table has no row for the lookups to find,
// so the text methods fall back to the "UNDEFINED" default passed below.
const SpecEntry<MasterTaskType> entries[] = {
    {MasterTaskType::CLEAR_RESTART, "CLEAR_RESTART", "CLEAR_RESTART"},
    {MasterTaskType::DISABLE_UNSOLICITED, "DISABLE_UNSOLICITED", "DISABLE_UNSOLICITED"},
    {MasterTaskType::ASSIGN_CLASS, "ASSIGN_CLASS", "ASSIGN_CLASS"},
    {MasterTaskType::STARTUP_INTEGRITY_POLL, "STARTUP_INTEGRITY_POLL", "STARTUP_INTEGRITY_POLL"},
    {MasterTaskType::NON_LAN_TIME_SYNC, "NON_LAN_TIME_SYNC", "NON_LAN_TIME_SYNC"},
    {MasterTaskType::LAN_TIME_SYNC, "LAN_TIME_SYNC", "LAN_TIME_SYNC"},
    {MasterTaskType::ENABLE_UNSOLICITED, "ENABLE_UNSOLICITED", "ENABLE_UNSOLICITED"},
    {MasterTaskType::AUTO_EVENT_SCAN, "AUTO_EVENT_SCAN", "AUTO_EVENT_SCAN"},
    {MasterTaskType::USER_TASK, "USER_TASK", "USER_TASK"},
};

}

uint8_t MasterTaskTypeSpec::to_type(MasterTaskType arg)
{
  return static_cast<uint8_t>(arg);
}

MasterTaskType MasterTaskTypeSpec::from_type(uint8_t arg)
{
  // No default value is given, so codes missing from the table are left to
  // spec_from_type_or_throw; from_string below works the same way for text.
  return spec_from_type_or_throw(entries, arg);
}

char const* MasterTaskTypeSpec::to_string(MasterTaskType arg)
{
  return spec_text(entries, arg, false, "UNDEFINED");
}

char const* MasterTaskTypeSpec::to_human_string(MasterTaskType arg)
{
  return spec_text(entries, arg, true, "UNDEFINED");
}

MasterTaskType MasterTaskTypeSpec::from_string(const std::string& arg)
{
  return spec_from_string_or_throw(entries, arg);
}

}
