/*
 * Builds retry settings and a shared exponential backoff strategy. The default pairs a one-second
 * minimum with a one-minute maximum.
 */
#include "opendnp3/channel/ChannelRetry.h"

namespace opendnp3 {

ChannelRetry::ChannelRetry(TimeDuration minOpenRetry,
                           TimeDuration maxOpenRetry,
                           TimeDuration reconnectDelay,
                           IOpenDelayStrategy& strategy)
    : minOpenRetry(minOpenRetry), maxOpenRetry(maxOpenRetry), reconnectDelay(reconnectDelay), strategy(strategy)
{
}

ChannelRetry ChannelRetry::Default()
{
  return ChannelRetry(TimeDuration::Seconds(1), TimeDuration::Minutes(1));
}

IOpenDelayStrategy& ExponentialBackoffStrategy::Instance()
{
  // One function-local static instance serves every caller.
  static ExponentialBackoffStrategy instance;
  return instance;
}

TimeDuration ExponentialBackoffStrategy::GetNextDelay(const TimeDuration& current, const TimeDuration& max) const
{
  // Doubles and caps at max: current 40 s with max 60 s gives 80 s, which is capped to 60 s.
  auto doubled = current.Double();
  return doubled > max ? max : doubled;
}

}
