/*
 * Constructors that pair a measurement value with its quality flags, plus a time-and-interval
 * record. Default constructors give a zero, false or INDETERMINATE value with RESTART flags, and
 * value-only constructors use ONLINE flags. Binary and BinaryOutputStatus keep the flag bit under
 * STATE equal to their bool value. DoubleBitBinary keeps its two-bit state in the flag byte above
 * bit 6. Analog and counter types store flags exactly as given.
 */
#include "opendnp3/app/MeasurementTypes.h"

namespace opendnp3 {

namespace {

// Mask for the flag bit that carries a binary value; with_state writes it and the flags-only
// constructors read it.
const uint8_t STATE = 0x80;

// Sets or clears only the state bit and keeps the rest: flags 0x01 with true become 0x81, and 0x81
// with false becomes 0x01.
Flags with_state(Flags f, bool value)
{
  return Flags(static_cast<uint8_t>(value ? (f.value | STATE) : (f.value & ~STATE)));
}

Flags online()
{
  return Flags(static_cast<uint8_t>(BinaryQuality::ONLINE));
}

Flags restart()
{
  return Flags(static_cast<uint8_t>(BinaryQuality::RESTART));
}

}

// RESTART flags are used as they are, without with_state, so the state bit is not forced to match
// false.
Binary::Binary() : TypedMeasurement<bool>(false, restart()) {}
Binary::Binary(bool value) : TypedMeasurement<bool>(value, with_state(online(), value)) {}
// The flags decide the value: 0x81 gives true and 0x01 gives false.
Binary::Binary(Flags flags) : TypedMeasurement<bool>((flags.value & STATE) != 0, flags) {}
Binary::Binary(Flags flags, DNPTime time) : TypedMeasurement<bool>((flags.value & STATE) != 0, flags, time) {}
// The value wins over the flags: true with flags 0x01 stores 0x81.
Binary::Binary(bool value, Flags flags) : TypedMeasurement<bool>(value, with_state(flags, value)) {}
Binary::Binary(bool value, Flags flags, DNPTime time) : TypedMeasurement<bool>(value, with_state(flags, value), time)
{
}

BinaryOutputStatus::BinaryOutputStatus() : TypedMeasurement<bool>(false, restart()) {}
BinaryOutputStatus::BinaryOutputStatus(bool value) : TypedMeasurement<bool>(value, with_state(online(), value)) {}
BinaryOutputStatus::BinaryOutputStatus(Flags flags) : TypedMeasurement<bool>((flags.value & STATE) != 0, flags) {}
BinaryOutputStatus::BinaryOutputStatus(Flags flags, DNPTime time)
    : TypedMeasurement<bool>((flags.value & STATE) != 0, flags, time)
{
}
BinaryOutputStatus::BinaryOutputStatus(bool value, Flags flags)
    : TypedMeasurement<bool>(value, with_state(flags, value))
{
}
BinaryOutputStatus::BinaryOutputStatus(bool value, Flags flags, DNPTime time)
    : TypedMeasurement<bool>(value, with_state(flags, value), time)
{
}

// The bits under ValueMask, shifted down by six, form the two-bit code passed to
// DoubleBitSpec::from_type.
DoubleBit DoubleBitBinary::GetValue(Flags flags)
{
  return DoubleBitSpec::from_type(static_cast<uint8_t>((flags.value & ValueMask) >> 6));
}

// Inverse of GetValue: keeps the bits under QualityMask and puts the state's code in bits 6 and
// up, so GetValue of the result gives state back.
Flags DoubleBitBinary::GetFlags(Flags flags, DoubleBit state)
{
  return Flags(static_cast<uint8_t>((flags.value & QualityMask) | (DoubleBitSpec::to_type(state) << 6)));
}

DoubleBitBinary::DoubleBitBinary() : TypedMeasurement<DoubleBit>(DoubleBit::INDETERMINATE, restart()) {}
DoubleBitBinary::DoubleBitBinary(DoubleBit value) : TypedMeasurement<DoubleBit>(value, GetFlags(online(), value)) {}
// The value is decoded from the flags, so the two always agree.
DoubleBitBinary::DoubleBitBinary(Flags flags) : TypedMeasurement<DoubleBit>(GetValue(flags), flags) {}
DoubleBitBinary::DoubleBitBinary(Flags flags, DNPTime time)
    : TypedMeasurement<DoubleBit>(GetValue(flags), flags, time)
{
}
// The given value replaces whatever state the flags held.
DoubleBitBinary::DoubleBitBinary(DoubleBit value, Flags flags)
    : TypedMeasurement<DoubleBit>(value, GetFlags(flags, value))
{
}
DoubleBitBinary::DoubleBitBinary(DoubleBit value, Flags flags, DNPTime time)
    : TypedMeasurement<DoubleBit>(value, GetFlags(flags, value), time)
{
}

Analog::Analog() : TypedMeasurement<double>(0.0, restart()) {}
// Unlike Binary, no value bits are merged into the flags; the value is stored separately.
Analog::Analog(double value) : TypedMeasurement<double>(value, online()) {}
Analog::Analog(double value, Flags flags) : TypedMeasurement<double>(value, flags) {}
Analog::Analog(double value, Flags flags, DNPTime time) : TypedMeasurement<double>(value, flags, time) {}

AnalogOutputStatus::AnalogOutputStatus() : TypedMeasurement<double>(0.0, restart()) {}
AnalogOutputStatus::AnalogOutputStatus(double value) : TypedMeasurement<double>(value, online()) {}
AnalogOutputStatus::AnalogOutputStatus(double value, Flags flags) : TypedMeasurement<double>(value, flags) {}
AnalogOutputStatus::AnalogOutputStatus(double value, Flags flags, DNPTime time)
    : TypedMeasurement<double>(value, flags, time)
{
}

Counter::Counter() : TypedMeasurement<uint32_t>(0, restart()) {}
Counter::Counter(uint32_t value) : TypedMeasurement<uint32_t>(value, online()) {}
Counter::Counter(uint32_t value, Flags flags) : TypedMeasurement<uint32_t>(value, flags) {}
Counter::Counter(uint32_t value, Flags flags, DNPTime time) : TypedMeasurement<uint32_t>(value, flags, time) {}

FrozenCounter::FrozenCounter() : TypedMeasurement<uint32_t>(0, restart()) {}
FrozenCounter::FrozenCounter(uint32_t value) : TypedMeasurement<uint32_t>(value, online()) {}
FrozenCounter::FrozenCounter(uint32_t value, Flags flags) : TypedMeasurement<uint32_t>(value, flags) {}
FrozenCounter::FrozenCounter(uint32_t value, Flags flags, DNPTime time)
    : TypedMeasurement<uint32_t>(value, flags, time)
{
}

// units holds a raw byte; GetUnitsEnum converts only when read.
TimeAndInterval::TimeAndInterval() : time(), interval(0), units(0) {}
TimeAndInterval::TimeAndInterval(DNPTime time, uint32_t interval, uint8_t units)
    : time(time), interval(interval), units(units)
{
}
// The enum is stored as its byte code from IntervalUnitsSpec::to_type.
TimeAndInterval::TimeAndInterval(DNPTime time, uint32_t interval, IntervalUnits units)
    : time(time), interval(interval), units(IntervalUnitsSpec::to_type(units))
{
}

IntervalUnits TimeAndInterval::GetUnitsEnum() const
{
  return IntervalUnitsSpec::from_type(units);
}

}
