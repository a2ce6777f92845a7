/*
 * Object header qualifier codes that select how ranges, counts and index prefixes are encoded. Two
 * are 0x17 and 0x28 in hex, and UNDEFINED is 0xFF.
 */
#ifndef OPENDNP3_QUALIFIERCODE_H
#define OPENDNP3_QUALIFIERCODE_H

#include <cstdint>
#include <string>

namespace opendnp3 {

enum class QualifierCode : uint8_t
{
  UINT8_START_STOP = 0x0,
  UINT16_START_STOP = 0x1,
  ALL_OBJECTS = 0x6,
  UINT8_CNT = 0x7,
  UINT16_CNT = 0x8,
  UINT8_CNT_UINT8_INDEX = 0x17,
  UINT16_CNT_UINT16_INDEX = 0x28,
  UNDEFINED = 0xFF
};

struct QualifierCodeSpec
{
  using enum_type_t = QualifierCode;

  static uint8_t to_type(QualifierCode arg);
  static QualifierCode from_type(uint8_t arg);
  static char const* to_string(QualifierCode arg);
  static char const* to_human_string(QualifierCode arg);
  static QualifierCode from_string(const std::string& arg);
};

}

#endif
