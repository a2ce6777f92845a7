/*
 * Application-layer function codes carried in each request and response, with a Spec struct
 * converting between the enum, raw bytes and names.
 */
#ifndef OPENDNP3_FUNCTIONCODE_H
#define OPENDNP3_FUNCTIONCODE_H

#include <cstdint>
#include <string>

namespace opendnp3 {

enum class FunctionCode : uint8_t
{
  CONFIRM = 0x0,
  READ = 0x1,
  WRITE = 0x2,
  SELECT = 0x3,
  OPERATE = 0x4,
  DIRECT_OPERATE = 0x5,
  DIRECT_OPERATE_NR = 0x6,
  IMMED_FREEZE = 0x7,
  IMMED_FREEZE_NR = 0x8,
  FREEZE_CLEAR = 0x9,
  FREEZE_CLEAR_NR = 0xA,
  FREEZE_AT_TIME = 0xB,
  FREEZE_AT_TIME_NR = 0xC,
  COLD_RESTART = 0xD,
  WARM_RESTART = 0xE,
  INITIALIZE_DATA = 0xF,
  INITIALIZE_APPLICATION = 0x10,
  START_APPLICATION = 0x11,
  STOP_APPLICATION = 0x12,
  SAVE_CONFIGURATION = 0x13,
  ENABLE_UNSOLICITED = 0x14,
  DISABLE_UNSOLICITED = 0x15,
  ASSIGN_CLASS = 0x16,
  DELAY_MEASURE = 0x17,
  RECORD_CURRENT_TIME = 0x18,
  OPEN_FILE = 0x19,
  CLOSE_FILE = 0x1A,
  DELETE_FILE = 0x1B,
  GET_FILE_INFO = 0x1C,
  AUTHENTICATE_FILE = 0x1D,
  ABORT_FILE = 0x1E,
  /* 0x1F is skipped, so the codes are not contiguous past 0x1E. */
  AUTH_REQUEST = 0x20,
  AUTH_REQUEST_NO_ACK = 0x21,
  /* The response codes 0x81 to 0x83 are the only values with the top bit set, apart from UNKNOWN. */
  RESPONSE = 0x81,
  UNSOLICITED_RESPONSE = 0x82,
  AUTH_RESPONSE = 0x83,
  /* 0xFF sits outside every defined code. */
  UNKNOWN = 0xFF
};

struct FunctionCodeSpec
{
  using enum_type_t = FunctionCode;

  static uint8_t to_type(FunctionCode arg);
  static FunctionCode from_type(uint8_t arg);
  static char const* to_string(FunctionCode arg);
  static char const* to_human_string(FunctionCode arg);
  static FunctionCode from_string(const std::string& arg);
};

}

#endif
