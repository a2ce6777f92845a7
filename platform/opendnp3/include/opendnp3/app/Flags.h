/*
 * A single quality byte. Each quality enum has its own IsSet and Set overload, each forwarding to
 * the protected templates. A plain integer has no implicit conversion to any of those enums, so
 * passing one does not compile.
 */
#ifndef OPENDNP3_FLAGS_H
#define OPENDNP3_FLAGS_H

#include "opendnp3/gen/AnalogOutputStatusQuality.h"
#include "opendnp3/gen/AnalogQuality.h"
#include "opendnp3/gen/BinaryOutputStatusQuality.h"
#include "opendnp3/gen/BinaryQuality.h"
#include "opendnp3/gen/CounterQuality.h"
#include "opendnp3/gen/DoubleBitBinaryQuality.h"
#include "opendnp3/gen/FrozenCounterQuality.h"

#include <cstdint>

namespace opendnp3 {

// The quality byte of a measurement, as on the wire.
class Flags
{
public:
  Flags() : value(0) {}
  // Explicit, so a raw byte becomes Flags only when written out deliberately.
  explicit Flags(uint8_t value) : value(value) {}

  inline bool IsSet(BinaryQuality flag) const { return IsSetAny(flag); }
  inline bool IsSet(DoubleBitBinaryQuality flag) const { return IsSetAny(flag); }
  inline bool IsSet(AnalogQuality flag) const { return IsSetAny(flag); }
  inline bool IsSet(CounterQuality flag) const { return IsSetAny(flag); }
  inline bool IsSet(FrozenCounterQuality flag) const { return IsSetAny(flag); }
  inline bool IsSet(BinaryOutputStatusQuality flag) const { return IsSetAny(flag); }
  inline bool IsSet(AnalogOutputStatusQuality flag) const { return IsSetAny(flag); }

  inline void Set(BinaryQuality flag) { SetAny(flag); }
  inline void Set(DoubleBitBinaryQuality flag) { SetAny(flag); }
  inline void Set(AnalogQuality flag) { SetAny(flag); }
  inline void Set(CounterQuality flag) { SetAny(flag); }
  inline void Set(FrozenCounterQuality flag) { SetAny(flag); }
  inline void Set(BinaryOutputStatusQuality flag) { SetAny(flag); }
  inline void Set(AnalogOutputStatusQuality flag) { SetAny(flag); }

  // Public, so callers can read the byte directly, as dnp3-read does when printing flags=0x...
  uint8_t value;

protected:
  // True if any bit of flag is set. For example, a value of 0x81 with a flag of 0x80 gives true,
  // and for a multi-bit flag a single matching bit is enough.
  template<class T> bool IsSetAny(T flag) const { return (value & static_cast<uint8_t>(flag)) != 0; }
  // Only ORs bits in; nothing in this class clears a bit, so setting a flag that is already
  // present changes nothing.
  template<class T> void SetAny(T flag) { value |= static_cast<uint8_t>(flag); }
};

}

#endif
