/*
 * Result codes for a control command, with a Spec struct that converts them to and from raw bytes
 * and strings.
 */
#ifndef OPENDNP3_COMMANDSTATUS_H
#define OPENDNP3_COMMANDSTATUS_H

#include <cstdint>
#include <string>

namespace opendnp3 {

enum class CommandStatus : uint8_t
{
  SUCCESS = 0x0,
  TIMEOUT = 0x1,
  NO_SELECT = 0x2,
  FORMAT_ERROR = 0x3,
  NOT_SUPPORTED = 0x4,
  ALREADY_ACTIVE = 0x5,
  HARDWARE_ERROR = 0x6,
  LOCAL = 0x7,
  TOO_MANY_OPS = 0x8,
  NOT_AUTHORIZED = 0x9,
  AUTOMATION_INHIBIT = 0xA,
  PROCESSING_LIMITED = 0xB,
  OUT_OF_RANGE = 0xC,
  DOWNSTREAM_LOCAL = 0xD,
  ALREADY_COMPLETE = 0xE,
  BLOCKED = 0xF,
  CANCELLED = 0x10,
  BLOCKED_OTHER_MASTER = 0x11,
  DOWNSTREAM_FAIL = 0x12,
  /* Codes 0x00 to 0x12 run contiguously; the last two values sit apart at 0x7E and 0x7F. */
  NON_PARTICIPATING = 0x7E,
  UNDEFINED = 0x7F
};

struct CommandStatusSpec
{
  using enum_type_t = CommandStatus;

  static uint8_t to_type(CommandStatus arg);
  static CommandStatus from_type(uint8_t arg);
  static char const* to_string(CommandStatus arg);
  static char const* to_human_string(CommandStatus arg);
  static CommandStatus from_string(const std::string& arg);
};

}

#endif
