// Replays the outstation frames of the reference captures through link,
// transport and object decoding and compares the points with the ones the
// reference master reported; rebuilds the master's requests and compares bytes.
#include "app/HeaderWriter.h"
#include "app/apdu.h"
#include "hex.h"
#include "link/frame.h"
#include "link/parser.h"
#include "opendnp3/master/HeaderTypes.h"
#include "parsing/MeasurementHandler.h"
#include "recorder.h"
#include "transport/transport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

using namespace opendnp3;

namespace {

std::string capture_path(const std::string& name)
{
  // CAPTURE_DIR has to be a string literal defined at build time, since it is joined to "/" by
  // literal concatenation.
  return std::string(CAPTURE_DIR "/") + name;
}

struct Frame
{
  bool from_outstation;
  std::vector<uint8_t> bytes;
};

// Frames per TCP connection (1-based), in file order.
std::map<int, std::vector<Frame>> load_hex(const std::string& name)
{
  std::ifstream in(capture_path(name));
  EXPECT_TRUE(in.good()) << capture_path(name);
  std::map<int, std::vector<Frame>> out;
  int conn = 0;
  for (std::string line; std::getline(in, line);)
  {
    // substr(17) skips "# TCP connection ", and stoi stops at the space before "opened"; frames
    // that come before any such line are stored under connection 0.
    if (line.rfind("# TCP connection ", 0) == 0 && line.find(" opened") != std::string::npos)
      conn = std::stoi(line.substr(17));
    if (line.empty() || line[0] == '#')
      continue;
    bool om = line.find(" O>M ") != std::string::npos;
    // The direction comes from the " O>M " marker; the hex starts two characters after the line's
    // first '>', which must belong to that arrow.
    out[conn].push_back({om, hex(line.substr(line.find('>') + 2))});
  }
  return out;
}

std::map<int, std::vector<std::string>> load_points(const std::string& name)
{
  std::ifstream in(capture_path(name));
  std::map<int, std::vector<std::string>> out;
  int conn = 0;
  for (std::string line; std::getline(in, line);)
  {
    if (line.rfind("## connection ", 0) == 0)
      out[conn = std::stoi(line.substr(14))];
    else if (line.rfind("type=", 0) == 0)
      out[conn].push_back(line);
  }
  return out;
}

// Receive path of a master with local address 1 and remote 10, fed chunk by chunk.
struct RxPath
{
  LinkParser link;
  TransportRx transport{2048};
  Recorder rec;
  std::vector<ParseError> errors;
  std::vector<ResponseHeader> headers;

  void feed(const uint8_t* p, size_t n)
  {
    link.feed(p, n, [this](const LinkFrame& f) {
      // An ASSERT inside the callback only leaves the lambda, so a wrong address stops that
      // frame's processing and not the test at once.
      ASSERT_EQ(1, f.dest);
      ASSERT_EQ(10, f.src);
      // Segments of an unfinished fragment stay buffered in transport; only a completed fragment
      // is parsed, and one error result is stored for each fragment.
      if (transport.process(f.data, f.len) != TransportResult::Complete)
        return;
      const auto& frag = transport.fragment();
      ResponseHeader rh;
      ASSERT_TRUE(response_header_parse(frag.data(), frag.size(), rh));
      headers.push_back(rh);
      ResponseInfo info(rh.function == FunctionCode::UNSOLICITED_RESPONSE, rh.control.fir, rh.control.fin);
      errors.push_back(measurements_deliver(rh.body, rh.body_len, info, &rec, nullptr));
    });
  }
};

std::vector<uint8_t> outstation_stream(const std::vector<Frame>& frames)
{
  // Master frames are dropped and the rest concatenated, as the master's receive side would see
  // them arrive.
  std::vector<uint8_t> s;
  for (const auto& f : frames)
    if (f.from_outstation)
      s.insert(s.end(), f.bytes.begin(), f.bytes.end());
  return s;
}

}

TEST(Captures, RangeReadsMatchReportedPoints)
{
  for (const char* base : {"dnp3_d1_range_reads", "dnp3_d2_changed_values"})
  {
    auto conns = load_hex(std::string(base) + ".hex");
    auto expected = load_points(std::string(base) + ".points.txt");
    ASSERT_FALSE(expected.empty()) << base;
    // Structured bindings need C++17, unlike the C++14 API test.
    for (const auto& [conn, points] : expected)
    {
      auto stream = outstation_stream(conns[conn]);
      // Whole stream, then in awkward 7-byte pieces: same result.
      for (size_t piece : {stream.size(), size_t(7)})
      {
        RxPath rx;
        for (size_t pos = 0; pos < stream.size(); pos += piece)
          rx.feed(stream.data() + pos, std::min(piece, stream.size() - pos));
        for (ParseError e : rx.errors)
          EXPECT_EQ(ParseError::None, e) << base << " connection " << conn;
        EXPECT_EQ(points, rx.rec.points()) << base << " connection " << conn;
      }
    }
  }
}

TEST(Captures, UnsolicitedAndMultiFragmentResponsesDecode)
{
  auto d3 = load_hex("dnp3_d3_unsolicited.hex");
  RxPath rx3;
  auto s3 = outstation_stream(d3[1]);
  rx3.feed(s3.data(), s3.size());
  for (ParseError e : rx3.errors)
    EXPECT_EQ(ParseError::None, e);
  std::vector<std::string> unsolicited;
  for (const auto& f : rx3.rec.snapshot())
    if (f.unsolicited)
      unsolicited.insert(unsolicited.end(), f.points.begin(), f.points.end());
  const std::vector<std::string> want = {
      "type=Analog index=0 value=2 flags=0x01 time=0 tsq=SYNCHRONIZED gv=g32v7(0x2007)",
      "type=Binary index=0 value=0 flags=0x01 time=0 tsq=INVALID gv=g2v1(0x0201)",
      "type=Counter index=0 value=2 flags=0x01 time=0 tsq=INVALID gv=g22v1(0x1601)",
      "type=DoubleBitBinary index=0 value=DETERMINED_OFF flags=0x41 time=0 tsq=INVALID gv=g4v1(0x0401)",
  };
  EXPECT_EQ(want, unsolicited);

  auto d4 = load_hex("dnp3_d4_multi_fragment.hex");
  RxPath rx4;
  auto s4 = outstation_stream(d4[1]);
  rx4.feed(s4.data(), s4.size());
  for (ParseError e : rx4.errors)
    EXPECT_EQ(ParseError::None, e);
  // The integrity poll answer: FIR+CON, CON, FIN+CON with consecutive SEQ.
  std::vector<uint8_t> ctl;
  for (const auto& h : rx4.headers)
    if (h.function == FunctionCode::RESPONSE && h.control.con)
      ctl.push_back(static_cast<uint8_t>((h.control.fir << 7) | (h.control.fin << 6) | h.control.seq));
  ASSERT_EQ(3u, ctl.size());
  EXPECT_EQ(0x81, ctl[0]);
  EXPECT_EQ(0x02, ctl[1]);
  EXPECT_EQ(0x43, ctl[2]);
  size_t events = 0;
  for (const auto& f : rx4.rec.snapshot())
    for (const auto& h : f.headers)
      events += h.isEventVariation || h.gv == GroupVariation::Group111Var0;
  EXPECT_EQ(475u, events);  // one event per header in this capture
}

TEST(Captures, RequestsMatchRecordedBytes)
{
  struct Req
  {
    const char* capture;
    int conn;
    // Counted from zero, as sent[r.nth] shows.
    size_t nth;  // n-th master frame of that connection
    FunctionCode func;
    std::vector<Header> headers;
    const char* objects;
  };
  // One class header for each listed class, in the given order.
  auto classes = [](std::initializer_list<PointClass> l) {
    std::vector<Header> h;
    for (auto pc : l)
      h.push_back(Header::From(pc));
    return h;
  };
  const Req reqs[] = {
      {"dnp3_d1_range_reads.hex", 1, 1, FunctionCode::WRITE, {}, "50 01 00 07 07 00"},
      {"dnp3_d1_range_reads.hex", 1, 2, FunctionCode::READ, {Header::Range8(1, 0, 0, 9)}, ""},
      {"dnp3_d1_range_reads.hex", 2, 1, FunctionCode::READ, {Header::Range8(3, 0, 0, 9)}, ""},
      {"dnp3_d1_range_reads.hex", 6, 1, FunctionCode::READ, {Header::Range8(30, 0, 0, 9)}, ""},
      {"dnp3_d1_range_reads.hex", 8, 1, FunctionCode::READ, {Header::Range8(110, 0, 0, 9)}, ""},
      {"dnp3_d3_unsolicited.hex", 1, 0, FunctionCode::DISABLE_UNSOLICITED,
       classes({PointClass::Class1, PointClass::Class2, PointClass::Class3}), ""},
      {"dnp3_d3_unsolicited.hex", 1, 2, FunctionCode::READ,
       classes({PointClass::Class1, PointClass::Class2, PointClass::Class3, PointClass::Class0}), ""},
      {"dnp3_d3_unsolicited.hex", 1, 3, FunctionCode::ENABLE_UNSOLICITED,
       classes({PointClass::Class1, PointClass::Class2, PointClass::Class3}), ""},
  };
  for (const Req& r : reqs)
  {
    auto conns = load_hex(r.capture);
    std::vector<std::vector<uint8_t>> sent;
    for (const auto& f : conns[r.conn])
      if (!f.from_outstation)
        sent.push_back(f.bytes);
    ASSERT_LT(r.nth, sent.size());
    const auto& want = sent[r.nth];
    // Sequence numbers are the only fields taken from the recording.
    uint8_t tseq = want[10] & 0x3F, aseq = want[11] & 0x0F;
    std::vector<uint8_t> apdu = {app_control_byte(true, true, false, false, aseq), static_cast<uint8_t>(r.func)};
    HeaderWriter w(apdu, 2048);
    for (const auto& h : r.headers)
      ASSERT_TRUE(h.WriteTo(w));
    auto obj = hex(r.objects);
    apdu.insert(apdu.end(), obj.begin(), obj.end());
    // The transport header goes in front only after the headers and objects are written, so the
    // writer appends to a buffer that begins with the application control.
    apdu.insert(apdu.begin(), static_cast<uint8_t>(0xC0 | tseq));
    uint8_t out[LINK_MAX_FRAME];
    // Destination 10 and source 1, the reverse of what the receive path expects, since these
    // frames go from master to outstation.
    size_t n = link_frame_build(out, 0xC4, 10, 1, apdu.data(), apdu.size());
    // Comparing as hex strings prints readable bytes when they differ.
    EXPECT_EQ(to_hex(want), to_hex(out, n)) << r.capture << " connection " << r.conn << " frame " << r.nth;
  }
}
