/*
 * Describes DNP3 objects by group and variation and appends their bytes to a response. Each
 * fixed-size variation is a row of the layouts table, listing its fields in wire order. obj_lookup
 * adds up the sizes of those fields to get bytes per object. obj_encode walks the same fields and
 * writes each one from a point, so the size and the bytes always agree. Packed one-bit and two-bit
 * variations and octet strings are decided in obj_lookup before the table is searched.
 */
#include "encoder.h"

#include <cmath>
#include <cstring>

namespace {

// F_END is 0, so the unused trailing slots of layout::f, which aggregate initialisation
// zero-fills, end the field walk and add 0 to a size.
enum field
{
  F_END,
  F_FLAGS,   // quality byte, state in bit 7 for binaries
  F_DFLAGS,  // quality byte, double-bit state in bits 7-6
  F_CFLAGS,  // command status with commanded state in bit 7
  F_STATUS,  // command status byte (0 = success)
  F_I16,
  F_I32,
  F_U16,
  F_U32,
  F_F32,
  F_F64,
  F_T48,
  F_REL16,   // offset from the CTO: always 0 here, the CTO carries the point's time
  F_INTERVAL,
  F_UNITS,
};

struct layout
{
  int group, variation;
  field f[5];
};

// Only the pairs listed here are FORM_FIXED. Any other pair, apart from the special cases tested
// first in obj_lookup, gives FORM_NONE.
const layout layouts[] = {
    {1, 2, {F_FLAGS}},
    {2, 1, {F_FLAGS}},
    {2, 2, {F_FLAGS, F_T48}},
    {2, 3, {F_FLAGS, F_REL16}},
    {3, 2, {F_DFLAGS}},
    {4, 1, {F_DFLAGS}},
    {4, 2, {F_DFLAGS, F_T48}},
    {4, 3, {F_DFLAGS, F_REL16}},
    {10, 2, {F_FLAGS}},
    {11, 1, {F_FLAGS}},
    {11, 2, {F_FLAGS, F_T48}},
    {13, 1, {F_CFLAGS}},
    {13, 2, {F_CFLAGS, F_T48}},
    {20, 1, {F_FLAGS, F_U32}},
    {20, 2, {F_FLAGS, F_U16}},
    {20, 5, {F_U32}},
    {20, 6, {F_U16}},
    {21, 1, {F_FLAGS, F_U32}},
    {21, 2, {F_FLAGS, F_U16}},
    {21, 5, {F_FLAGS, F_U32, F_T48}},
    {21, 6, {F_FLAGS, F_U16, F_T48}},
    {21, 9, {F_U32}},
    {21, 10, {F_U16}},
    {22, 1, {F_FLAGS, F_U32}},
    {22, 2, {F_FLAGS, F_U16}},
    {22, 5, {F_FLAGS, F_U32, F_T48}},
    {22, 6, {F_FLAGS, F_U16, F_T48}},
    {23, 1, {F_FLAGS, F_U32}},
    {23, 2, {F_FLAGS, F_U16}},
    {23, 5, {F_FLAGS, F_U32, F_T48}},
    {23, 6, {F_FLAGS, F_U16, F_T48}},
    {30, 1, {F_FLAGS, F_I32}},
    {30, 2, {F_FLAGS, F_I16}},
    {30, 3, {F_I32}},
    {30, 4, {F_I16}},
    {30, 5, {F_FLAGS, F_F32}},
    {30, 6, {F_FLAGS, F_F64}},
    {32, 1, {F_FLAGS, F_I32}},
    {32, 2, {F_FLAGS, F_I16}},
    {32, 3, {F_FLAGS, F_I32, F_T48}},
    {32, 4, {F_FLAGS, F_I16, F_T48}},
    {32, 5, {F_FLAGS, F_F32}},
    {32, 6, {F_FLAGS, F_F64}},
    {32, 7, {F_FLAGS, F_F32, F_T48}},
    {32, 8, {F_FLAGS, F_F64, F_T48}},
    {40, 1, {F_FLAGS, F_I32}},
    {40, 2, {F_FLAGS, F_I16}},
    {40, 3, {F_FLAGS, F_F32}},
    {40, 4, {F_FLAGS, F_F64}},
    {42, 1, {F_FLAGS, F_I32}},
    {42, 2, {F_FLAGS, F_I16}},
    {42, 3, {F_FLAGS, F_I32, F_T48}},
    {42, 4, {F_FLAGS, F_I16, F_T48}},
    {42, 5, {F_FLAGS, F_F32}},
    {42, 6, {F_FLAGS, F_F64}},
    {42, 7, {F_FLAGS, F_F32, F_T48}},
    {42, 8, {F_FLAGS, F_F64, F_T48}},
    {43, 1, {F_STATUS, F_I32}},
    {43, 2, {F_STATUS, F_I16}},
    {43, 3, {F_STATUS, F_I32, F_T48}},
    {43, 4, {F_STATUS, F_I16, F_T48}},
    {43, 5, {F_STATUS, F_F32}},
    {43, 6, {F_STATUS, F_F64}},
    {43, 7, {F_STATUS, F_F32, F_T48}},
    {43, 8, {F_STATUS, F_F64, F_T48}},
    {50, 4, {F_T48, F_INTERVAL, F_UNITS}},
};

// Summing this over all five slots gives the object size. For {32, 3} that is flags 1 + I32 4 +
// T48 6 = 11 bytes.
int field_size(field f)
{
  switch (f)
  {
  case F_FLAGS: case F_DFLAGS: case F_CFLAGS: case F_STATUS: case F_UNITS: return 1;
  case F_I16: case F_U16: case F_REL16: return 2;
  case F_I32: case F_U32: case F_F32: case F_INTERVAL: return 4;
  case F_T48: return 6;
  case F_F64: return 8;
  default: return 0;
  }
}

// thread_local gives each thread its own cache, so threads never share or race on `last`.
const layout* find(int group, int variation)
{
  // A response encodes runs of objects of one group and variation: the last
  // layout found is most often the one asked for again.
  static thread_local const layout* last = nullptr;
  if (last && last->group == group && last->variation == variation)
    return last;
  for (const auto& l : layouts)
    if (l.group == group && l.variation == variation)
      return last = &l;
  return nullptr;
}

// Rounds to the nearest integer, with halves going away from zero: 2.5 gives 3 and -2.5 gives -3.
int64_t as_int(double v)
{
  return static_cast<int64_t>(std::llround(v));
}

}

// Groups 1/1 and 10/1 pack 1 bit per point, and 3/1 packs 2 bits. For 110/111 the variation is the
// string length, so it is used as the size. Variation 0 of those groups is not in the table and
// gives FORM_NONE.
obj_info obj_lookup(int group, int variation)
{
  if ((group == 1 || group == 10) && variation == 1)
    return {FORM_BITS1, 0};
  if (group == 3 && variation == 1)
    return {FORM_BITS2, 0};
  if ((group == 110 || group == 111) && variation > 0)
    return {FORM_OCTETS, static_cast<uint8_t>(variation)};
  const layout* l = find(group, variation);
  if (!l)
    return {FORM_NONE, 0};
  int size = 0;
  for (field f : l->f)
    size += field_size(f);
  return {FORM_FIXED, static_cast<uint8_t>(size)};
}

// Groups 1, 3 and 10 get variation 2, the flagged form, because their variation 1 is packed. Group
// 50 gets 4. Octet groups get 0 because their variation follows from the string length.
int default_variation(int group)
{
  switch (group)
  {
  case 1: case 3: case 10: return 2;
  case 50: return 4;
  case 110: case 111: return 0;  // chosen from the string length
  default: return 1;
  }
}

void obj_encode(int group, int variation, const point& p, std::vector<uint8_t>& out)
{
  // For octet groups the point's string is appended as it is, and the variation is not consulted.
  if (group == 110 || group == 111)
  {
    out.insert(out.end(), p.octets.begin(), p.octets.end());
    return;
  }
  const layout* l = find(group, variation);
  // A pair that is not in the table appends nothing.
  if (!l)
    return;
  for (field f : l->f)
  {
    switch (f)
    {
    case F_END: return;
    // Bits 0-6 come from the point's flags. Bit 7 carries the state only for groups below 20 (1,
    // 2, 10, 11) and only when the value is nonzero. For counters and analogs it is always 0.
    case F_FLAGS: out.push_back(static_cast<uint8_t>((p.flags & 0x7F) | (p.value != 0 && group < 20 ? 0x80 : 0))); break;
    // Bits 0-5 come from the flags, and the rounded value's low two bits go to bits 7-6. For
    // example, value 2 gives 0x80.
    case F_DFLAGS: out.push_back(static_cast<uint8_t>((p.flags & 0x3F) | ((as_int(p.value) & 3) << 6))); break;
    // The status part is always 0. Only the commanded state (bit 7) varies.
    case F_CFLAGS: out.push_back(static_cast<uint8_t>(p.value != 0 ? 0x80 : 0)); break;
    case F_STATUS: out.push_back(0); break;
    // The value is rounded, then truncated to the field width in two's complement. -1 becomes FF
    // FF, and 40000 wraps to a negative 16-bit value.
    case F_I16: put_le(out, static_cast<uint16_t>(static_cast<int16_t>(as_int(p.value))), 2); break;
    case F_I32: put_le(out, static_cast<uint32_t>(static_cast<int32_t>(as_int(p.value))), 4); break;
    // Unsigned fields take the low bits of the rounded value, so a negative value wraps. -1
    // becomes FF FF.
    case F_U16: put_le(out, static_cast<uint16_t>(as_int(p.value)), 2); break;
    case F_U32: put_le(out, static_cast<uint32_t>(as_int(p.value)), 4); break;
    case F_F32:
    {
      // The value is narrowed to float, and its bit pattern is written little-endian.
      float f32 = static_cast<float>(p.value);
      uint32_t u;
      std::memcpy(&u, &f32, 4);
      put_le(out, u, 4);
      break;
    }
    case F_F64:
    {
      uint64_t u;
      std::memcpy(&u, &p.value, 8);
      put_le(out, u, 8);
      break;
    }
    // Only the low 48 bits of the time are written, because put_le stops after 6 bytes.
    case F_T48: put_le(out, p.time, 6); break;
    case F_REL16: put_le(out, 0, 2); break;
    case F_INTERVAL: put_le(out, p.interval, 4); break;
    case F_UNITS: out.push_back(p.units); break;
    }
  }
}
