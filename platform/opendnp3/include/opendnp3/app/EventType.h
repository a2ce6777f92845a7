/*
 * Numbers the event classes from zero, so EC1 is 0 and EC3 is 2.
 */
#ifndef OPENDNP3_EVENTTYPE_H
#define OPENDNP3_EVENTTYPE_H

#include <cstdint>

namespace opendnp3 {

enum class EventClass : uint8_t
{
  EC1 = 0,
  EC2 = 1,
  EC3 = 2
};

}

#endif
