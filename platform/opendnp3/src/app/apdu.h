/*
 * Application-layer helpers: bit masks for the control byte, conversion between that byte and an
 * AppControl, a 4-bit sequence step, and parsing of a response's four-byte header.
 */
#ifndef OPENDNP3_APP_APDU_H
#define OPENDNP3_APP_APDU_H

#include "opendnp3/app/IINField.h"
#include "opendnp3/gen/FunctionCode.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace opendnp3 {

enum : uint8_t
{
  APP_FIR = 0x80,
  APP_FIN = 0x40,
  APP_CON = 0x20,
  APP_UNS = 0x10,
  APP_SEQ = 0x0F,
};

struct AppControl
{
  bool fir, fin, con, uns;
  uint8_t seq;
};

static inline AppControl app_control_parse(uint8_t b)
{
  return AppControl{(b & APP_FIR) != 0, (b & APP_FIN) != 0, (b & APP_CON) != 0, (b & APP_UNS) != 0,
                    static_cast<uint8_t>(b & APP_SEQ)};
}

// seq is masked to four bits, so a seq of 0x12 adds only 0x02.
static inline uint8_t app_control_byte(bool fir, bool fin, bool con, bool uns, uint8_t seq)
{
  return static_cast<uint8_t>((fir ? APP_FIR : 0) | (fin ? APP_FIN : 0) | (con ? APP_CON : 0) | (uns ? APP_UNS : 0)
                              | (seq & APP_SEQ));
}

// Wraps within four bits: 15 is followed by 0.
static inline uint8_t app_seq_next(uint8_t seq)
{
  return static_cast<uint8_t>((seq + 1) & APP_SEQ);
}

// Header of a response or unsolicited response; objects follow at body.
struct ResponseHeader
{
  AppControl control;
  FunctionCode function;
  IINField iin;
  const uint8_t* body;
  size_t body_len;
};

// Fails on fewer than 4 bytes. body points into p without copying, so p must outlive out; a 4-byte
// input gives body_len 0.
static inline bool response_header_parse(const uint8_t* p, size_t len, ResponseHeader& out)
{
  if (len < 4)
    return false;
  out.control = app_control_parse(p[0]);
  out.function = FunctionCodeSpec::from_type(p[1]);
  out.iin = IINField(p[2], p[3]);
  out.body = p + 4;
  out.body_len = len - 4;
  return true;
}

}

#endif
