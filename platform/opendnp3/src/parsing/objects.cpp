/*
 * Describes each object a response may carry and walks a response body header by header. obj_desc
 * looks up an object's size, bit packing and allowed qualifier families in a fixed table.
 * Octet-string entries are built at static initialization because their length is the variation.
 * objects_parse decodes each header's qualifier into a start, count and index-prefix width. It
 * checks the qualifier against the object and that enough bytes follow, then stores an ObjHeader
 * pointing into the body, so the body must outlive the headers.
 */
#include "parsing/objects.h"

namespace opendnp3 {

namespace {

// Single-byte flag objects, allowed in range or prefixed headers respectively. BITS and DBITS have
// size 0 because their length comes from the packing.
const ObjDesc R1 = {1, ObjLayout::Fixed, OBJ_RANGE};
const ObjDesc P1 = {1, ObjLayout::Fixed, OBJ_PREFIX};
const ObjDesc BITS = {0, ObjLayout::Bits1, OBJ_RANGE};
const ObjDesc DBITS = {0, ObjLayout::Bits2, OBJ_RANGE};

struct Row
{
  uint8_t group;
  uint8_t variation;
  ObjDesc d;
};

// R, P and C build fixed-size rows for range, prefixed and counted qualifiers. The size is bytes
// per object, not counting any index prefix.
#define R(g, v, s) {g, v, {s, ObjLayout::Fixed, OBJ_RANGE}}
#define P(g, v, s) {g, v, {s, ObjLayout::Fixed, OBJ_PREFIX}}
#define C(g, v, s) {g, v, {s, ObjLayout::Fixed, OBJ_COUNT}}

const Row rows[] = {
    {1, 1, BITS}, {1, 2, R1}, {2, 1, P1}, P(2, 2, 7), P(2, 3, 3),
    {3, 1, DBITS}, {3, 2, R1}, {4, 1, P1}, P(4, 2, 7), P(4, 3, 3),
    {10, 1, BITS}, {10, 2, R1}, {11, 1, P1}, P(11, 2, 7),
    P(12, 1, 11), {13, 1, P1}, P(13, 2, 7),
    R(20, 1, 5), R(20, 2, 3), R(20, 5, 4), R(20, 6, 2),
    R(21, 1, 5), R(21, 2, 3), R(21, 5, 11), R(21, 6, 9), R(21, 9, 4), R(21, 10, 2),
    P(22, 1, 5), P(22, 2, 3), P(22, 5, 11), P(22, 6, 9),
    P(23, 1, 5), P(23, 2, 3), P(23, 5, 11), P(23, 6, 9),
    R(30, 1, 5), R(30, 2, 3), R(30, 3, 4), R(30, 4, 2), R(30, 5, 5), R(30, 6, 9),
    P(32, 1, 5), P(32, 2, 3), P(32, 3, 11), P(32, 4, 9), P(32, 5, 5), P(32, 6, 9), P(32, 7, 11), P(32, 8, 15),
    R(40, 1, 5), R(40, 2, 3), R(40, 3, 5), R(40, 4, 9),
    P(41, 1, 5), P(41, 2, 3), P(41, 3, 5), P(41, 4, 9),
    P(42, 1, 5), P(42, 2, 3), P(42, 3, 11), P(42, 4, 9), P(42, 5, 5), P(42, 6, 9), P(42, 7, 11), P(42, 8, 15),
    P(43, 1, 5), P(43, 2, 3), P(43, 3, 11), P(43, 4, 9), P(43, 5, 5), P(43, 6, 9), P(43, 7, 11), P(43, 8, 15),
    C(50, 1, 6), C(50, 3, 6), {50, 4, {11, ObjLayout::Fixed, OBJ_RANGE | OBJ_PREFIX}},
    C(51, 1, 6), C(51, 2, 6), C(52, 1, 2), C(52, 2, 2),
    {80, 1, BITS},
};

#undef R
#undef P
#undef C

// Octet strings: the variation is the length of every object of the header.
ObjDesc octet_desc[2][256];

// Fills variations 1 to 255 for both groups. Variation 0 stays zeroed, but obj_desc rejects it
// first.
bool init_octets()
{
  for (int v = 1; v < 256; ++v)
  {
    octet_desc[0][v] = {static_cast<uint8_t>(v), ObjLayout::Fixed, OBJ_RANGE};
    octet_desc[1][v] = {static_cast<uint8_t>(v), ObjLayout::Fixed, OBJ_PREFIX};
  }
  return true;
}

// Runs during static initialization; until it has run, obj_desc treats groups 110 and 111 as
// unknown.
const bool octets_ready = init_octets();

inline uint16_t le16(const uint8_t* p)
{
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}

const ObjDesc* obj_desc(uint8_t group, uint8_t variation)
{
  if (variation == 0)
    return nullptr;
  if ((group == 110 || group == 111) && octets_ready)
    return &octet_desc[group - 110][variation];
  // Linear scan; the first match wins.
  for (const Row& r : rows)
    if (r.group == group && r.variation == variation)
      return &r.d;
  return nullptr;
}

const char* parse_error_text(ParseError e)
{
  switch (e)
  {
  case ParseError::None: return "ok";
  case ParseError::NotEnoughData: return "not enough data";
  case ParseError::UnknownObject: return "unknown object";
  case ParseError::UnknownQualifier: return "unknown qualifier";
  case ParseError::InvalidQualifier: return "invalid qualifier for object";
  case ParseError::BadRange: return "start greater than stop";
  case ParseError::ZeroCount: return "count of zero";
  }
  return "unknown";
}

ParseError objects_parse(const uint8_t* body, size_t len, std::vector<ObjHeader>& out, size_t* where)
{
  size_t pos = 0;
  uint32_t index = 0;
  // Records the start offset of the failing header before returning the error.
  auto fail = [&](ParseError e) {
    if (where)
      *where = pos;
    return e;
  };
  while (pos < len)
  {
    size_t rem = len - pos;
    const uint8_t* p = body + pos;
    if (rem < 3)
      return fail(ParseError::NotEnoughData);
    ObjHeader h{};
    h.group = p[0];
    h.variation = p[1];
    h.qualifier = p[2];
    h.index = index;
    h.desc = obj_desc(h.group, h.variation);
    if (!h.desc)
      return fail(ParseError::UnknownObject);
    size_t hdr = 3;
    uint8_t family;
    switch (h.qualifier)
    {
    case 0x00:
      if (rem < 5)
        return fail(ParseError::NotEnoughData);
      // Start above stop is rejected. Equal values give a count of 1, and start 3 with stop 5
      // gives 3.
      if (p[3] > p[4])
        return fail(ParseError::BadRange);
      h.start = p[3];
      h.count = p[4] - p[3] + 1u;
      hdr = 5;
      family = OBJ_RANGE;
      break;
    case 0x01:
      if (rem < 7)
        return fail(ParseError::NotEnoughData);
      if (le16(p + 3) > le16(p + 5))
        return fail(ParseError::BadRange);
      h.start = le16(p + 3);
      h.count = le16(p + 5) - le16(p + 3) + 1u;
      hdr = 7;
      family = OBJ_RANGE;
      break;
    case 0x06:
      // No objects follow an all-objects header.
      family = h.desc->quals;
      break;
    case 0x07:
    case 0x17:
      if (rem < 4)
        return fail(ParseError::NotEnoughData);
      h.count = p[3];
      hdr = 4;
      // 0x07 counts plain objects, while 0x17 adds a one-byte index before each object.
      family = h.qualifier == 0x07 ? OBJ_COUNT : OBJ_PREFIX;
      h.prefix = h.qualifier == 0x17 ? 1 : 0;
      break;
    case 0x08:
    case 0x28:
      if (rem < 5)
        return fail(ParseError::NotEnoughData);
      h.count = le16(p + 3);
      hdr = 5;
      family = h.qualifier == 0x08 ? OBJ_COUNT : OBJ_PREFIX;
      h.prefix = h.qualifier == 0x28 ? 2 : 0;
      break;
    default:
      return fail(ParseError::UnknownQualifier);
    }
    if (!(family & h.desc->quals))
      return fail(ParseError::InvalidQualifier);
    // Counted and prefixed headers must hold objects; range headers always hold at least one.
    if (h.qualifier != 0x06 && family != OBJ_RANGE && h.count == 0)
      return fail(ParseError::ZeroCount);
    size_t data;
    switch (h.desc->layout)
    {
    // Packed sizes round up: 10 single-bit points take 2 bytes, and so do 5 two-bit points. No
    // prefix is added because packed objects allow only range qualifiers.
    case ObjLayout::Bits1: data = (h.count + 7) / 8; break;
    case ObjLayout::Bits2: data = (h.count + 3) / 4; break;
    // For example, g32v1 under 0x28 with count 2 needs 2 × (2 + 5) = 14 bytes.
    default: data = static_cast<size_t>(h.count) * (h.prefix + h.desc->size); break;
    }
    // hdr never exceeds rem here, because each qualifier case checked its own length, so the
    // subtraction cannot wrap.
    if (rem - hdr < data)
      return fail(ParseError::NotEnoughData);
    h.objects = p + hdr;
    out.push_back(h);
    pos += hdr + data;
    // index counts accepted headers and becomes ObjHeader::index, which appears in HeaderInfo and
    // in log messages.
    ++index;
  }
  return ParseError::None;
}

}
