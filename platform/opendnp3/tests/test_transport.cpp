// Transport function: reassembly rules and segmentation.
#include "hex.h"
#include "transport/transport.h"

#include <gtest/gtest.h>

using namespace opendnp3;

namespace {

// Feeds the segments in order to one receiver and collects each process() result, so state such as
// the expected sequence number carries from one segment to the next.
std::vector<TransportResult> feed(TransportRx& rx, const std::vector<std::vector<uint8_t>>& segs)
{
  std::vector<TransportResult> r;
  for (const auto& s : segs)
    r.push_back(rx.process(s.data(), s.size()));
  return r;
}

using R = TransportResult;

}

TEST(TransportRx, SequenceRules)
{
  struct Case
  {
    const char* name;
    std::vector<std::vector<uint8_t>> segs;
    std::vector<R> results;
    std::string fragment;  // after the last Complete
    std::vector<uint64_t> counts;  // empty, overflow, discarded, ignored
  };
  // Header byte: 0x80 is FIN, 0x40 is FIR, the low six bits are the sequence. For example, 0x7F is
  // FIR with sequence 63 and 0x80 is FIN with sequence 0, which tests the wrap. A new FIR in
  // mid-fragment counts as discarded, while a gap or a segment with no open fragment counts as
  // ignored.
  const Case cases[] = {
      {"single", {hex("C5 01 02")}, {R::Complete}, "01 02", {0, 0, 0, 0}},
      {"three in order", {hex("45 01"), hex("06 02"), hex("87 03")}, {R::Incomplete, R::Incomplete, R::Complete},
       "01 02 03", {0, 0, 0, 0}},
      {"wrap 63 to 0", {hex("7F 01"), hex("80 02")}, {R::Incomplete, R::Complete}, "01 02", {0, 0, 0, 0}},
      {"gap drops", {hex("45 01"), hex("87 03")}, {R::Incomplete, R::Dropped}, "", {0, 0, 0, 1}},
      {"no fir drops", {hex("06 02"), hex("87 03")}, {R::Dropped, R::Dropped}, "", {0, 0, 0, 2}},
      {"fir restarts", {hex("45 01"), hex("4A 09"), hex("8B 0A")}, {R::Incomplete, R::Incomplete, R::Complete},
       "09 0A", {0, 0, 1, 0}},
      {"fir seq not checked", {hex("C0 01")}, {R::Complete}, "01", {0, 0, 0, 0}},
      {"empty segment", {{}}, {R::Dropped}, "", {1, 0, 0, 0}},
  };
  for (const Case& c : cases)
  {
    // A fresh receiver per case with a 2048-byte fragment limit.
    TransportRx rx(2048);
    EXPECT_EQ(c.results, feed(rx, c.segs)) << c.name;
    // Dropped cases leave no completed fragment to inspect.
    if (!c.fragment.empty())
    {
      EXPECT_EQ(c.fragment, to_hex(rx.fragment())) << c.name;
    }
    const TransportRxStats& st = rx.stats();
    EXPECT_EQ(c.counts, (std::vector<uint64_t>{st.empty, st.overflow, st.discarded, st.ignored})) << c.name;
  }
}

TEST(TransportRx, FragmentOverLimitIsDropped)
{
  TransportRx rx(2048);
  std::vector<uint8_t> seg(250, 0x11);
  // 0x40 is FIR with sequence 0 and no FIN, so the 249 payload bytes open a fragment.
  seg[0] = 0x40;
  ASSERT_EQ(R::Incomplete, rx.process(seg.data(), seg.size()));
  R last = R::Incomplete;
  // Stops at the first result that is not Incomplete. Eight more segments make nine: 8 x 249 =
  // 1992 still fits, 9 x 249 = 2241 does not.
  for (uint8_t s = 1; s <= 8 && last == R::Incomplete; ++s)
  {
    seg[0] = s;
    last = rx.process(seg.data(), seg.size());
  }
  EXPECT_EQ(R::Dropped, last);  // 9 x 249 > 2048
  EXPECT_EQ(1u, rx.stats().overflow);
  // exactly 2048 fits
  TransportRx ok(2048);
  // 2049 bytes is one header byte plus 2048 payload bytes, in a single FIR|FIN segment.
  std::vector<uint8_t> big(2049, 0x22);
  big[0] = 0xC0;
  EXPECT_EQ(R::Complete, ok.process(big.data(), big.size()));
}

TEST(TransportTx, SegmentsOf249WithRunningSequence)
{
  TransportTx tx;
  std::vector<uint8_t> frag(600);
  for (size_t i = 0; i < frag.size(); ++i)
    frag[i] = static_cast<uint8_t>(i);
  std::vector<std::vector<uint8_t>> segs;
  auto fn = [&](const uint8_t* p, size_t n) { segs.emplace_back(p, p + n); };
  // The 600 bytes split into 249, 249 and 102; the size check on the last segment adds one for its
  // header byte, giving 103.
  tx.send(frag.data(), frag.size(), fn);
  ASSERT_EQ(3u, segs.size());
  EXPECT_EQ(0x40, segs[0][0]);
  EXPECT_EQ(0x01, segs[1][0]);
  EXPECT_EQ(0x82, segs[2][0]);
  EXPECT_EQ(250u, segs[0].size());
  EXPECT_EQ(600u - 2 * 249 + 1, segs[2].size());
  // The sequence continues across send() calls, so this one-segment fragment gets sequence 3 with
  // both FIR and FIN set (0xC3).
  tx.send(frag.data(), 2, fn);
  EXPECT_EQ(0xC3, segs[3][0]);
  // Reassembly gives the fragment back.
  TransportRx rx(2048);
  // Only the three segments of the 600-byte fragment; segs[3] belongs to the second send.
  for (size_t i = 0; i < 3; ++i)
    rx.process(segs[i].data(), segs[i].size());
  EXPECT_EQ(frag, rx.fragment());
}
