/*
 * Kinds of task a master runs, numbered 0 to 8 with USER_TASK last. The Spec struct declares
 * conversions to and from raw bytes and strings.
 */
#ifndef OPENDNP3_MASTERTASKTYPE_H
#define OPENDNP3_MASTERTASKTYPE_H

#include <cstdint>
#include <string>

namespace opendnp3 {

enum class MasterTaskType : uint8_t
{
  CLEAR_RESTART = 0x0,
  DISABLE_UNSOLICITED = 0x1,
  ASSIGN_CLASS = 0x2,
  STARTUP_INTEGRITY_POLL = 0x3,
  NON_LAN_TIME_SYNC = 0x4,
  LAN_TIME_SYNC = 0x5,
  ENABLE_UNSOLICITED = 0x6,
  AUTO_EVENT_SCAN = 0x7,
  USER_TASK = 0x8
};

struct MasterTaskTypeSpec
{
  using enum_type_t = MasterTaskType;

  static uint8_t to_type(MasterTaskType arg);
  static MasterTaskType from_type(uint8_t arg);
  static char const* to_string(MasterTaskType arg);
  static char const* to_human_string(MasterTaskType arg);
  static MasterTaskType from_string(const std::string& arg);
};

}

#endif
