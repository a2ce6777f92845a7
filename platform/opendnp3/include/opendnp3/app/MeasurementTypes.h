/*
 * Declares the measurement types reported for points. Each is a TypedMeasurement over bool,
 * DoubleBit, double or uint32_t, and each can be built from a value, quality flags and a timestamp
 * in several combinations. For Binary and DoubleBitBinary the state shares the flag byte, as the
 * existing comments note, so value and flags describe the same bits. TimeAndInterval stands apart:
 * it is a plain time plus a repeat interval whose units are kept as a raw byte.
 */
#ifndef OPENDNP3_MEASUREMENTTYPES_H
#define OPENDNP3_MEASUREMENTTYPES_H

#include "opendnp3/app/BaseMeasurementTypes.h"
#include "opendnp3/gen/DoubleBit.h"
#include "opendnp3/gen/IntervalUnits.h"

namespace opendnp3 {

// Binary input: value is bit 7 of the flags.
class Binary : public TypedMeasurement<bool>
{
public:
  Binary();
  explicit Binary(bool value);
  explicit Binary(Flags flags);
  Binary(Flags flags, DNPTime time);
  Binary(bool value, Flags flags);
  Binary(bool value, Flags flags, DNPTime time);
};

// Double-bit input: value is bits 7-6 of the flags.
class DoubleBitBinary : public TypedMeasurement<DoubleBit>
{
public:
  DoubleBitBinary();
  explicit DoubleBitBinary(DoubleBit value);
  explicit DoubleBitBinary(Flags flags);
  DoubleBitBinary(Flags flags, DNPTime time);
  DoubleBitBinary(DoubleBit value, Flags flags);
  DoubleBitBinary(DoubleBit value, Flags flags, DNPTime time);

private:
  // Selects bits 7-6 of the flag byte for the state. For example, flags 0x81 & 0xC0 = 0x80, so
  // those two bits hold 2, which is DETERMINED_ON in DoubleBit.
  static const uint8_t ValueMask = 0xC0;
  // The six quality bits below the state. For the same flags 0x81, 0x81 & 0x3F = 0x01 is left.
  static const uint8_t QualityMask = 0x3F;
  static DoubleBit GetValue(Flags flags);
  // Takes both the existing flags and a new state, so the quality bits and the state are handled
  // together in one byte.
  static Flags GetFlags(Flags flags, DoubleBit state);
};

class BinaryOutputStatus : public TypedMeasurement<bool>
{
public:
  BinaryOutputStatus();
  explicit BinaryOutputStatus(bool value);
  explicit BinaryOutputStatus(Flags flags);
  BinaryOutputStatus(Flags flags, DNPTime time);
  BinaryOutputStatus(bool value, Flags flags);
  BinaryOutputStatus(bool value, Flags flags, DNPTime time);
};

class Analog : public TypedMeasurement<double>
{
public:
  Analog();
  explicit Analog(double value);
  Analog(double value, Flags flags);
  Analog(double value, Flags flags, DNPTime time);
};

class Counter : public TypedMeasurement<uint32_t>
{
public:
  Counter();
  explicit Counter(uint32_t value);
  Counter(uint32_t value, Flags flags);
  Counter(uint32_t value, Flags flags, DNPTime time);
};

class FrozenCounter : public TypedMeasurement<uint32_t>
{
public:
  FrozenCounter();
  explicit FrozenCounter(uint32_t value);
  FrozenCounter(uint32_t value, Flags flags);
  FrozenCounter(uint32_t value, Flags flags, DNPTime time);
};

class AnalogOutputStatus : public TypedMeasurement<double>
{
public:
  AnalogOutputStatus();
  explicit AnalogOutputStatus(double value);
  AnalogOutputStatus(double value, Flags flags);
  AnalogOutputStatus(double value, Flags flags, DNPTime time);
};

class TimeAndInterval
{
public:
  TimeAndInterval();
  // Accepts any byte for units, including bytes that have no IntervalUnits value.
  TimeAndInterval(DNPTime time, uint32_t interval, uint8_t units);
  TimeAndInterval(DNPTime time, uint32_t interval, IntervalUnits units);

  // Converts the stored byte to IntervalUnits only when asked, so the stored byte itself stays as
  // it was given.
  IntervalUnits GetUnitsEnum() const;

  DNPTime time;
  uint32_t interval;
  // Raw byte rather than IntervalUnits, so a unit byte can be stored even if it matches no
  // enumerator.
  uint8_t units;
};

}

#endif
