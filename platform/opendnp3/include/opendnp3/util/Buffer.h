/*
 * Non-owning view of bytes: a pointer and a length, which default to null and 0.
 */
#ifndef OPENDNP3_BUFFER_H
#define OPENDNP3_BUFFER_H

#include <cstddef>
#include <cstdint>

namespace opendnp3 {

struct Buffer
{
  Buffer() = default;
  Buffer(const uint8_t* data, std::size_t length) : data(data), length(length) {}

  const uint8_t* data = nullptr;
  std::size_t length = 0;
};

}

#endif
