/*
 * Holds the minimum and maximum delays between channel open attempts and a reconnect delay. Each
 * next-delay calculation is handed to a strategy, which is exponential backoff by default.
 */
#ifndef OPENDNP3_CHANNELRETRY_H
#define OPENDNP3_CHANNELRETRY_H

#include "opendnp3/channel/IOpenDelayStrategy.h"
#include "opendnp3/util/TimeDuration.h"

namespace opendnp3 {

// Delays between attempts to open a channel.
class ChannelRetry
{
public:
  ChannelRetry(TimeDuration minOpenRetry,
               TimeDuration maxOpenRetry,
               TimeDuration reconnectDelay = TimeDuration::Zero(),
               IOpenDelayStrategy& strategy = ExponentialBackoffStrategy::Instance());

  static ChannelRetry Default();

  TimeDuration NextDelay(const TimeDuration& current) const
  {
    // Passes maxOpenRetry as the cap, so the strategy decides how the current delay grows toward
    // it.
    return strategy.GetNextDelay(current, maxOpenRetry);
  }

  TimeDuration minOpenRetry;
  TimeDuration maxOpenRetry;
  TimeDuration reconnectDelay;

private:
  // Held by reference, so the strategy object must outlive this ChannelRetry; the default is a
  // shared singleton.
  IOpenDelayStrategy& strategy;
};

}

#endif
