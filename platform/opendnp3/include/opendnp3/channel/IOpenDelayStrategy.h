/*
 * Interface for computing the delay before reopening a channel, given the current delay and a cap.
 * It comes with a singleton exponential backoff implementation.
 */
#ifndef OPENDNP3_IOPENDELAYSTRATEGY_H
#define OPENDNP3_IOPENDELAYSTRATEGY_H

#include "opendnp3/util/TimeDuration.h"
#include "opendnp3/util/Uncopyable.h"

namespace opendnp3 {

class IOpenDelayStrategy
{
public:
  virtual ~IOpenDelayStrategy() {}

  virtual TimeDuration GetNextDelay(const TimeDuration& current, const TimeDuration& max) const = 0;
};

// Doubles the delay up to the maximum.
class ExponentialBackoffStrategy final : public IOpenDelayStrategy, private Uncopyable
{
public:
  static IOpenDelayStrategy& Instance();

  TimeDuration GetNextDelay(const TimeDuration& current, const TimeDuration& max) const final;

private:
  // The private constructor and the Uncopyable base make Instance() the only way to reach an
  // object.
  ExponentialBackoffStrategy() = default;
};

}

#endif
