/*
 * Little-endian readers for fixed-width fields of object bodies. None check bounds, so the caller
 * must already have checked the length. For example, bytes 34 12 read by rd_u16 give 0x1234.
 */
#ifndef OPENDNP3_PARSING_DECODE_H
#define OPENDNP3_PARSING_DECODE_H

#include <cstdint>
#include <cstring>

namespace opendnp3 {

// Little-endian field readers for object bodies; lengths are checked by the parser.
static inline uint16_t rd_u16(const uint8_t* p)
{
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

static inline uint32_t rd_u32(const uint8_t* p)
{
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
         | (static_cast<uint32_t>(p[3]) << 24);
}

static inline int16_t rd_i16(const uint8_t* p)
{
  return static_cast<int16_t>(rd_u16(p));
}

static inline int32_t rd_i32(const uint8_t* p)
{
  return static_cast<int32_t>(rd_u32(p));
}

// Six bytes: the low 32 bits come from p[0..3] and the high 16 from p[4..5].
static inline uint64_t rd_u48(const uint8_t* p)
{
  return static_cast<uint64_t>(rd_u32(p)) | (static_cast<uint64_t>(rd_u16(p + 4)) << 32);
}

// memcpy copies the bits so the integer is reinterpreted as a float without aliasing the pointer.
static inline float rd_f32(const uint8_t* p)
{
  uint32_t u = rd_u32(p);
  float f;
  std::memcpy(&f, &u, sizeof(f));
  return f;
}

static inline double rd_f64(const uint8_t* p)
{
  uint64_t u = static_cast<uint64_t>(rd_u32(p)) | (static_cast<uint64_t>(rd_u32(p + 4)) << 32);
  double d;
  std::memcpy(&d, &u, sizeof(d));
  return d;
}

}

#endif
