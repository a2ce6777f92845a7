/*
 * A time in milliseconds together with a quality. The default is 0 with INVALID quality, and the
 * one-argument constructor marks the time SYNCHRONIZED. Equality needs both fields to match, so
 * the same millisecond count with different qualities compares unequal.
 */
#ifndef OPENDNP3_DNPTIME_H
#define OPENDNP3_DNPTIME_H

#include "opendnp3/gen/TimestampQuality.h"

#include <cstdint>

namespace opendnp3 {

// Milliseconds since 1970-01-01 00:00:00 UTC and how far they can be trusted.
struct DNPTime
{
  DNPTime() : value(0), quality(TimestampQuality::INVALID) {}
  explicit DNPTime(uint64_t value) : value(value), quality(TimestampQuality::SYNCHRONIZED) {}
  DNPTime(uint64_t value, TimestampQuality quality) : value(value), quality(quality) {}

  bool operator==(const DNPTime& rhs) const { return value == rhs.value && quality == rhs.quality; }

  uint64_t value;
  TimestampQuality quality;
};

}

#endif
