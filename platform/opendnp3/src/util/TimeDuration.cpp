/*
 * Wraps a steady_clock duration and builds it from milliseconds, seconds or minutes, clamping to
 * the clock's limits instead of overflowing. Comparisons and doubling act on the underlying
 * duration, and ToString prints whole milliseconds.
 */
#include "opendnp3/util/TimeDuration.h"

#include <limits>

namespace opendnp3 {

using dur = std::chrono::steady_clock::duration;

template<class T> TimeDuration TimeDuration::FromValue(int64_t value)
{
  // Saturate instead of overflowing the clock's representation.
  const auto max = std::chrono::duration_cast<T>(dur::max()).count();
  // The limits are in T's own units and the cast truncates toward zero, so any value inside them
  // converts to the clock type without overflow.
  const auto min = std::chrono::duration_cast<T>(dur::min()).count();
  if (value > max)
    return Max();
  if (value < min)
    return Min();
  return TimeDuration(std::chrono::duration_cast<dur>(T(value)));
}

TimeDuration TimeDuration::Min()
{
  return TimeDuration(dur::min());
}

TimeDuration TimeDuration::Max()
{
  return TimeDuration(dur::max());
}

TimeDuration TimeDuration::Zero()
{
  return TimeDuration(dur::zero());
}

TimeDuration TimeDuration::Milliseconds(int64_t milliseconds)
{
  return FromValue<std::chrono::milliseconds>(milliseconds);
}

TimeDuration TimeDuration::Seconds(int64_t seconds)
{
  return FromValue<std::chrono::seconds>(seconds);
}

TimeDuration TimeDuration::Minutes(int64_t minutes)
{
  return FromValue<std::chrono::minutes>(minutes);
}

TimeDuration::TimeDuration() : value(dur::zero()) {}

TimeDuration::TimeDuration(dur value) : value(value) {}

TimeDuration TimeDuration::Double() const
{
  // Values at or above half the maximum saturate to Max instead of overflowing when doubled.
  return value >= dur::max() / 2 ? Max() : TimeDuration(value * 2);
}

bool TimeDuration::IsNegative() const
{
  return value < dur::zero();
}

std::string TimeDuration::ToString() const
{
  // Truncates toward zero, so 1999 microseconds prints "1".
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(value).count());
}

bool TimeDuration::operator==(const TimeDuration& other) const
{
  return value == other.value;
}

bool TimeDuration::operator<(const TimeDuration& other) const
{
  return value < other.value;
}

bool TimeDuration::operator<=(const TimeDuration& other) const
{
  return value <= other.value;
}

bool TimeDuration::operator>(const TimeDuration& other) const
{
  return value > other.value;
}

bool TimeDuration::operator>=(const TimeDuration& other) const
{
  return value >= other.value;
}

}
