// The simulator's protocol engine: whole link frames in, whole link frames out,
// both written out by hand from the frame, transport and object layouts (CRCs
// computed with CRC-16/DNP). Internal indications: IIN2.2 only for a request
// the outstation cannot parse or honour.
#include "outstation.h"
#include "hex_text.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

std::vector<uint8_t> bytes(const std::string& text)
{
  std::vector<uint8_t> out;
  std::istringstream in(text);
  for (unsigned b; in >> std::hex >> b;)
    out.push_back(static_cast<uint8_t>(b));
  return out;
}

// Outstation 10 serving master 1: binary input 0 on, analog inputs 0 = 7 and
// 1 = -2, every other table empty; no restart indication.
struct Engine
{
  Engine()
  {
    opt.address = 10;
    opt.master = 1;
    point on;
    on.value = 1;
    db.tables[PT_BINARY] = {on};
    point a, b;
    a.value = 7;
    b.value = -2;
    db.tables[PT_ANALOG] = {a, b};
    db.restart = false;
  }

  std::string answer(const std::string& request)
  {
    std::vector<uint8_t> out;
    outstation os(opt, db, [&out](const uint8_t* d, size_t n) { out.insert(out.end(), d, d + n); });
    auto in = bytes(request);
    os.on_bytes(in.data(), in.size(), 0);
    return hex_text(out);
  }

  sim_options opt;
  point_db db;
};

}

TEST(SimOutstation, ReadAnswersAndParameterErrors)
{
  struct Case
  {
    const char* name;
    const char* request;
    const char* response;
  };
  const Case cases[] = {
      // g30v0, all objects: both analogs as g30v1, no IIN2 bit.
      {"all objects",
       "05 64 0B C4 0A 00 01 00 AC D1 C0 C1 01 1E 00 06 4C 0B",
       "05 64 19 44 01 00 0A 00 FF CE C0 C1 81 00 00 1E 01 00 00 01 01 07 00 00 00 01 1E 0A FE FF FF FF 67 B8"},
      // Class 0: every static point (g1v2, then g30v1), no IIN2 bit.
      {"class 0",
       "05 64 0B C4 0A 00 01 00 AC D1 C0 C2 01 3C 01 06 F3 16",
       "05 64 1F 44 01 00 0A 00 26 A5 C0 C2 81 00 00 01 02 00 00 00 81 1E 01 00 00 01 7E 10 01 07 00 00 00 01 FE FF "
       "FF FF B6 DA"},
      // Count-limited reads, 8- and 16-bit counts; a count past the table is no error.
      {"count 1",
       "05 64 0C C4 0A 00 01 00 92 0F C0 C3 01 1E 00 07 01 36 23",
       "05 64 14 44 01 00 0A 00 AA AC C0 C3 81 00 00 1E 01 00 00 00 01 07 00 00 00 39 34"},
      {"count 16-bit",
       "05 64 0D C4 0A 00 01 00 75 BA C0 C3 01 1E 00 08 05 00 34 75",
       "05 64 19 44 01 00 0A 00 FF CE C0 C3 81 00 00 1E 01 00 00 01 01 07 00 00 00 01 2E D6 FE FF FF FF 67 B8"},
      // g32v0, all objects: no events are buffered, so an empty answer.
      {"event all objects",
       "05 64 0B C4 0A 00 01 00 AC D1 C0 C4 01 20 00 06 70 0A",
       "05 64 0A 44 01 00 0A 00 6E 25 C0 C4 81 00 00 B7 34"},
      // Range 0-5 of two points: what exists, and IIN2.2 for the indexes that do not.
      {"range past the end",
       "05 64 0D C4 0A 00 01 00 75 BA C0 C5 01 1E 00 00 00 05 63 45",
       "05 64 19 44 01 00 0A 00 FF CE C0 C5 81 00 04 1E 01 00 00 01 01 07 00 00 00 01 10 9B FE FF FF FF 67 B8"},
      {"range inside",
       "05 64 0D C4 0A 00 01 00 75 BA C0 C7 01 1E 00 00 01 01 91 89",
       "05 64 14 44 01 00 0A 00 AA AC C0 C7 81 00 00 1E 01 00 01 01 01 FE FF FF FF 8E B4"},
      // A range header without its stop index cannot be parsed: IIN2.2, no objects.
      {"truncated header",
       "05 64 0C C4 0A 00 01 00 92 0F C0 C6 01 1E 00 00 05 A6 85",
       "05 64 0A 44 01 00 0A 00 6E 25 C0 C6 81 00 04 66 25"},
  };
  for (const Case& c : cases)
  {
    Engine e;
    EXPECT_EQ(c.response, e.answer(c.request)) << c.name;
  }
}
