#ifndef OPENDNP3_LINK_PARSER_H
#define OPENDNP3_LINK_PARSER_H

#include "link/frame.h"

#include <functional>
#include <vector>

namespace opendnp3 {

struct LinkParserStats
{
  size_t frames = 0;
  size_t bad_length = 0;
  size_t header_crc = 0;
  size_t body_crc = 0;
  size_t bad_fcv = 0;
  size_t bad_fcb = 0;
  size_t bad_function = 0;
  size_t discarded_bytes = 0;
};

// Cuts a byte stream into validated link frames; garbage is skipped byte by byte
// until the next header whose CRC holds.
class LinkParser
{
public:
  using FrameFn = std::function<void(const LinkFrame&)>;

  void feed(const uint8_t* data, size_t len, const FrameFn& fn);
  void reset();
  const LinkParserStats& stats() const { return st; }

private:
  bool validate(const uint8_t* hdr);

  std::vector<uint8_t> buf;
  size_t head = 0;
  uint8_t user[LINK_MAX_USER_DATA];
  LinkParserStats st;
};

}

#endif
