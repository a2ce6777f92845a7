// Application and link rules of the master against a peer scripted frame by
// frame: sequence numbers, confirms, unsolicited handling, bad responses,
// secondary link functions and the keep-alive.
#include "opendnp3/DNP3Manager.h"
#include "opendnp3/master/DefaultMasterApplication.h"
#include "observers.h"
#include "recorder.h"
#include "scripted_outstation.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace opendnp3;

namespace {

class LinkApp final : public IMasterApplication
{
public:
  // A fixed clock, so that time writes can be compared byte for byte.
  UTCTimestamp Now() override { return UTCTimestamp(1700000000000ull); }
  void OnKeepAliveInitiated() override { ++initiated; }
  void OnKeepAliveSuccess() override { ++success; }
  void OnUnknownSourceAddress(uint16_t) override { ++unknown_source; }
  std::atomic<int> initiated{0}, success{0}, unknown_source{0};
};

struct Session
{
  explicit Session(TimeDuration keepalive = TimeDuration::Max(), TimeSyncMode sync = TimeSyncMode::None)
  {
    MasterStackConfig cfg = one_off_read_config();
    cfg.master.timeSyncMode = sync;
    cfg.link.KeepAliveTimeout = keepalive;
    cfg.link.Timeout = TimeDuration::Milliseconds(fb_scaled(500));
    channel = manager.AddTCPClient("tcpclient", levels::NOTHING, ChannelRetry::Default(),
                                   {IPEndpoint("127.0.0.1", peer.port)}, "0.0.0.0", listener);
    master = channel->AddMaster("master", unsolicited, app, cfg);
    master->Enable();
    // The peer's accept can complete before the master has seen its connect.
    connected = peer.accept_master() && eventually([this] { return listener->saw(ChannelState::OPEN); });
  }

  ScriptedOutstation peer;
  std::shared_ptr<StateLog> listener = std::make_shared<StateLog>();
  DNP3Manager manager{1};
  std::shared_ptr<Recorder> unsolicited = std::make_shared<Recorder>();
  std::shared_ptr<LinkApp> app = std::make_shared<LinkApp>();
  std::shared_ptr<IChannel> channel;
  std::shared_ptr<IMaster> master;
  bool connected = false;
};

}

TEST(MasterRules, UnsolicitedNeedsUnsAndIsConfirmedWithItsSeq)
{
  Session s;
  ASSERT_TRUE(s.connected);
  s.peer.send_apdu("E0 82 00 00 01 02 00 00 00 81");  // CON but no UNS: ignored
  s.peer.send_apdu("F3 82 00 00 01 02 00 00 00 81");
  EXPECT_EQ("D3 00", s.peer.next_apdu());
  ASSERT_TRUE(s.unsolicited->wait_fragments(1));
  auto f = s.unsolicited->snapshot();
  ASSERT_EQ(1u, f.size());
  EXPECT_TRUE(f[0].unsolicited);
  // Unknown object: dropped whole, not confirmed.
  s.peer.send_apdu("F4 82 00 00 78 01 07 01 00");
  s.peer.send_apdu("F5 82 00 00");
  EXPECT_EQ("D5 00", s.peer.next_apdu());
  EXPECT_EQ(1u, s.unsolicited->snapshot().size());
}

TEST(MasterRules, SolicitedSequenceFragmentsAndBadResponses)
{
  Session s;
  ASSERT_TRUE(s.connected);
  auto rec = std::make_shared<Recorder>();
  auto res = std::make_shared<TaskLog>();
  s.master->Scan({Header::Range8(30, 0, 0, 1)}, rec, TaskConfig::With(res));
  EXPECT_EQ("C0 01 1E 00 00 00 01", s.peer.next_apdu());
  s.peer.send_apdu("C5 81 00 00 1E 01 00 00 00 01 09 00 00 00");  // wrong SEQ: ignored
  s.peer.send_apdu("A0 81 00 00 1E 01 00 00 00 01 07 00 00 00");  // FIR, CON, SEQ 0
  EXPECT_EQ("C0 00", s.peer.next_apdu());
  s.peer.send_apdu("41 81 00 00 1E 01 00 01 01 01 08 00 00 00");  // FIN, SEQ 1
  ASSERT_TRUE(eventually([&] { return !res->get().empty(); }));
  EXPECT_EQ(TaskCompletion::SUCCESS, res->get()[0]);
  auto frags = rec->snapshot();
  ASSERT_EQ(2u, frags.size());
  EXPECT_TRUE(frags[0].fir && !frags[0].fin && !frags[1].fir && frags[1].fin);
  EXPECT_EQ((std::vector<std::string>{"type=Analog index=0 value=7 flags=0x01 time=0 tsq=INVALID gv=g30v1(0x1E01)",
                                      "type=Analog index=1 value=8 flags=0x01 time=0 tsq=INVALID gv=g30v1(0x1E01)"}),
            rec->points());

  // A first fragment without FIR fails the read; so does an unknown object.
  s.master->Scan({Header::Range16(30, 0, 300, 301)}, rec, TaskConfig::With(res));
  EXPECT_EQ("C2 01 1E 00 01 2C 01 2D 01", s.peer.next_apdu());
  s.peer.send_apdu("42 81 00 00 1E 01 00 00 00 01 07 00 00 00");
  ASSERT_TRUE(eventually([&] { return res->get().size() == 2; }));
  EXPECT_EQ(TaskCompletion::FAILURE_BAD_RESPONSE, res->get()[1]);
  s.master->Scan({Header::AllObjects(30, 0)}, rec, TaskConfig::With(res));
  EXPECT_EQ("C3 01 1E 00 06", s.peer.next_apdu());
  s.peer.send_apdu("C3 81 00 00 1E 01 00 00 00 01 07 00 00 00 78 01 07 01 00");
  ASSERT_TRUE(eventually([&] { return res->get().size() == 3; }));
  EXPECT_EQ(TaskCompletion::FAILURE_BAD_RESPONSE, res->get()[2]);
  EXPECT_EQ(2u, rec->snapshot().size());
  // IIN errors alone still complete the read.
  s.master->Scan({Header::Range8(50, 0, 0, 0)}, rec, TaskConfig::With(res));
  EXPECT_EQ("C4 01 32 00 00 00 00", s.peer.next_apdu());
  s.peer.send_apdu("C4 81 00 02");
  ASSERT_TRUE(eventually([&] { return res->get().size() == 4; }));
  EXPECT_EQ(TaskCompletion::SUCCESS, res->get()[3]);
}

TEST(MasterRules, SecondaryFunctionsAndRepeatedConfirmedData)
{
  Session s;
  ASSERT_TRUE(s.connected);
  ScriptedOutstation::Frame f;
  s.peer.send_frame(0x49, {});  // REQUEST_LINK_STATUS
  ASSERT_TRUE(s.peer.next(f));
  EXPECT_EQ(0x8B, f.control);
  EXPECT_EQ(10, f.dest);
  // Confirmed data before a reset: ignored without a reply.
  s.peer.send_apdu("F1 82 00 00", 0x73);
  s.peer.send_frame(0x40, {});  // RESET_LINK_STATES
  ASSERT_TRUE(s.peer.next(f));
  EXPECT_EQ(0x80, f.control);
  s.peer.send_apdu("F2 82 00 00", 0x73);  // FCB 1: ACK and delivered
  ASSERT_TRUE(s.peer.next(f));
  EXPECT_EQ(0x80, f.control);
  EXPECT_EQ("D2 00", s.peer.next_apdu());
  s.peer.send_apdu("F3 82 00 00", 0x73);  // FCB 1 again: a repeat, ACKed but dropped
  ASSERT_TRUE(s.peer.next(f));
  EXPECT_EQ(0x80, f.control);
  s.peer.send_apdu("F4 82 00 00", 0x53);  // FCB 0: new data
  ASSERT_TRUE(s.peer.next(f));
  EXPECT_EQ(0x80, f.control);
  EXPECT_EQ("D4 00", s.peer.next_apdu());
  // Wrong source address: dropped and reported.
  s.peer.send_apdu("F5 82 00 00", 0x44, 11);
  s.peer.send_apdu("F6 82 00 00");
  EXPECT_EQ("D6 00", s.peer.next_apdu());
  EXPECT_EQ(1, s.app->unknown_source.load());
}

TEST(MasterRules, KeepAliveAfterIdleTime)
{
  Session s(TimeDuration::Milliseconds(100));
  ASSERT_TRUE(s.connected);
  ScriptedOutstation::Frame f;
  ASSERT_TRUE(s.peer.next(f));
  EXPECT_EQ(0xC9, f.control);  // REQUEST_LINK_STATUS, DIR and PRM set
  s.peer.send_frame(0x0B, {});
  EXPECT_TRUE(eventually([&] { return s.app->success.load() == 1; }));
  EXPECT_GE(s.app->initiated.load(), 1);
}

TEST(MasterRules, TimeSyncWhenTheOutstationNeedsTime)
{
  struct Case
  {
    TimeSyncMode mode;
    const char* first;   // request answered with a 10 ms turnaround (g52v2) or nothing
    const char* answer;
    const char* write;   // 1 700 000 000 000 ms = 00 68 E5 CF 8B 01
  };
  const Case cases[] = {
      {TimeSyncMode::NonLAN, "C0 17", "C0 81 10 00 34 02 07 01 0A 00", "C1 02 32 01 07 01 00 68 E5 CF 8B 01"},
      {TimeSyncMode::LAN, "C0 18", "C0 81 10 00", "C1 02 32 03 07 01 00 68 E5 CF 8B 01"},
  };
  for (const Case& c : cases)
  {
    Session s(TimeDuration::Max(), c.mode);
    ASSERT_TRUE(s.connected);
    s.peer.send_apdu("F0 82 10 00");  // null unsolicited, IIN1.4 need time
    EXPECT_EQ("D0 00", s.peer.next_apdu());
    EXPECT_EQ(c.first, s.peer.next_apdu());
    s.peer.send_apdu(c.answer);
    EXPECT_EQ(c.write, s.peer.next_apdu());
  }
}

TEST(MasterRules, StackAndParserCountersNameEachFault)
{
  Session s;
  ASSERT_TRUE(s.connected);
  s.peer.send_frame(0xC4, {0xC0, 0xC0, 0x81, 0x00, 0x00});  // DIR set: sent by a master
  s.peer.send_frame(0x00, {});                              // ACK nobody asked for
  s.peer.send_frame(0x20, {});                              // secondary frame with FCB set
  s.peer.send_frame(0x44, {0x81, 0xC0, 0x81, 0x00, 0x00});  // FIN segment, nothing assembled
  s.peer.send_frame(0x44, {0x42, 0xF0, 0x82});              // FIR only, then the FIR below discards it
  // 05 64 0A 44 01 00 0A 00 6E 25 | C0 C0 81 00 00 with its block CRC broken.
  s.peer.send_bytes({0x05, 0x64, 0x0A, 0x44, 0x01, 0x00, 0x0A, 0x00, 0x6E, 0x25, 0xC0, 0xC0, 0x81, 0x00, 0x00, 0x00,
                     0x00});
  s.peer.send_apdu("F0 82 00 00");  // null unsolicited; its confirm shows all the above was handled
  EXPECT_EQ("D0 00", s.peer.next_apdu());

  StackStatistics st = s.master->GetStackStatistics();
  EXPECT_EQ(1u, st.link.numBadMasterBit);
  EXPECT_EQ(1u, st.link.numUnexpectedFrame);
  EXPECT_EQ(0u, st.link.numUnknownSource);
  EXPECT_EQ(3u, st.transport.rx.numTransportRx);
  EXPECT_EQ(1u, st.transport.rx.numTransportIgnore);
  EXPECT_EQ(1u, st.transport.rx.numTransportDiscard);
  EXPECT_EQ(0u, st.transport.rx.numTransportBufferOverflow);
  EXPECT_EQ(1u, st.transport.tx.numTransportTx);

  LinkStatistics ls = s.channel->GetStatistics();
  EXPECT_EQ(0u, ls.parser.numHeaderCrcError);
  EXPECT_EQ(1u, ls.parser.numBodyCrcError);
  EXPECT_EQ(1u, ls.parser.numBadFCB);
  EXPECT_EQ(5u, ls.parser.numLinkFrameRx);
  EXPECT_EQ(1u, ls.channel.numOpen);
  EXPECT_EQ(1u, ls.channel.numLinkFrameTx);
  EXPECT_EQ(0u, ls.channel.numClose);
}
