/*
 * Parameters for opening a serial port. The default constructor gives 9600 baud, 8 data bits, one
 * stop bit, no parity, no flow control and a 500 ms open delay, and leaves deviceName empty.
 */
#ifndef OPENDNP3_SERIALSETTINGS_H
#define OPENDNP3_SERIALSETTINGS_H

#include "opendnp3/gen/FlowControl.h"
#include "opendnp3/gen/Parity.h"
#include "opendnp3/gen/StopBits.h"
#include "opendnp3/util/TimeDuration.h"

#include <string>

namespace opendnp3 {

struct SerialSettings
{
  SerialSettings()
      : baud(9600),
        dataBits(8),
        stopBits(StopBits::One),
        parity(Parity::None),
        flowType(FlowControl::None),
        asyncOpenDelay(TimeDuration::Milliseconds(500))
  {
  }

  std::string deviceName;
  int baud;
  int dataBits;
  StopBits stopBits;
  Parity parity;
  FlowControl flowType;
  // Settle time after the port opens, before the first transmission.
  TimeDuration asyncOpenDelay;
};

}

#endif
