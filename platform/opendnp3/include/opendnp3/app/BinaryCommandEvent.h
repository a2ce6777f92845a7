/*
 * Holds a binary command event as a separate value, status and time. It can be built from those
 * fields or from a single Flags byte, and GetFlags packs the value and status back into that byte.
 */
#ifndef OPENDNP3_BINARYCOMMANDEVENT_H
#define OPENDNP3_BINARYCOMMANDEVENT_H

#include "opendnp3/app/DNPTime.h"
#include "opendnp3/app/Flags.h"
#include "opendnp3/gen/CommandStatus.h"

namespace opendnp3 {

class BinaryCommandEvent
{
public:
  BinaryCommandEvent();
  BinaryCommandEvent(Flags flags);
  BinaryCommandEvent(Flags flags, DNPTime time);
  BinaryCommandEvent(bool value, CommandStatus status);
  BinaryCommandEvent(bool value, CommandStatus status, DNPTime time);

  // Commanded state in bit 7, status in bits 6-0.
  Flags GetFlags() const;

  bool value;
  CommandStatus status;
  DNPTime time;

  bool operator==(const BinaryCommandEvent& rhs) const;
};

}

#endif
