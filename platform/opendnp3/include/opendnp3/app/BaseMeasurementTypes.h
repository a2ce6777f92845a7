/*
 * Measurement holds the flags byte and time that every point type shares, and TypedMeasurement
 * adds a value of type T, which defaults to 0. Both have protected constructors, so they are
 * created only through derived point types. This is why dnp3-read's measurement_text can take any
 * of those types as a Measurement.
 */
#ifndef OPENDNP3_BASEMEASUREMENTTYPES_H
#define OPENDNP3_BASEMEASUREMENTTYPES_H

#include "opendnp3/app/DNPTime.h"
#include "opendnp3/app/Flags.h"

namespace opendnp3 {

class Measurement
{
public:
  Flags flags;
  DNPTime time;

protected:
  Measurement() {}
  Measurement(Flags flags) : flags(flags) {}
  Measurement(Flags flags, DNPTime time) : flags(flags), time(time) {}
};

template<class T> class TypedMeasurement : public Measurement
{
public:
  T value;
  typedef T Type;

protected:
  TypedMeasurement() : Measurement(), value(0) {}
  TypedMeasurement(Flags flags) : Measurement(flags), value(0) {}
  TypedMeasurement(T value, Flags flags) : Measurement(flags), value(value) {}
  TypedMeasurement(T value, Flags flags, DNPTime time) : Measurement(flags, time), value(value) {}
};

}

#endif
