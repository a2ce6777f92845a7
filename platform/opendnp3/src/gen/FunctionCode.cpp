/*
 * Converts FunctionCode between the enum, a raw byte and its name text, all by scanning the table
 * below in order with the EnumTextTable helpers. UNKNOWN is both the final row and the fallback.
 * So any byte or string not listed, and any value without a row, comes back as UNKNOWN or
 * "UNKNOWN".
 */
#include "opendnp3/gen/FunctionCode.h"

#include "gen/EnumTextTable.h"

namespace opendnp3 {

namespace {

// Row order does not affect results unless two rows share a value, since each lookup returns the
// first match. The name and human columns are identical here, so both string methods return the
// same text.
const SpecEntry<FunctionCode> entries[] = {
    {FunctionCode::CONFIRM, "CONFIRM", "CONFIRM"},
    {FunctionCode::READ, "READ", "READ"},
    {FunctionCode::WRITE, "WRITE", "WRITE"},
    {FunctionCode::SELECT, "SELECT", "SELECT"},
    {FunctionCode::OPERATE, "OPERATE", "OPERATE"},
    {FunctionCode::DIRECT_OPERATE, "DIRECT_OPERATE", "DIRECT_OPERATE"},
    {FunctionCode::DIRECT_OPERATE_NR, "DIRECT_OPERATE_NR", "DIRECT_OPERATE_NR"},
    {FunctionCode::IMMED_FREEZE, "IMMED_FREEZE", "IMMED_FREEZE"},
    {FunctionCode::IMMED_FREEZE_NR, "IMMED_FREEZE_NR", "IMMED_FREEZE_NR"},
    {FunctionCode::FREEZE_CLEAR, "FREEZE_CLEAR", "FREEZE_CLEAR"},
    {FunctionCode::FREEZE_CLEAR_NR, "FREEZE_CLEAR_NR", "FREEZE_CLEAR_NR"},
    {FunctionCode::FREEZE_AT_TIME, "FREEZE_AT_TIME", "FREEZE_AT_TIME"},
    {FunctionCode::FREEZE_AT_TIME_NR, "FREEZE_AT_TIME_NR", "FREEZE_AT_TIME_NR"},
    {FunctionCode::COLD_RESTART, "COLD_RESTART", "COLD_RESTART"},
    {FunctionCode::WARM_RESTART, "WARM_RESTART", "WARM_RESTART"},
    {FunctionCode::INITIALIZE_DATA, "INITIALIZE_DATA", "INITIALIZE_DATA"},
    {FunctionCode::INITIALIZE_APPLICATION, "INITIALIZE_APPLICATION", "INITIALIZE_APPLICATION"},
    {FunctionCode::START_APPLICATION, "START_APPLICATION", "START_APPLICATION"},
    {FunctionCode::STOP_APPLICATION, "STOP_APPLICATION", "STOP_APPLICATION"},
    {FunctionCode::SAVE_CONFIGURATION, "SAVE_CONFIGURATION", "SAVE_CONFIGURATION"},
    {FunctionCode::ENABLE_UNSOLICITED, "ENABLE_UNSOLICITED", "ENABLE_UNSOLICITED"},
    {FunctionCode::DISABLE_UNSOLICITED, "DISABLE_UNSOLICITED", "DISABLE_UNSOLICITED"},
    {FunctionCode::ASSIGN_CLASS, "ASSIGN_CLASS", "ASSIGN_CLASS"},
    {FunctionCode::DELAY_MEASURE, "DELAY_MEASURE", "DELAY_MEASURE"},
    {FunctionCode::RECORD_CURRENT_TIME, "RECORD_CURRENT_TIME", "RECORD_CURRENT_TIME"},
    {FunctionCode::OPEN_FILE, "OPEN_FILE", "OPEN_FILE"},
    {FunctionCode::CLOSE_FILE, "CLOSE_FILE", "CLOSE_FILE"},
    {FunctionCode::DELETE_FILE, "DELETE_FILE", "DELETE_FILE"},
    {FunctionCode::GET_FILE_INFO, "GET_FILE_INFO", "GET_FILE_INFO"},
    {FunctionCode::AUTHENTICATE_FILE, "AUTHENTICATE_FILE", "AUTHENTICATE_FILE"},
    {FunctionCode::ABORT_FILE, "ABORT_FILE", "ABORT_FILE"},
    {FunctionCode::AUTH_REQUEST, "AUTH_REQUEST", "AUTH_REQUEST"},
    {FunctionCode::AUTH_REQUEST_NO_ACK, "AUTH_REQUEST_NO_ACK", "AUTH_REQUEST_NO_ACK"},
    {FunctionCode::RESPONSE, "RESPONSE", "RESPONSE"},
    {FunctionCode::UNSOLICITED_RESPONSE, "UNSOLICITED_RESPONSE", "UNSOLICITED_RESPONSE"},
    {FunctionCode::AUTH_RESPONSE, "AUTH_RESPONSE", "AUTH_RESPONSE"},
    {FunctionCode::UNKNOWN, "UNKNOWN", "UNKNOWN"},
};

}

uint8_t FunctionCodeSpec::to_type(FunctionCode arg)
{
  // A direct numeric cast; unlike the other four methods, it never reads the table.
  return static_cast<uint8_t>(arg);
}

FunctionCode FunctionCodeSpec::from_type(uint8_t arg)
{
  // In the worst case this walks every row before returning UNKNOWN, for instance on any byte
  // equal to no listed value.
  return spec_from_type(entries, arg, FunctionCode::UNKNOWN);
}

char const* FunctionCodeSpec::to_string(FunctionCode arg)
{
  // The pointer refers to a string literal in the table, which lives for the whole program.
  return spec_text(entries, arg, false, "UNKNOWN");
}

char const* FunctionCodeSpec::to_human_string(FunctionCode arg)
{
  return spec_text(entries, arg, true, "UNKNOWN");
}

FunctionCode FunctionCodeSpec::from_string(const std::string& arg)
{
  // An exact, case-sensitive match on the name column: "READ" gives READ, while "Read" gives
  // UNKNOWN.
  return spec_from_string(entries, arg, FunctionCode::UNKNOWN);
}

}
