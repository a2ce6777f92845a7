/*
 * An analog command's value, the CommandStatus it produced, and a time. dnp3-read prints all three
 * and omits the time when its quality is INVALID.
 */
#ifndef OPENDNP3_ANALOGCOMMANDEVENT_H
#define OPENDNP3_ANALOGCOMMANDEVENT_H

#include "opendnp3/app/DNPTime.h"
#include "opendnp3/gen/CommandStatus.h"

namespace opendnp3 {

class AnalogCommandEvent
{
public:
  AnalogCommandEvent();
  AnalogCommandEvent(double value, CommandStatus status);
  AnalogCommandEvent(double value, CommandStatus status, DNPTime time);

  double value;
  CommandStatus status;
  DNPTime time;

  bool operator==(const AnalogCommandEvent& rhs) const;
};

}

#endif
