// The simulator's object encoder and option parsing, against bytes worked out
// by hand from the object layouts.
#include "encoder.h"
#include "options.h"
#include "hex_text.h"

#include <gtest/gtest.h>

// The base point shared by every case: flags 0x01 and a fixed time, so each case changes only the
// value and the expected bytes differ only where value or layout does.
TEST(SimEncoder, ObjectLayouts)
{
  point p;
  p.value = -2;
  p.flags = 0x01;
  p.time = 1700000000000ull;  // 00 68 E5 CF 8B 01
  struct Case
  {
    int g, v;
    double value;
    const char* bytes;
  };
  const Case cases[] = {
      {1, 2, 1, "81"},
      {3, 2, 2, "81"},
      {2, 2, 0, "01 00 68 E5 CF 8B 01"},
      {20, 1, 305419896, "01 78 56 34 12"},
      {20, 6, 4660, "34 12"},
      {21, 5, 10, "01 0A 00 00 00 00 68 E5 CF 8B 01"},
      {30, 1, -2, "01 FE FF FF FF"},
      {30, 2, -1, "01 FF FF"},
      {30, 4, -100, "9C FF"},
      {30, 5, 2.5, "01 00 00 20 40"},
      {30, 6, -1.5, "01 00 00 00 00 00 00 F8 BF"},
      {32, 3, 10, "01 0A 00 00 00 00 68 E5 CF 8B 01"},
      {40, 3, 2.5, "01 00 00 20 40"},
      {43, 2, -10, "00 F6 FF"},
      {13, 1, 1, "80"},
  };
  // For each case the bytes must match exactly, and the lookup must report a fixed-size form whose
  // size equals the bytes written; for example g30v1 with -2 gives the flag 01, then FE FF FF FF
  // as a little-endian 32-bit value.
  for (const Case& c : cases)
  {
    point q = p;
    q.value = c.value;
    std::vector<uint8_t> out;
    obj_encode(c.g, c.v, q, out);
    EXPECT_EQ(c.bytes, hex_text(out)) << "g" << c.g << "v" << c.v;
    obj_info info = obj_lookup(c.g, c.v);
    EXPECT_EQ(FORM_FIXED, info.form);
    EXPECT_EQ(out.size(), info.size) << "g" << c.g << "v" << c.v;
  }
  // g50v4 is built from time, interval and units rather than value: six zero time octets, 1000 as
  // E8 03 00 00, then units 02.
  point t;
  t.time = 0;
  t.interval = 1000;
  t.units = 2;
  std::vector<uint8_t> out;
  obj_encode(50, 4, t, out);
  EXPECT_EQ("00 00 00 00 00 00 E8 03 00 00 02", hex_text(out));
  // The bit-packed variations and a variation with no layout are told apart by form alone.
  EXPECT_EQ(FORM_BITS1, obj_lookup(1, 1).form);
  EXPECT_EQ(FORM_BITS2, obj_lookup(3, 1).form);
  EXPECT_EQ(FORM_NONE, obj_lookup(30, 7).form);
}

// options_apply returns an empty string on success and non-empty error text otherwise, so
// EXPECT_NE checks only that some error was reported.
TEST(SimOptions, SettingsAndErrors)
{
  sim_options o;
  EXPECT_EQ("", options_apply(o, {"address", "10"}));
  EXPECT_EQ(10, o.address);
  EXPECT_EQ("", options_apply(o, {"fault", "delay", "250"}));
  EXPECT_EQ(250u, o.delay_ms);
  // A comm-lost fault adds exactly one setting, and its flags byte is 0x04.
  EXPECT_EQ("", options_apply(o, {"fault", "comm-lost", "30", "2"}));
  ASSERT_EQ(1u, o.settings.size());
  EXPECT_EQ(0x04, o.settings[0].flags);
  EXPECT_EQ("", options_apply(o, {"variation", "30", "5"}));
  EXPECT_EQ(5, o.variation[30]);
  EXPECT_NE("", options_apply(o, {"address", "65535"}));  // reserved range
  // A missing argument, an unknown fault name and an unknown keyword must each be refused.
  EXPECT_NE("", options_apply(o, {"address"}));
  EXPECT_NE("", options_apply(o, {"fault", "melt"}));
  EXPECT_NE("", options_apply(o, {"bogus"}));
}
