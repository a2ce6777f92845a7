#ifndef SIM_DNP3_ENCODER_H
#define SIM_DNP3_ENCODER_H

#include "points.h"

#include <cstdint>
#include <vector>

// Object encoding of the simulator, written from the object layouts of the
// standard (flags first, little-endian values, 48-bit millisecond times).

enum obj_form
{
  FORM_NONE,    // not served
  FORM_FIXED,   // fixed-size objects
  FORM_BITS1,   // packed, 1 bit per point
  FORM_BITS2,   // packed, 2 bits per point
  FORM_OCTETS,  // variation = string length
};

struct obj_info
{
  obj_form form;
  uint8_t size;  // bytes per object for FORM_FIXED
};

obj_info obj_lookup(int group, int variation);
int default_variation(int group);

// Appends one object of a FIXED or OCTETS form (packed forms are built by the caller).
void obj_encode(int group, int variation, const point& p, std::vector<uint8_t>& out);

static inline void put_le(std::vector<uint8_t>& out, uint64_t v, int bytes)
{
  uint8_t le[8];
  for (int i = 0; i < bytes; ++i)
    le[i] = static_cast<uint8_t>(v >> (8 * i));
  out.insert(out.end(), le, le + bytes);
}

#endif
