/*
 * Keeps one bitfield, with a bit per class taken from the PointClass values. The Has functions
 * test single bits, HasEventClass tests any of classes 1 to 3, and HasAnyClass tests any bit. For
 * example, CLASS_0 | CLASS_2 makes HasClass0 and HasEventClass true and HasClass1 false.
 */
#ifndef OPENDNP3_CLASSFIELD_H
#define OPENDNP3_CLASSFIELD_H

#include "opendnp3/app/EventType.h"
#include "opendnp3/gen/PointClass.h"

#include <cstdint>

namespace opendnp3 {

// A set of point classes 0-3, one bit each.
class ClassField
{
public:
  ClassField();
  explicit ClassField(PointClass pc);
  explicit ClassField(EventClass ec);
  // Explicit, so a plain integer never converts silently into a ClassField.
  explicit ClassField(uint8_t mask_);
  ClassField(bool class0, bool class1, bool class2, bool class3);

  bool IsEmpty() const;
  bool Intersects(const ClassField& other) const;
  uint8_t GetBitfield() const { return bitfield; }
  ClassField OnlyEventClasses() const;
  void Clear(const ClassField& field);
  void Set(const ClassField& field);
  void Set(PointClass pc);

  static const uint8_t CLASS_0 = static_cast<uint8_t>(PointClass::Class0);
  static const uint8_t CLASS_1 = static_cast<uint8_t>(PointClass::Class1);
  static const uint8_t CLASS_2 = static_cast<uint8_t>(PointClass::Class2);
  static const uint8_t CLASS_3 = static_cast<uint8_t>(PointClass::Class3);
  // EVENT_CLASSES covers classes 1 to 3, and ALL_CLASSES adds class 0.
  static const uint8_t EVENT_CLASSES = CLASS_1 | CLASS_2 | CLASS_3;
  static const uint8_t ALL_CLASSES = EVENT_CLASSES | CLASS_0;

  bool HasEventType(EventClass ec) const;
  bool HasClass0() const { return (bitfield & CLASS_0) != 0; }
  bool HasClass1() const { return (bitfield & CLASS_1) != 0; }
  bool HasClass2() const { return (bitfield & CLASS_2) != 0; }
  bool HasClass3() const { return (bitfield & CLASS_3) != 0; }
  bool HasEventClass() const { return (bitfield & EVENT_CLASSES) != 0; }
  bool HasAnyClass() const { return bitfield != 0; }

  static ClassField None() { return ClassField(); }
  static ClassField AllClasses() { return ClassField(ALL_CLASSES); }
  static ClassField AllEventClasses() { return ClassField(EVENT_CLASSES); }

private:
  uint8_t bitfield;
};

}

#endif
