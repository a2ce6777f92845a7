// Bytes as upper-case hex pairs separated by spaces, as the tests write them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline std::string hex_text(const std::vector<uint8_t>& v)
{
  std::string s;
  char b[4];
  for (size_t i = 0; i < v.size(); ++i)
  {
    std::snprintf(b, sizeof(b), i ? " %02X" : "%02X", v[i]);
    s += b;
  }
  return s;
}
