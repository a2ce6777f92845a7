#ifndef OPENDNP3_PARSING_OBJECTS_H
#define OPENDNP3_PARSING_OBJECTS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace opendnp3 {

// Which qualifier families an object may appear with in a response.
enum : uint8_t
{
  OBJ_RANGE = 1,   // 0x00, 0x01
  OBJ_PREFIX = 2,  // 0x17, 0x28
  OBJ_COUNT = 4,   // 0x07, 0x08
};

enum class ObjLayout : uint8_t
{
  Fixed,
  Bits1,  // packed, one bit per point
  Bits2,  // packed, two bits per point
};

struct ObjDesc
{
  uint8_t size;  // bytes per object for Fixed layouts
  ObjLayout layout;
  uint8_t quals;
};

// Null for group/variation pairs a response may not carry.
const ObjDesc* obj_desc(uint8_t group, uint8_t variation);

// One object header of a response, checked against the bytes that follow it.
struct ObjHeader
{
  uint8_t group;
  uint8_t variation;
  uint8_t qualifier;
  uint8_t prefix;  // index prefix bytes per object: 0, 1 or 2
  uint32_t count;
  uint32_t start;
  const uint8_t* objects;
  const ObjDesc* desc;
  uint32_t index;  // position of the header in the fragment

  const uint8_t* object(uint32_t i) const { return objects + i * (prefix + desc->size) + prefix; }
  uint16_t point_index(uint32_t i) const
  {
    if (prefix == 0)
      return static_cast<uint16_t>(start + i);
    const uint8_t* p = objects + i * (prefix + desc->size);
    return prefix == 1 ? p[0] : static_cast<uint16_t>(p[0] | (p[1] << 8));
  }
};

enum class ParseError
{
  None,
  NotEnoughData,
  UnknownObject,
  UnknownQualifier,
  InvalidQualifier,
  BadRange,
  ZeroCount,
};

const char* parse_error_text(ParseError e);

// Walks every object header of a response body. On error, out holds the headers
// before the bad one and *where is the offset of the bad header.
ParseError objects_parse(const uint8_t* body, size_t len, std::vector<ObjHeader>& out, size_t* where = nullptr);

}

#endif
