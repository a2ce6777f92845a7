/*
 * Bodies of small value types: command events, class masks, IIN bits, link addresses and octet
 * data. Most of them work by masking and shifting bits, and OctetData copies into a fixed buffer
 * bounded by MAX_SIZE.
 */
#include "opendnp3/app/AnalogCommandEvent.h"
#include "opendnp3/app/BinaryCommandEvent.h"
#include "opendnp3/app/ClassField.h"
#include "opendnp3/app/IINField.h"
#include "opendnp3/app/OctetData.h"
#include "opendnp3/link/Addresses.h"

#include <cstring>

namespace opendnp3 {

BinaryCommandEvent::BinaryCommandEvent() : value(false), status(CommandStatus::SUCCESS) {}
// Bit 7 of the flags byte is the value, and bits 0 to 6 are the command status. For example, 0x81
// gives value true and status from_type(1).
BinaryCommandEvent::BinaryCommandEvent(Flags flags)
    : value((flags.value & 0x80) != 0), status(CommandStatusSpec::from_type(flags.value & 0x7F))
{
}
BinaryCommandEvent::BinaryCommandEvent(Flags flags, DNPTime time)
    : value((flags.value & 0x80) != 0), status(CommandStatusSpec::from_type(flags.value & 0x7F)), time(time)
{
}
BinaryCommandEvent::BinaryCommandEvent(bool value, CommandStatus status) : value(value), status(status) {}
BinaryCommandEvent::BinaryCommandEvent(bool value, CommandStatus status, DNPTime time)
    : value(value), status(status), time(time)
{
}

// Inverse of the flags constructor: value true with a status whose type is 4 packs to 0x84.
Flags BinaryCommandEvent::GetFlags() const
{
  return Flags(static_cast<uint8_t>((value ? 0x80 : 0) | (CommandStatusSpec::to_type(status) & 0x7F)));
}

// The timestamp takes part in equality, so events with equal value and status but different times
// compare unequal.
bool BinaryCommandEvent::operator==(const BinaryCommandEvent& rhs) const
{
  return value == rhs.value && status == rhs.status && time == rhs.time;
}

AnalogCommandEvent::AnalogCommandEvent() : value(0), status(CommandStatus::SUCCESS) {}
AnalogCommandEvent::AnalogCommandEvent(double value, CommandStatus status) : value(value), status(status) {}
AnalogCommandEvent::AnalogCommandEvent(double value, CommandStatus status, DNPTime time)
    : value(value), status(status), time(time)
{
}

bool AnalogCommandEvent::operator==(const AnalogCommandEvent& rhs) const
{
  return value == rhs.value && status == rhs.status && time == rhs.time;
}

// Out-of-line definitions so the constants can be bound to references (C++14 ODR).
const uint8_t ClassField::CLASS_0;
const uint8_t ClassField::CLASS_1;
const uint8_t ClassField::CLASS_2;
const uint8_t ClassField::CLASS_3;
const uint8_t ClassField::EVENT_CLASSES;
const uint8_t ClassField::ALL_CLASSES;
const uint8_t OctetData::MAX_SIZE;

ClassField::ClassField() : bitfield(0) {}
ClassField::ClassField(PointClass pc) : bitfield(static_cast<uint8_t>(pc)) {}
// Event class value n becomes bit n+1, so 0 gives 0x02 and 2 gives 0x08; bit 0 is never produced
// here.
ClassField::ClassField(EventClass ec) : bitfield(static_cast<uint8_t>(1 << (static_cast<uint8_t>(ec) + 1))) {}
// Bits outside ALL_CLASSES are dropped.
ClassField::ClassField(uint8_t mask_) : bitfield(mask_ & ALL_CLASSES) {}
ClassField::ClassField(bool class0, bool class1, bool class2, bool class3)
    : bitfield(static_cast<uint8_t>((class0 ? CLASS_0 : 0) | (class1 ? CLASS_1 : 0) | (class2 ? CLASS_2 : 0)
                                    | (class3 ? CLASS_3 : 0)))
{
}

bool ClassField::IsEmpty() const
{
  return bitfield == 0;
}

bool ClassField::Intersects(const ClassField& other) const
{
  return (bitfield & other.bitfield) != 0;
}

ClassField ClassField::OnlyEventClasses() const
{
  return ClassField(static_cast<uint8_t>(bitfield & EVENT_CLASSES));
}

void ClassField::Clear(const ClassField& field)
{
  // Removes only the bits set in field and leaves the others as they are.
  bitfield &= ~field.bitfield;
}

void ClassField::Set(const ClassField& field)
{
  bitfield |= field.bitfield;
}

void ClassField::Set(PointClass pc)
{
  bitfield |= static_cast<uint8_t>(pc);
}

bool ClassField::HasEventType(EventClass ec) const
{
  return Intersects(ClassField(ec));
}

bool IINField::IsSet(IINBit bit) const
{
  unsigned b = static_cast<unsigned>(bit);
  // Bits 0 to 7 live in LSB and 8 to 15 in MSB; for example, bit 9 reads MSB bit 1.
  return b < 8 ? (LSB >> b) & 1 : (MSB >> (b - 8)) & 1;
}

void IINField::SetBit(IINBit bit)
{
  SetBitToValue(bit, true);
}

void IINField::ClearBit(IINBit bit)
{
  SetBitToValue(bit, false);
}

void IINField::SetBitToValue(IINBit bit, bool value)
{
  unsigned b = static_cast<unsigned>(bit);
  uint8_t& byte = b < 8 ? LSB : MSB;
  // b % 8 picks the bit within the chosen byte; for example, bit 10 gives mask 0x04 in MSB.
  uint8_t mask = static_cast<uint8_t>(1u << (b % 8));
  byte = static_cast<uint8_t>(value ? (byte | mask) : (byte & ~mask));
}

bool IINField::HasRequestError() const
{
  // True if any of the three request-error bits is set.
  return IsSet(IINBit::FUNC_NOT_SUPPORTED) || IsSet(IINBit::OBJECT_UNKNOWN) || IsSet(IINBit::PARAM_ERROR);
}

bool Addresses::IsBroadcast() const
{
  // Any of the top three addresses, 0xFFFD through 0xFFFF, counts as broadcast.
  return destination >= 0xFFFD;
}

OctetData::OctetData() = default;

OctetData::OctetData(const char* input) : OctetData(ToBuffer(input)) {}

OctetData::OctetData(const Buffer& input)
{
  // Input longer than MAX_SIZE is silently truncated here, whereas Set rejects it.
  size_t n = input.length > MAX_SIZE ? MAX_SIZE : input.length;
  // The copy is skipped for empty input, so an empty Buffer's data pointer is never read.
  if (n)
    std::memcpy(buffer.data(), input.data, n);
  size = static_cast<uint8_t>(n);
}

bool OctetData::Set(const Buffer& input)
{
  // Rejects empty or oversized input by returning false. Empty input still clears the stored data
  // to size 0, while oversized input leaves the old contents unchanged.
  if (input.length == 0 || input.length > MAX_SIZE)
  {
    if (input.length == 0)
      size = 0;
    return false;
  }
  std::memcpy(buffer.data(), input.data, input.length);
  size = static_cast<uint8_t>(input.length);
  return true;
}

bool OctetData::Set(const char* input)
{
  return Set(ToBuffer(input));
}

uint8_t OctetData::Size() const
{
  return size;
}

const Buffer OctetData::ToBuffer() const
{
  return Buffer(buffer.data(), size);
}

const Buffer OctetData::ToBuffer(const char* input)
{
  // The length comes from strlen, so the terminating NUL is not stored and any bytes after the
  // first NUL are lost.
  return Buffer(reinterpret_cast<const uint8_t*>(input), std::strlen(input));
}

}
