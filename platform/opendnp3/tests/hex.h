/*
 * Test helpers that turn hex text into bytes and bytes back into spaced uppercase hex; {0x05,
 * 0xAB} becomes "05 AB".
 */
#ifndef OPENDNP3_TESTS_HEX_H
#define OPENDNP3_TESTS_HEX_H

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

// "05 64 0A" -> bytes; "·" separators and other non-hex characters are skipped.
static inline std::vector<uint8_t> hex(const std::string& text)
{
  std::vector<uint8_t> out;
  int nibble = -1;
  for (char c : text)
  {
    int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (v < 0)
    {
      // A non-hex character drops any half-read digit, so "A B" yields nothing and a trailing odd
      // digit is lost.
      nibble = -1;
      continue;
    }
    if (nibble < 0)
      nibble = v;
    else
    {
      out.push_back(static_cast<uint8_t>(nibble << 4 | v));
      nibble = -1;
    }
  }
  return out;
}

static inline std::string to_hex(const uint8_t* p, size_t n)
{
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i)
  {
    if (i)
      s += ' ';
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

static inline std::string to_hex(const std::vector<uint8_t>& v)
{
  return to_hex(v.data(), v.size());
}

#endif
