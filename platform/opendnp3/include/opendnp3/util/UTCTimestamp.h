/*
 * Wall-clock time in milliseconds since the epoch; it defaults to 0 and converts implicitly from a
 * uint64_t.
 */
#ifndef OPENDNP3_UTCTIMESTAMP_H
#define OPENDNP3_UTCTIMESTAMP_H

#include <cstdint>

namespace opendnp3 {

class UTCTimestamp
{
public:
  UTCTimestamp() = default;
  UTCTimestamp(uint64_t msSinceEpoch) : msSinceEpoch(msSinceEpoch) {}

  uint64_t msSinceEpoch = 0;
};

}

#endif
