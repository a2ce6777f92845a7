#ifndef OPENDNP3_OCTETDATA_H
#define OPENDNP3_OCTETDATA_H

#include "opendnp3/util/Buffer.h"

#include <array>
#include <cstdint>

namespace opendnp3 {

// Up to 255 bytes, copied in; never shares storage with the receive buffer.
class OctetData
{
public:
  const static uint8_t MAX_SIZE = 255;

  OctetData();
  OctetData(const char* input);
  OctetData(const Buffer& input);

  bool Set(const Buffer& input);
  bool Set(const char* input);

  uint8_t Size() const;
  const Buffer ToBuffer() const;

private:
  static const Buffer ToBuffer(const char* input);

  std::array<uint8_t, MAX_SIZE> buffer = {{0x00}};
  uint8_t size = 1;
};

}

#endif
