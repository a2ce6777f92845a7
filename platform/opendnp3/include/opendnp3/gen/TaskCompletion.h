/*
 * Outcomes of a master task. SUCCESS is 0, failures run 1 to 4, and FAILURE_NO_COMMS sits apart at
 * 0xFF.
 */
#ifndef OPENDNP3_TASKCOMPLETION_H
#define OPENDNP3_TASKCOMPLETION_H

#include <cstdint>
#include <string>

namespace opendnp3 {

enum class TaskCompletion : uint8_t
{
  SUCCESS = 0x0,
  FAILURE_BAD_RESPONSE = 0x1,
  FAILURE_RESPONSE_TIMEOUT = 0x2,
  FAILURE_START_TIMEOUT = 0x3,
  FAILURE_MESSAGE_FORMAT_ERROR = 0x4,
  FAILURE_NO_COMMS = 0xFF
};

struct TaskCompletionSpec
{
  using enum_type_t = TaskCompletion;

  static uint8_t to_type(TaskCompletion arg);
  static TaskCompletion from_type(uint8_t arg);
  static char const* to_string(TaskCompletion arg);
  static char const* to_human_string(TaskCompletion arg);
  static TaskCompletion from_string(const std::string& arg);
};

}

#endif
