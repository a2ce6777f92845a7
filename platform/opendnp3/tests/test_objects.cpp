// Response object decoding: one hand-worked vector per supported variation,
// then malformed responses that must be dropped whole.
#include "hex.h"
#include "parsing/MeasurementHandler.h"
#include "recorder.h"

#include <gtest/gtest.h>

using namespace opendnp3;

namespace {

// One hand-built response body and the exact points the recorder must produce from it, in order.
struct Case
{
  // Label streamed into each failure message so a failing vector can be told apart from the
  // others.
  const char* name;
  // Space-separated hex given to hex(); it starts directly at the first object header, because the
  // response flags are passed separately through ResponseInfo.
  const char* body;
  // Points as Recorder::points() renders them. An empty list means the body must cause no Process
  // call, and so no Begin/End pair either.
  std::vector<std::string> points;
};

// Decodes one body as a single response fragment and returns the rendered points. The optional
// out-parameters report the ParseError and the number of fragments the recorder saw; callers that
// pass nullptr compare only the points.
std::vector<std::string> decode(const std::string& body, ParseError* err = nullptr, size_t* fragments = nullptr)
{
  auto bytes = hex(body);
  Recorder rec;
  // ResponseInfo takes (unsolicited, FIR, FIN), as the header-info test reads back, so
  // false/true/true makes every vector a solicited single-fragment response.
  ParseError e = measurements_deliver(bytes.data(), bytes.size(), ResponseInfo(false, true, true), &rec, nullptr);
  // The error is copied out even when it is None, so the caller's uninitialized variable is always
  // written.
  if (err)
    *err = e;
  // Each snapshot entry is one Begin/End pair the handler received, so this counts fragments
  // rather than points.
  if (fragments)
    *fragments = rec.snapshot().size();
  // Points from every fragment the recorder holds, in delivery order.
  return rec.points();
}

// 1 700 000 000 000 ms = 00 68 E5 CF 8B 01
const Case cases[] = {
    {"g1v1 packed, count 10", "01 01 00 00 09 05 02",
     {"type=Binary index=0 value=1 flags=0x81 time=0 tsq=INVALID gv=g1v1(0x0101)",
      "type=Binary index=1 value=0 flags=0x01 time=0 tsq=INVALID gv=g1v1(0x0101)",
      "type=Binary index=2 value=1 flags=0x81 time=0 tsq=INVALID gv=g1v1(0x0101)",
      "type=Binary index=3 value=0 flags=0x01 time=0 tsq=INVALID gv=g1v1(0x0101)",
      "type=Binary index=4 value=0 flags=0x01 time=0 tsq=INVALID gv=g1v1(0x0101)",
      "type=Binary index=5 value=0 flags=0x01 time=0 tsq=INVALID gv=g1v1(0x0101)",
      "type=Binary index=6 value=0 flags=0x01 time=0 tsq=INVALID gv=g1v1(0x0101)",
      "type=Binary index=7 value=0 flags=0x01 time=0 tsq=INVALID gv=g1v1(0x0101)",
      "type=Binary index=8 value=0 flags=0x01 time=0 tsq=INVALID gv=g1v1(0x0101)",
      "type=Binary index=9 value=1 flags=0x81 time=0 tsq=INVALID gv=g1v1(0x0101)"}},
    {"g1v2 with flags", "01 02 00 03 04 81 02",
     {"type=Binary index=3 value=1 flags=0x81 time=0 tsq=INVALID gv=g1v2(0x0102)",
      "type=Binary index=4 value=0 flags=0x02 time=0 tsq=INVALID gv=g1v2(0x0102)"}},
    {"g2v1 event", "02 01 28 01 00 0C 01 01", {"type=Binary index=268 value=0 flags=0x01 time=0 tsq=INVALID gv=g2v1(0x0201)"}},
    {"g2v2 absolute time", "02 02 28 01 00 05 00 81 00 68 E5 CF 8B 01",
     {"type=Binary index=5 value=1 flags=0x81 time=1700000000000 tsq=SYNCHRONIZED gv=g2v2(0x0202)"}},
    {"g51v1 then g2v3", "33 01 07 01 00 68 E5 CF 8B 01 02 03 17 01 05 81 E8 03",
     {"type=Binary index=5 value=1 flags=0x81 time=1700000001000 tsq=SYNCHRONIZED gv=g2v3(0x0203)"}},
    {"g2v3 without CTO is dropped, rest kept", "02 03 17 01 05 81 E8 03 01 02 00 00 00 81",
     {"type=Binary index=0 value=1 flags=0x81 time=0 tsq=INVALID gv=g1v2(0x0102)"}},
    {"g3v1 packed, count 5", "03 01 00 00 04 E4 02",
     {"type=DoubleBitBinary index=0 value=INTERMEDIATE flags=0x01 time=0 tsq=INVALID gv=g3v1(0x0301)",
      "type=DoubleBitBinary index=1 value=DETERMINED_OFF flags=0x41 time=0 tsq=INVALID gv=g3v1(0x0301)",
      "type=DoubleBitBinary index=2 value=DETERMINED_ON flags=0x81 time=0 tsq=INVALID gv=g3v1(0x0301)",
      "type=DoubleBitBinary index=3 value=INDETERMINATE flags=0xC1 time=0 tsq=INVALID gv=g3v1(0x0301)",
      "type=DoubleBitBinary index=4 value=DETERMINED_ON flags=0x81 time=0 tsq=INVALID gv=g3v1(0x0301)"}},
    {"g3v2 with flags", "03 02 00 01 01 41", {"type=DoubleBitBinary index=1 value=DETERMINED_OFF flags=0x41 time=0 tsq=INVALID gv=g3v2(0x0302)"}},
    {"g4v2 absolute time", "04 02 17 01 07 81 E8 03 00 00 00 00",
     {"type=DoubleBitBinary index=7 value=DETERMINED_ON flags=0x81 time=1000 tsq=SYNCHRONIZED gv=g4v2(0x0402)"}},
    {"g51v2 unsynchronized then g4v3", "33 02 07 01 10 27 00 00 00 00 04 03 17 01 02 41 05 00",
     {"type=DoubleBitBinary index=2 value=DETERMINED_OFF flags=0x41 time=10005 tsq=UNSYNCHRONIZED gv=g4v3(0x0403)"}},
    {"g10v1 packed", "0A 01 00 00 02 06",
     {"type=BinaryOutputStatus index=0 value=0 flags=0x01 time=0 tsq=INVALID gv=g10v1(0x0A01)",
      "type=BinaryOutputStatus index=1 value=1 flags=0x81 time=0 tsq=INVALID gv=g10v1(0x0A01)",
      "type=BinaryOutputStatus index=2 value=1 flags=0x81 time=0 tsq=INVALID gv=g10v1(0x0A01)"}},
    {"g10v2 with flags", "0A 02 00 04 04 82", {"type=BinaryOutputStatus index=4 value=1 flags=0x82 time=0 tsq=INVALID gv=g10v2(0x0A02)"}},
    {"g11v1 event", "0B 01 17 01 03 01", {"type=BinaryOutputStatus index=3 value=0 flags=0x01 time=0 tsq=INVALID gv=g11v1(0x0B01)"}},
    {"g11v2 event with time", "0B 02 17 01 03 81 10 27 00 00 00 00",
     {"type=BinaryOutputStatus index=3 value=1 flags=0x81 time=10000 tsq=SYNCHRONIZED gv=g11v2(0x0B02)"}},
    {"g13v1 command event", "0D 01 17 01 01 84",
     {"type=BinaryCommandEvent index=1 value=1 status=NOT_SUPPORTED time=0 tsq=INVALID gv=g13v1(0x0D01)"}},
    {"g13v2 command event with time", "0D 02 17 01 01 01 E8 03 00 00 00 00",
     {"type=BinaryCommandEvent index=1 value=0 status=TIMEOUT time=1000 tsq=SYNCHRONIZED gv=g13v2(0x0D02)"}},
    {"g20v1 counter max", "14 01 00 00 00 01 FF FF FF FF", {"type=Counter index=0 value=4294967295 flags=0x01 time=0 tsq=INVALID gv=g20v1(0x1401)"}},
    {"g20v2 counter 16", "14 02 00 02 02 21 34 12", {"type=Counter index=2 value=4660 flags=0x21 time=0 tsq=INVALID gv=g20v2(0x1402)"}},
    {"g20v5 counter 32 no flag", "14 05 00 01 01 78 56 34 12", {"type=Counter index=1 value=305419896 flags=0x01 time=0 tsq=INVALID gv=g20v5(0x1405)"}},
    {"g20v6 counter 16 no flag", "14 06 00 01 01 34 12", {"type=Counter index=1 value=4660 flags=0x01 time=0 tsq=INVALID gv=g20v6(0x1406)"}},
    {"g21v1 frozen", "15 01 00 00 00 01 0A 00 00 00", {"type=FrozenCounter index=0 value=10 flags=0x01 time=0 tsq=INVALID gv=g21v1(0x1501)"}},
    {"g21v2 frozen 16", "15 02 00 00 00 01 0B 00", {"type=FrozenCounter index=0 value=11 flags=0x01 time=0 tsq=INVALID gv=g21v2(0x1502)"}},
    {"g21v5 frozen with time", "15 05 00 00 00 01 0A 00 00 00 E8 03 00 00 00 00",
     {"type=FrozenCounter index=0 value=10 flags=0x01 time=1000 tsq=SYNCHRONIZED gv=g21v5(0x1505)"}},
    {"g21v6 frozen 16 with time", "15 06 00 00 00 01 0A 00 E8 03 00 00 00 00",
     {"type=FrozenCounter index=0 value=10 flags=0x01 time=1000 tsq=SYNCHRONIZED gv=g21v6(0x1506)"}},
    {"g21v9 frozen no flag", "15 09 00 00 00 0C 00 00 00", {"type=FrozenCounter index=0 value=12 flags=0x01 time=0 tsq=INVALID gv=g21v9(0x1509)"}},
    {"g21v10 frozen 16 no flag", "15 0A 00 00 00 0D 00", {"type=FrozenCounter index=0 value=13 flags=0x01 time=0 tsq=INVALID gv=g21v10(0x150A)"}},
    {"g22v1 counter event", "16 01 28 01 00 00 00 01 02 00 00 00", {"type=Counter index=0 value=2 flags=0x01 time=0 tsq=INVALID gv=g22v1(0x1601)"}},
    {"g22v2 counter event 16", "16 02 17 01 09 01 05 00", {"type=Counter index=9 value=5 flags=0x01 time=0 tsq=INVALID gv=g22v2(0x1602)"}},
    {"g22v5 counter event with time", "16 05 17 01 09 01 05 00 00 00 64 00 00 00 00 00",
     {"type=Counter index=9 value=5 flags=0x01 time=100 tsq=SYNCHRONIZED gv=g22v5(0x1605)"}},
    {"g23v6 frozen event 16 with time", "17 06 28 01 00 04 00 01 07 00 D0 07 00 00 00 00",
     {"type=FrozenCounter index=4 value=7 flags=0x01 time=2000 tsq=SYNCHRONIZED gv=g23v6(0x1706)"}},
    {"g30v1 negative, 16-bit range", "1E 01 01 00 01 00 01 01 FE FF FF FF",
     {"type=Analog index=256 value=-2 flags=0x01 time=0 tsq=INVALID gv=g30v1(0x1E01)"}},
    {"g30v2 negative", "1E 02 00 03 04 01 FF FF 21 34 12",
     {"type=Analog index=3 value=-1 flags=0x01 time=0 tsq=INVALID gv=g30v2(0x1E02)",
      "type=Analog index=4 value=4660 flags=0x21 time=0 tsq=INVALID gv=g30v2(0x1E02)"}},
    {"g30v3 no flag", "1E 03 00 07 07 00 00 00 80", {"type=Analog index=7 value=-2.14748e+09 flags=0x01 time=0 tsq=INVALID gv=g30v3(0x1E03)"}},
    {"g30v4 no flag", "1E 04 00 07 07 9C FF", {"type=Analog index=7 value=-100 flags=0x01 time=0 tsq=INVALID gv=g30v4(0x1E04)"}},
    {"g30v5 float NaN", "1E 05 00 00 00 01 00 00 C0 7F", {"type=Analog index=0 value=nan flags=0x01 time=0 tsq=INVALID gv=g30v5(0x1E05)"}},
    {"g30v6 double", "1E 06 00 00 00 01 00 00 00 00 00 00 F8 BF", {"type=Analog index=0 value=-1.5 flags=0x01 time=0 tsq=INVALID gv=g30v6(0x1E06)"}},
    {"g32v1 event", "20 01 28 01 00 01 00 01 0A 00 00 00", {"type=Analog index=1 value=10 flags=0x01 time=0 tsq=INVALID gv=g32v1(0x2001)"}},
    {"g32v3 event with time", "20 03 28 01 00 01 00 01 0A 00 00 00 E8 03 00 00 00 00",
     {"type=Analog index=1 value=10 flags=0x01 time=1000 tsq=SYNCHRONIZED gv=g32v3(0x2003)"}},
    {"g32v4 event 16 with time", "20 04 28 01 00 01 00 01 38 FF E8 03 00 00 00 00",
     {"type=Analog index=1 value=-200 flags=0x01 time=1000 tsq=SYNCHRONIZED gv=g32v4(0x2004)"}},
    {"g32v7 float with time", "20 07 28 01 00 00 00 01 00 00 00 40 00 00 00 00 00 00",
     {"type=Analog index=0 value=2 flags=0x01 time=0 tsq=SYNCHRONIZED gv=g32v7(0x2007)"}},
    {"g32v8 double with time", "20 08 17 01 02 01 00 00 00 00 00 00 F8 3F 64 00 00 00 00 00",
     {"type=Analog index=2 value=1.5 flags=0x01 time=100 tsq=SYNCHRONIZED gv=g32v8(0x2008)"}},
    {"g40v1 output status", "28 01 00 00 00 01 FF FF FF FF", {"type=AnalogOutputStatus index=0 value=-1 flags=0x01 time=0 tsq=INVALID gv=g40v1(0x2801)"}},
    {"g40v2 output status 16", "28 02 00 00 00 01 05 00", {"type=AnalogOutputStatus index=0 value=5 flags=0x01 time=0 tsq=INVALID gv=g40v2(0x2802)"}},
    {"g40v3 output status float", "28 03 00 00 00 01 00 00 20 40", {"type=AnalogOutputStatus index=0 value=2.5 flags=0x01 time=0 tsq=INVALID gv=g40v3(0x2803)"}},
    {"g40v4 output status double", "28 04 00 00 00 01 00 00 00 00 00 00 04 40", {"type=AnalogOutputStatus index=0 value=2.5 flags=0x01 time=0 tsq=INVALID gv=g40v4(0x2804)"}},
    {"g42v1 output event", "2A 01 28 01 00 06 00 01 0A 00 00 00", {"type=AnalogOutputStatus index=6 value=10 flags=0x01 time=0 tsq=INVALID gv=g42v1(0x2A01)"}},
    {"g42v4 output event 16 with time", "2A 04 17 01 06 01 0A 00 E8 03 00 00 00 00",
     {"type=AnalogOutputStatus index=6 value=10 flags=0x01 time=1000 tsq=SYNCHRONIZED gv=g42v4(0x2A04)"}},
    {"g43v2 command event 16", "2B 02 17 01 00 00 F6 FF",
     {"type=AnalogCommandEvent index=0 value=-10 status=SUCCESS time=0 tsq=INVALID gv=g43v2(0x2B02)"}},
    {"g43v7 command event float with time", "2B 07 28 01 00 02 00 01 00 00 80 3F E8 03 00 00 00 00",
     {"type=AnalogCommandEvent index=2 value=1 status=TIMEOUT time=1000 tsq=SYNCHRONIZED gv=g43v7(0x2B07)"}},
    {"g50v1 time", "32 01 07 01 00 68 E5 CF 8B 01", {"type=DNPTime value=1700000000000 gv=g50v1(0x3201)"}},
    {"g50v4 time and interval", "32 04 00 00 00 00 68 E5 CF 8B 01 0A 00 00 00 02",
     {"type=TimeAndInterval index=0 value=interval=10,units=2 flags=- time=1700000000000 tsq=SYNCHRONIZED gv=g50v4(0x3204)"}},
    {"g110v5 octet string", "6E 05 00 02 02 68 65 6C 6C 6F",
     {"type=OctetString index=2 value=68656c6c6f flags=- time=- tsq=- gv=g110v0(0x6E00)"}},
    {"g111v1 octet string event", "6F 01 28 01 00 03 00 41", {"type=OctetString index=3 value=41 flags=- time=- tsq=- gv=g111v0(0x6F00)"}},
    {"ignored objects only", "34 02 07 01 F4 01 50 01 00 07 07 00 0C 01 17 01 00 03 01 64 00 00 00 64 00 00 00 00", {}},
};

}

// Each vector gets a fresh Recorder, so no state carries from one case to the next. The table
// includes a g51 time object followed by a relative-time event, a relative-time event with no g51
// before it that is skipped while later headers still decode, and a body of only ignored objects
// that must give no error and no points.
TEST(Objects, DecodesEveryVariation)
{
  for (const Case& c : cases)
  {
    // decode writes both outputs on every call, so neither needs an initial value.
    ParseError err;
    size_t fragments;
    // The whole vectors are compared, so the order, the count and every field of each rendered
    // point must match.
    EXPECT_EQ(c.points, decode(c.body, &err, &fragments)) << c.name;
    // Even the vector whose g2v3 header is skipped must return None, so skipping one header does
    // not count as a parse error.
    EXPECT_EQ(ParseError::None, err) << c.name;
    // Begin/End only around at least one Process call.
    EXPECT_EQ(c.points.empty() ? 0u : 1u, fragments) << c.name;
  }
}

// The g2v3 timestamp is relative to the g51v1 object before it. This checks the header metadata
// reported for such an event, not its points.
TEST(Objects, HeaderInfoOfRelativeTimeEvent)
{
  auto bytes = hex("33 01 07 01 00 68 E5 CF 8B 01 02 03 17 01 05 81 E8 03");
  Recorder rec;
  // The unsolicited flag is set here, unlike in decode, so all three ResponseInfo flags can be
  // checked on the recorded fragment.
  measurements_deliver(bytes.data(), bytes.size(), ResponseInfo(true, true, true), &rec, nullptr);
  auto frags = rec.snapshot();
  // The two object headers still make only one fragment.
  ASSERT_EQ(1u, frags.size());
  EXPECT_TRUE(frags[0].unsolicited && frags[0].fir && frags[0].fin);
  // The g51v1 header gets no HeaderInfo entry of its own; only the event header is reported.
  ASSERT_EQ(1u, frags[0].headers.size());
  const HeaderInfo& h = frags[0].headers[0];
  EXPECT_EQ(GroupVariation::Group2Var3, h.gv);
  EXPECT_EQ(QualifierCode::UINT8_CNT_UINT8_INDEX, h.qualifier);
  // SYNCHRONIZED follows from the g51v1 time object; the g51v2 vector in the table shows the
  // UNSYNCHRONIZED case.
  EXPECT_EQ(TimestampQuality::SYNCHRONIZED, h.tsquality);
  // The index is 1, not 0, because the count includes the g51v1 header that comes before the event
  // in the body.
  EXPECT_EQ(1u, h.headerIndex);
  EXPECT_TRUE(h.isEventVariation);
  // g2v3 carries a flags byte (0x81 here), so the flags are reported as valid.
  EXPECT_TRUE(h.flagsValid);
}

// Each bad tail follows a well-formed header, so empty points show that the whole response is
// discarded, not just the faulty header.
TEST(Objects, MalformedResponsesAreDroppedWhole)
{
  struct Bad
  {
    const char* name;
    // Bytes appended after the valid leading header; each tail holds one defect.
    const char* tail;
    // The error measurements_deliver must return for this tail.
    ParseError err;
  };
  // Covers an unknown group, variation 0, a qualifier that is unknown or not allowed for the
  // object kind, a start index above the stop index in 8- and 16-bit ranges, truncation at each
  // level (header, range, prefix, object data, packed bits) and a zero count.
  const Bad bad[] = {
      {"unknown group", "78 01 07 01 00", ParseError::UnknownObject},
      {"variation 0", "1E 00 00 00 00", ParseError::UnknownObject},
      {"free-format qualifier", "6F 01 5B 01 00 00", ParseError::UnknownQualifier},
      {"static object with index prefix", "1E 01 28 01 00 00 00 01 00 00 00 00", ParseError::InvalidQualifier},
      {"event object with range", "20 01 01 00 00 00 00 01 00 00 00 00", ParseError::InvalidQualifier},
      {"octet string with count", "6E 03 07 01 41 42 43", ParseError::InvalidQualifier},
      {"start after stop", "1E 01 00 05 04", ParseError::BadRange},
      {"16-bit start after stop", "1E 01 01 05 00 04 00", ParseError::BadRange},
      {"truncated objects", "1E 01 00 00 01 01 00 00 00 00 01", ParseError::NotEnoughData},
      {"truncated packed bits", "01 01 00 00 09 FF", ParseError::NotEnoughData},
      {"truncated header", "1E 01", ParseError::NotEnoughData},
      {"truncated range", "1E 01 01 00 00 09", ParseError::NotEnoughData},
      {"count of zero", "02 01 28 00 00", ParseError::ZeroCount},
      {"truncated prefix", "02 01 28 02 00 01 00 01 02", ParseError::NotEnoughData},
  };
  for (const Bad& b : bad)
  {
    ParseError err;
    size_t fragments;
    // The leading bytes are the g1v2 form used in the table. On its own it would decode to one
    // Binary at index 0 with flags 0x81, as the vector with the skipped g2v3 header shows.
    auto points = decode(std::string("01 02 00 00 00 81 ") + b.tail, &err, &fragments);
    EXPECT_EQ(b.err, err) << b.name;
    EXPECT_TRUE(points.empty()) << b.name;
    // Zero fragments means Begin/End was never issued, so not even the valid first header reached
    // the handler.
    EXPECT_EQ(0u, fragments) << b.name;
  }
}
