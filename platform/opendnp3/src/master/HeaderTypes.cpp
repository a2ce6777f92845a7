/*
 * Builds the object headers a master request carries. Each Header holds a group and variation plus
 * one of five range or count forms in a union chosen by type, and WriteTo serialises it into a
 * HeaderWriter. Also supplies DefaultMasterApplication::Now from the system clock.
 */
#include "opendnp3/master/HeaderTypes.h"

#include "app/HeaderWriter.h"
#include "opendnp3/master/DefaultMasterApplication.h"

#include <chrono>

namespace opendnp3 {

// The union is value-initialised because AllObjects stores no range or count.
Header::Header(uint8_t group, uint8_t var) : id(group, var), type(HeaderType::AllObjects), value() {}

Header::Header(uint8_t group, uint8_t var, uint8_t start, uint8_t stop) : id(group, var), type(HeaderType::Ranged8)
{
  value.range8 = {start, stop};
}

Header::Header(uint8_t group, uint8_t var, uint16_t start, uint16_t stop) : id(group, var), type(HeaderType::Ranged16)
{
  value.range16 = {start, stop};
}

Header::Header(uint8_t group, uint8_t var, uint8_t count) : id(group, var), type(HeaderType::LimitedCount8)
{
  value.count8 = {count};
}

Header::Header(uint8_t group, uint8_t var, uint16_t count) : id(group, var), type(HeaderType::LimitedCount16)
{
  value.count16 = {count};
}

Header Header::AllObjects(uint8_t group, uint8_t variation)
{
  return Header(group, variation);
}

Header Header::From(PointClass pc)
{
  switch (pc)
  {
  case PointClass::Class0: return Header(60, 1);
  case PointClass::Class1: return Header(60, 2);
  case PointClass::Class2: return Header(60, 3);
  // Class3, and any value outside the first three, maps to group 60 variation 4.
  default: return Header(60, 4);
  }
}

Header Header::Range8(uint8_t group, uint8_t variation, uint8_t start, uint8_t stop)
{
  return Header(group, variation, start, stop);
}

Header Header::Range16(uint8_t group, uint8_t variation, uint16_t start, uint16_t stop)
{
  return Header(group, variation, start, stop);
}

Header Header::Count8(uint8_t group, uint8_t variation, uint8_t count)
{
  return Header(group, variation, count);
}

Header Header::Count16(uint8_t group, uint8_t variation, uint16_t count)
{
  return Header(group, variation, count);
}

bool Header::WriteTo(HeaderWriter& w) const
{
  switch (type)
  {
  case HeaderType::AllObjects:
    // Every form writes group, variation and a qualifier byte; AllObjects stops there.
    return w.put({id.group, id.variation, 0x06});
  case HeaderType::Ranged8:
    return w.put({id.group, id.variation, 0x00, value.range8.start, value.range8.stop});
  case HeaderType::Ranged16:
    // The 16-bit forms write through put_u16 after the three-byte prefix; && stops at the first
    // failed write.
    return w.put({id.group, id.variation, 0x01}) && w.put_u16(value.range16.start) && w.put_u16(value.range16.stop);
  case HeaderType::LimitedCount8:
    return w.put({id.group, id.variation, 0x07, value.count8.value});
  case HeaderType::LimitedCount16:
    return w.put({id.group, id.variation, 0x08}) && w.put_u16(value.count16.value);
  }
  // Reached only when type holds a value outside the five cases.
  return false;
}

UTCTimestamp DefaultMasterApplication::Now()
{
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  // Milliseconds since the system clock's epoch.
  return UTCTimestamp(static_cast<uint64_t>(ms.count()));
}

}
