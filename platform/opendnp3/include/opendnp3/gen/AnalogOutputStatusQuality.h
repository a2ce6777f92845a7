/*
 * Names the bits of the analog output status flag byte. Each enumerator is a single-bit mask from
 * 0x01 to 0x80, so several can be or-ed together. The Spec struct declares conversions between the
 * enum, its raw byte and its names.
 */
#ifndef OPENDNP3_ANALOGOUTPUTSTATUSQUALITY_H
#define OPENDNP3_ANALOGOUTPUTSTATUSQUALITY_H

#include <cstdint>
#include <string>

namespace opendnp3 {

enum class AnalogOutputStatusQuality : uint8_t
{
  ONLINE = 0x1,
  RESTART = 0x2,
  COMM_LOST = 0x4,
  REMOTE_FORCED = 0x8,
  LOCAL_FORCED = 0x10,
  OVERRANGE = 0x20,
  REFERENCE_ERR = 0x40,
  RESERVED = 0x80
};

struct AnalogOutputStatusQualitySpec
{
  using enum_type_t = AnalogOutputStatusQuality;

  static uint8_t to_type(AnalogOutputStatusQuality arg);
  static AnalogOutputStatusQuality from_type(uint8_t arg);
  static char const* to_string(AnalogOutputStatusQuality arg);
  static char const* to_human_string(AnalogOutputStatusQuality arg);
  static AnalogOutputStatusQuality from_string(const std::string& arg);
};

}

#endif
