/*
 * Converts TaskCompletion to and from its numeric code and its text through one entries table.
 * Every lookup passes FAILURE_NO_COMMS as its default, so a code or string without a row resolves
 * to that value rather than to SUCCESS. MasterSession logs task results through to_string.
 */
#include "opendnp3/gen/TaskCompletion.h"

#include "gen/EnumTextTable.h"

namespace opendnp3 {

namespace {

const SpecEntry<TaskCompletion> entries[] = {
    {TaskCompletion::SUCCESS, "SUCCESS", "SUCCESS"},
    {TaskCompletion::FAILURE_BAD_RESPONSE, "FAILURE_BAD_RESPONSE", "FAILURE_BAD_RESPONSE"},
    {TaskCompletion::FAILURE_RESPONSE_TIMEOUT, "FAILURE_RESPONSE_TIMEOUT", "FAILURE_RESPONSE_TIMEOUT"},
    {TaskCompletion::FAILURE_START_TIMEOUT, "FAILURE_START_TIMEOUT", "FAILURE_START_TIMEOUT"},
    {TaskCompletion::FAILURE_MESSAGE_FORMAT_ERROR, "FAILURE_MESSAGE_FORMAT_ERROR", "FAILURE_MESSAGE_FORMAT_ERROR"},
    {TaskCompletion::FAILURE_NO_COMMS, "FAILURE_NO_COMMS", "FAILURE_NO_COMMS"},
};

}

uint8_t TaskCompletionSpec::to_type(TaskCompletion arg)
{
  // The cast uses the enum's underlying value, so row order in the table does not affect the code.
  return static_cast<uint8_t>(arg);
}

TaskCompletion TaskCompletionSpec::from_type(uint8_t arg)
{
  return spec_from_type(entries, arg, TaskCompletion::FAILURE_NO_COMMS);
}

char const* TaskCompletionSpec::to_string(TaskCompletion arg)
{
  return spec_text(entries, arg, false, "FAILURE_NO_COMMS");
}

char const* TaskCompletionSpec::to_human_string(TaskCompletion arg)
{
  return spec_text(entries, arg, true, "FAILURE_NO_COMMS");
}

TaskCompletion TaskCompletionSpec::from_string(const std::string& arg)
{
  return spec_from_string(entries, arg, TaskCompletion::FAILURE_NO_COMMS);
}

}
