/*
 * Clock interface: Now returns the current time as a UTCTimestamp.
 */
#ifndef OPENDNP3_IUTCTIMESOURCE_H
#define OPENDNP3_IUTCTIMESOURCE_H

#include "opendnp3/util/UTCTimestamp.h"

namespace opendnp3 {

class IUTCTimeSource
{
public:
  virtual UTCTimestamp Now() = 0;
};

}

#endif
