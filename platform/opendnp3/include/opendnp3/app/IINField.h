/*
 * Holds the two DNP3 internal-indication bytes as a small value type. Callers test and change
 * single flags by IINBit, or merge and mask whole fields with the bitwise operators. Each of those
 * operators acts on LSB and MSB separately, so no bit crosses from one byte into the other.
 */
#ifndef OPENDNP3_IINFIELD_H
#define OPENDNP3_IINFIELD_H

#include <cstdint>

namespace opendnp3 {

// Enumerators count up from 0 without gaps, so the explicit 15 on RESERVED2 matches its place and
// gives 16 values in all.
enum class IINBit
{
  BROADCAST = 0,
  CLASS1_EVENTS,
  CLASS2_EVENTS,
  CLASS3_EVENTS,
  NEED_TIME,
  LOCAL_CONTROL,
  DEVICE_TROUBLE,
  DEVICE_RESTART,
  FUNC_NOT_SUPPORTED,
  OBJECT_UNKNOWN,
  PARAM_ERROR,
  EVENT_BUFFER_OVERFLOW,
  ALREADY_EXECUTING,
  CONFIG_CORRUPT,
  RESERVED1,
  RESERVED2 = 15
};

// Internal indications: LSB is IIN1, MSB is IIN2.
class IINField
{
public:
  IINField(IINBit bit) : LSB(0), MSB(0) { SetBit(bit); }
  IINField(uint8_t aLSB, uint8_t aMSB) : LSB(aLSB), MSB(aMSB) {}
  IINField() : LSB(0), MSB(0) {}

  static IINField Empty() { return IINField(0, 0); }

  bool IsSet(IINBit bit) const;
  bool IsClear(IINBit bit) const { return !IsSet(bit); }
  void SetBit(IINBit bit);
  void ClearBit(IINBit bit);
  void SetBitToValue(IINBit bit, bool value);
  // True when any of the 16 bits is set, reserved bits included.
  bool Any() const { return (LSB | MSB) != 0; }
  void Clear() { LSB = MSB = 0; }
  bool HasRequestError() const;

  bool operator==(const IINField& aRHS) const { return LSB == aRHS.LSB && MSB == aRHS.MSB; }
  IINField operator|(const IINField& aIIN) const { return IINField(LSB | aIIN.LSB, MSB | aIIN.MSB); }
  IINField& operator|=(const IINField& aIIN)
  {
    LSB |= aIIN.LSB;
    MSB |= aIIN.MSB;
    return *this;
  }
  IINField operator&(const IINField& aIIN) const { return IINField(LSB & aIIN.LSB, MSB & aIIN.MSB); }
  IINField& operator&=(const IINField& aIIN)
  {
    LSB &= aIIN.LSB;
    MSB &= aIIN.MSB;
    return *this;
  }
  // Inverts every bit of both bytes. For example, ~IINField(0x01, 0x00) yields LSB 0xFE and MSB
  // 0xFF; and-ing a field with that clears only bit 0 of the LSB.
  IINField operator~() const { return IINField(~LSB, ~MSB); }

  uint8_t LSB;
  uint8_t MSB;
};

}

#endif
