/*
 * Describes one request object header as a group/variation plus a qualifier shape. A Header is
 * built through its static factories, which pick a HeaderType and fill the matching member of
 * HeaderUnion. WriteTo then serializes it into a HeaderWriter.
 */
#ifndef OPENDNP3_HEADERTYPES_H
#define OPENDNP3_HEADERTYPES_H

#include "opendnp3/app/GroupVariationID.h"
#include "opendnp3/gen/PointClass.h"

#include <cstdint>

namespace opendnp3 {

enum class HeaderType : uint8_t
{
  AllObjects,
  Ranged8,
  Ranged16,
  LimitedCount8,
  LimitedCount16
};

template<class T> struct StartStopRange
{
  T start;
  T stop;
};

template<class T> struct Count
{
  T value;
};

// Only the member that matches Header::type is meaningful; the others overlay the same bytes.
union HeaderUnion
{
  StartStopRange<uint8_t> range8;
  StartStopRange<uint16_t> range16;
  Count<uint8_t> count8;
  Count<uint16_t> count16;
};

class HeaderWriter;

// One object header of a request.
class Header
{
public:
  bool WriteTo(HeaderWriter& writer) const;

  static Header AllObjects(uint8_t group, uint8_t variation);
  static Header From(PointClass pc);
  static Header Range8(uint8_t group, uint8_t variation, uint8_t start, uint8_t stop);
  static Header Range16(uint8_t group, uint8_t variation, uint16_t start, uint16_t stop);
  static Header Count8(uint8_t group, uint8_t variation, uint8_t count);
  static Header Count16(uint8_t group, uint8_t variation, uint16_t count);

  // Lets a Header be held in containers; it starts with the AllObjects type.
  Header() = default;

private:
  GroupVariationID id;
  HeaderType type = HeaderType::AllObjects;
  HeaderUnion value;

  Header(uint8_t group, uint8_t var);
  Header(uint8_t group, uint8_t var, uint8_t start, uint8_t stop);
  Header(uint8_t group, uint8_t var, uint16_t start, uint16_t stop);
  Header(uint8_t group, uint8_t var, uint8_t count);
  Header(uint8_t group, uint8_t var, uint16_t count);
};

}

#endif
