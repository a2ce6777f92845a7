// Link layer: CRC-16/DNP, frame building and the frame parser, against frames
// worked out by hand from the standard.
#include "hex.h"
#include "link/crc.h"
#include "link/frame.h"
#include "link/parser.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace opendnp3;

TEST(Crc, KnownValues)
{
  const char* check = "123456789";
  // "123456789" is the standard check input. A zero-length call must accept nullptr and return
  // 0xFFFF.
  EXPECT_EQ(0xEA82, crc_dnp(reinterpret_cast<const uint8_t*>(check), 9));
  EXPECT_EQ(0xFFFF, crc_dnp(nullptr, 0));
  auto hdr = hex("05 64 05 C0 01 00 00 04");
  EXPECT_EQ(0x21E9, crc_dnp(hdr.data(), hdr.size()));
}

// user and frame are hex text. user is empty for link-only frames, and frame is the full wire
// image including every CRC.
struct WorkedFrame
{
  const char* name;
  uint8_t control;
  uint16_t dest, src;
  const char* user;
  const char* frame;
};

// Master address 1, outstation 1024.
const WorkedFrame worked[] = {
    {"request link status", 0xC9, 1024, 1, "", "05 64 05 C9 00 04 01 00 98 81"},
    {"link status reply", 0x0B, 1, 1024, "", "05 64 05 0B 01 00 00 04 64 40"},
    {"master ack", 0x80, 1024, 1, "", "05 64 05 80 00 04 01 00 6D C7"},
    {"read g30 0..9", 0xC4, 1024, 1, "C0 C0 01 1E 00 01 00 00 09 00",
     "05 64 0F C4 00 04 01 00 A4 C7 C0 C0 01 1E 00 01 00 00 09 00 21 27"},
    {"response g30v1", 0x44, 1, 1024, "C0 C0 81 00 00 1E 01 00 00 01 01 64 00 00 00 01 FF FF FF FF",
     "05 64 19 44 01 00 00 04 F6 63 C0 C0 81 00 00 1E 01 00 00 01 01 64 00 00 00 01 EB 29 FF FF FF FF 8F 7A"},
    {"unsolicited cto g2v3", 0x44, 1, 1024, "C1 F2 82 00 00 33 01 07 01 00 68 E5 CF 8B 01 02 03 17 01 05 81 E8 03",
     "05 64 1C 44 01 00 00 04 7F 9B C1 F2 82 00 00 33 01 07 01 00 68 E5 CF 8B 01 02 05 DF 03 17 01 05 81 E8 03 27 BF"},
    {"unsolicited confirm", 0xC4, 1024, 1, "C1 D3 00", "05 64 08 C4 00 04 01 00 9A 19 C1 D3 00 08 E0"},
};

TEST(LinkFrame, BuildsWorkedFrames)
{
  for (const auto& w : worked)
  {
    auto user = hex(w.user);
    uint8_t out[LINK_MAX_FRAME];
    // The returned length must also equal link_frame_size for the same user length, checked next.
    size_t n = link_frame_build(out, w.control, w.dest, w.src, user.data(), user.size());
    EXPECT_EQ(w.frame, to_hex(out, n)) << w.name;
    EXPECT_EQ(link_frame_size(user.size()), n) << w.name;
  }
}

struct Collected
{
  std::vector<LinkFrame> frames;
  std::vector<std::vector<uint8_t>> data;
  // Each callback copies the frame and its bytes, so the comparisons after feed returns do not
  // read through f.data.
  LinkParser::FrameFn fn()
  {
    // Captures this, so the Collected must outlive every feed call that uses the returned
    // function.
    return [this](const LinkFrame& f) {
      frames.push_back(f);
      data.emplace_back(f.data, f.data + f.len);
    };
  }
};

TEST(LinkParser, ParsesWorkedFramesWholeAndSplitAtEveryOffset)
{
  std::vector<uint8_t> stream;
  for (const auto& w : worked)
  {
    auto f = hex(w.frame);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  // Cut runs from 0 to the full size inclusive, so both an empty first chunk and an empty second
  // chunk are fed, and every header, block and CRC boundary is split once.
  for (size_t cut = 0; cut <= stream.size(); ++cut)
  {
    // A fresh parser per cut keeps partial-frame state from one split out of the next.
    LinkParser p;
    Collected c;
    p.feed(stream.data(), cut, c.fn());
    p.feed(stream.data() + cut, stream.size() - cut, c.fn());
    ASSERT_EQ(std::size(worked), c.frames.size()) << "cut at " << cut;
    for (size_t i = 0; i < c.frames.size(); ++i)
    {
      EXPECT_EQ(worked[i].control, c.frames[i].control);
      EXPECT_EQ(worked[i].dest, c.frames[i].dest);
      EXPECT_EQ(worked[i].src, c.frames[i].src);
      EXPECT_EQ(to_hex(hex(worked[i].user)), to_hex(c.data[i]));
    }
  }
}

TEST(LinkParser, BlockBoundaries)
{
  // Lengths sit on both sides of each 16-byte block edge, up to 250.
  for (size_t len : {1u, 15u, 16u, 17u, 32u, 33u, 249u, 250u})
  {
    std::vector<uint8_t> user(len);
    for (size_t i = 0; i < len; ++i)
      user[i] = static_cast<uint8_t>(i * 7 + 3);
    uint8_t out[LINK_MAX_FRAME];
    size_t n = link_frame_build(out, 0x44, 1, 1024, user.data(), len);
    // 10 header bytes with their CRC, the user bytes, and 2 CRC bytes per block of up to 16. For
    // len 17: 10 + 17 + 2*2 = 31.
    ASSERT_EQ(10 + len + 2 * ((len + 15) / 16), n);
    LinkParser p;
    Collected c;
    p.feed(out, n, c.fn());
    ASSERT_EQ(1u, c.frames.size()) << len;
    EXPECT_EQ(user, c.data[0]);
  }
}

TEST(LinkParser, DropsInvalidFramesAndResynchronises)
{
  const auto good = hex("05 64 05 0B 01 00 00 04 64 40");
  struct Case
  {
    const char* name;
    std::vector<uint8_t> bad;
    // Member pointer, dereferenced with .* below, so each case names the counter it expects to
    // rise.
    size_t LinkParserStats::*counter;  // the one counter the bad frame moves
  };
  auto frame = [](uint8_t ctrl, const std::vector<uint8_t>& user, uint8_t len_override = 0) {
    uint8_t out[LINK_MAX_FRAME];
    size_t n = link_frame_build(out, ctrl, 1, 1024, user.data(), user.size());
    std::vector<uint8_t> v(out, out + n);
    if (len_override)
    {
      v[2] = len_override;
      // Recomputing the header CRC over the first 8 bytes makes the frame fail only on the length
      // field, not on header_crc.
      crc_dnp_append(v.data(), 8);
    }
    return v;
  };
  std::vector<uint8_t> data17(17, 0xAA);
  auto bad_block2 = frame(0x44, data17);
  // The second block starts after the 10 header bytes plus the first block of 16 data bytes and 2
  // CRC bytes, at offset 28.
  bad_block2[10 + 18] ^= 0x01;  // first byte of the second block
  auto bad_header = good;
  // Flips every bit of the last header CRC byte.
  bad_header[9] ^= 0xFF;
  const Case cases[] = {
      {"garbage", hex("00 FF 05 05 64 12 64 05"), &LinkParserStats::discarded_bytes},
      {"bad header crc", bad_header, &LinkParserStats::header_crc},
      {"bad crc in second block", bad_block2, &LinkParserStats::body_crc},
      {"length below 5", frame(0x0B, {}, 4), &LinkParserStats::bad_length},
      {"confirmed data without data", frame(0x53, {}), &LinkParserStats::bad_length},
      {"unconfirmed data without data", frame(0x44, {}), &LinkParserStats::bad_length},
      {"link status with data", frame(0x0B, {1, 2}), &LinkParserStats::bad_length},
      {"unknown primary function 1", frame(0x41, {}), &LinkParserStats::bad_function},
      {"unknown secondary function 14", frame(0x0E, {}), &LinkParserStats::bad_function},
      {"secondary frame with FCB", frame(0x2B, {}), &LinkParserStats::bad_fcb},
      {"confirmed data without FCV", frame(0x43, {1}), &LinkParserStats::bad_fcv},
      {"unconfirmed data with FCV", frame(0x54, {1}), &LinkParserStats::bad_fcv},
  };
  for (const Case& c : cases)
  {
    // The valid frame is appended after each bad one, so exactly one delivery proves the parser
    // resynchronised.
    std::vector<uint8_t> stream = c.bad;
    stream.insert(stream.end(), good.begin(), good.end());
    LinkParser p;
    Collected col;
    p.feed(stream.data(), stream.size(), col.fn());
    ASSERT_EQ(1u, col.frames.size()) << c.name;
    EXPECT_EQ(0x0B, col.frames[0].control) << c.name;
    EXPECT_GE(p.stats().*c.counter, 1u) << c.name;
    const LinkParserStats& st = p.stats();
    size_t errors = st.header_crc + st.body_crc + st.bad_length + st.bad_function + st.bad_fcb + st.bad_fcv;
    // The garbage case is held only to discarded_bytes; every other case must move exactly one
    // error counter.
    if (c.counter != &LinkParserStats::discarded_bytes)
    {
      EXPECT_EQ(1u, errors) << c.name;
    }
    EXPECT_EQ(1u, st.frames) << c.name;
  }
}
