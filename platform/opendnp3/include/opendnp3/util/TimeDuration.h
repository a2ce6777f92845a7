/*
 * Signed span of time stored as a std::chrono::steady_clock::duration. Values come from the named
 * factories because the duration constructor is private, although value itself is public. Min and
 * Max give the range limits, and IsNegative tells spans below zero apart.
 */
#ifndef OPENDNP3_TIMEDURATION_H
#define OPENDNP3_TIMEDURATION_H

#include <chrono>
#include <cstdint>
#include <string>

namespace opendnp3 {

class TimeDuration
{
public:
  static TimeDuration Min();
  static TimeDuration Max();
  static TimeDuration Zero();
  static TimeDuration Milliseconds(int64_t milliseconds);
  static TimeDuration Seconds(int64_t seconds);
  static TimeDuration Minutes(int64_t minutes);

  TimeDuration();

  TimeDuration Double() const;
  bool IsNegative() const;
  std::string ToString() const;

  bool operator==(const TimeDuration& other) const;
  bool operator<(const TimeDuration& other) const;
  bool operator<=(const TimeDuration& other) const;
  bool operator>(const TimeDuration& other) const;
  bool operator>=(const TimeDuration& other) const;

  std::chrono::steady_clock::duration value;

private:
  template<class T> static TimeDuration FromValue(int64_t value);
  explicit TimeDuration(std::chrono::steady_clock::duration value);
};

}

#endif
