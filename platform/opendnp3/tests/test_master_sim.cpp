// The master against the outstation simulator, over TCP on loopback and over a
// pseudo-terminal pair: reads of every point type, fragments, unsolicited
// responses, time-outs, faults, reconnects and teardown.
#include "opendnp3/DNP3Manager.h"
#include "opendnp3/master/DefaultMasterApplication.h"
#include "observers.h"
#include "recorder.h"
#include "run_command.h"
#include "sim_process.h"
#include "time_scale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>

using namespace opendnp3;
using namespace std::chrono_literals;

namespace {

// Retry delays between 100 and 400 ms keep reconnect tests short.
ChannelRetry fast_retry()
{
  return ChannelRetry(TimeDuration::Milliseconds(100), TimeDuration::Milliseconds(400));
}

// Member order matters. started, exited, listener and unsolicited are built before manager, so the
// thread callbacks and the constructor body find them ready. On destruction master and channel go
// first, then manager joins its threads, while the counters and shared observers are still alive.
struct Rig
{
  // Two pool threads unless a test asks for more. The thread start and exit callbacks count into
  // started and exited.
  explicit Rig(uint16_t port, MasterStackConfig cfg = one_off_read_config(), uint32_t threads = 2)
      : manager(threads, nullptr,
                [this](uint32_t) { ++started; },
                [this](uint32_t) { ++exited; })
  {
    channel = manager.AddTCPClient("tcpclient", levels::ALL, fast_retry(), {IPEndpoint("127.0.0.1", port)}, "0.0.0.0",
                                   listener);
    master = channel->AddMaster("master", unsolicited, DefaultMasterApplication::Create(), cfg);
  }

  // An ASSERT failure here leaves only connect; the calling test continues.
  void connect()
  {
    ASSERT_TRUE(master->Enable());
    ASSERT_TRUE(eventually([&] { return listener->saw(ChannelState::OPEN); }));
  }

  // One read; returns the points and the task result.
  std::vector<std::string> read(const Header& h, TaskCompletion* result = nullptr, size_t* fragments = nullptr)
  {
    auto rec = std::make_shared<Recorder>();
    auto log = std::make_shared<TaskLog>();
    master->Scan({h}, rec, TaskConfig::With(log));
    EXPECT_TRUE(eventually([&] { return log->done(); }));
    if (result)
      *result = log->get().empty() ? TaskCompletion::FAILURE_NO_COMMS : log->get()[0];
    if (fragments)
      *fragments = rec->snapshot().size();
    return rec->points();
  }

  std::atomic<int> started{0}, exited{0};
  std::shared_ptr<StateLog> listener = std::make_shared<StateLog>();
  std::shared_ptr<Recorder> unsolicited = std::make_shared<Recorder>();
  DNP3Manager manager;
  std::shared_ptr<IChannel> channel;
  std::shared_ptr<IMaster> master;
};

}

TEST(MasterSim, RangeReadsOfEveryPointType)
{
  // The g30v5 and g40v3 answers expected below for variation-0 requests follow from these two
  // options.
  TcpSim sim(free_port(), {"--variation", "30", "5", "--variation", "40", "3"});
  ASSERT_TRUE(sim.ready);
  Rig rig(sim.port);
  rig.connect();
  struct Case
  {
    Header header;
    std::vector<std::string> first_two;
    size_t count;
  };
  const Case cases[] = {
      {Header::Range8(1, 0, 0, 9),
       {"type=Binary index=0 value=0 flags=0x01 time=0 tsq=INVALID gv=g1v2(0x0102)",
        "type=Binary index=1 value=1 flags=0x81 time=0 tsq=INVALID gv=g1v2(0x0102)"}, 10},
      {Header::Range8(1, 1, 3, 4),
       {"type=Binary index=3 value=1 flags=0x81 time=0 tsq=INVALID gv=g1v1(0x0101)",
        "type=Binary index=4 value=0 flags=0x01 time=0 tsq=INVALID gv=g1v1(0x0101)"}, 2},
      {Header::Range8(3, 0, 0, 9),
       {"type=DoubleBitBinary index=0 value=DETERMINED_OFF flags=0x41 time=0 tsq=INVALID gv=g3v2(0x0302)",
        "type=DoubleBitBinary index=1 value=DETERMINED_ON flags=0x81 time=0 tsq=INVALID gv=g3v2(0x0302)"}, 10},
      {Header::Range8(3, 1, 0, 5),
       {"type=DoubleBitBinary index=0 value=DETERMINED_OFF flags=0x41 time=0 tsq=INVALID gv=g3v1(0x0301)",
        "type=DoubleBitBinary index=1 value=DETERMINED_ON flags=0x81 time=0 tsq=INVALID gv=g3v1(0x0301)"}, 6},
      {Header::Range8(10, 0, 0, 1),
       {"type=BinaryOutputStatus index=0 value=1 flags=0x81 time=0 tsq=INVALID gv=g10v2(0x0A02)",
        "type=BinaryOutputStatus index=1 value=0 flags=0x01 time=0 tsq=INVALID gv=g10v2(0x0A02)"}, 2},
      {Header::Range8(20, 0, 0, 9),
       {"type=Counter index=0 value=100 flags=0x01 time=0 tsq=INVALID gv=g20v1(0x1401)",
        "type=Counter index=1 value=101 flags=0x01 time=0 tsq=INVALID gv=g20v1(0x1401)"}, 10},
      {Header::Range8(21, 0, 8, 9),
       {"type=FrozenCounter index=8 value=208 flags=0x01 time=0 tsq=INVALID gv=g21v1(0x1501)",
        "type=FrozenCounter index=9 value=209 flags=0x01 time=0 tsq=INVALID gv=g21v1(0x1501)"}, 2},
      {Header::Range16(30, 0, 2, 3),
       {"type=Analog index=2 value=3 flags=0x01 time=0 tsq=INVALID gv=g30v5(0x1E05)",
        "type=Analog index=3 value=4.5 flags=0x01 time=0 tsq=INVALID gv=g30v5(0x1E05)"}, 2},
      {Header::Range8(30, 2, 2, 3),
       {"type=Analog index=2 value=3 flags=0x01 time=0 tsq=INVALID gv=g30v2(0x1E02)",
        "type=Analog index=3 value=5 flags=0x01 time=0 tsq=INVALID gv=g30v2(0x1E02)"}, 2},
      {Header::Range8(40, 0, 1, 2),
       {"type=AnalogOutputStatus index=1 value=2.5 flags=0x01 time=0 tsq=INVALID gv=g40v3(0x2803)",
        "type=AnalogOutputStatus index=2 value=5 flags=0x01 time=0 tsq=INVALID gv=g40v3(0x2803)"}, 2},
      {Header::Range8(110, 0, 0, 9),
       {"type=OctetString index=0 value=707430 flags=- time=- tsq=- gv=g110v0(0x6E00)",
        "type=OctetString index=1 value=707431 flags=- time=- tsq=- gv=g110v0(0x6E00)"}, 10},
  };
  // Each case must succeed, return its exact count and match the first two formatted points. The
  // assert message shows the first point, or nothing when none arrived.
  for (const Case& c : cases)
  {
    TaskCompletion r;
    auto points = rig.read(c.header, &r);
    EXPECT_EQ(TaskCompletion::SUCCESS, r);
    ASSERT_EQ(c.count, points.size()) << (points.empty() ? "" : points[0]);
    // Every count in the table is at least 2, so begin() + 2 stays in range after the count
    // assertion.
    EXPECT_EQ(c.first_two, std::vector<std::string>(points.begin(), points.begin() + 2));
  }
  // Event, command event and time objects read by range carry their own layouts.
  auto events = rig.read(Header::Range8(32, 3, 1, 1));
  ASSERT_EQ(1u, events.size());
  // The event's time varies, so only the text before and after it is checked.
  EXPECT_NE(std::string::npos, events[0].find("type=Analog index=1 value=2 flags=0x01 time="));
  EXPECT_NE(std::string::npos, events[0].find("tsq=SYNCHRONIZED gv=g32v3(0x2003)"));
  auto cmd = rig.read(Header::Range8(43, 0, 2, 2));
  ASSERT_EQ(1u, cmd.size());
  EXPECT_EQ("type=AnalogCommandEvent index=2 value=5 status=SUCCESS time=0 tsq=INVALID gv=g43v1(0x2B01)", cmd[0]);
  auto bce = rig.read(Header::Range8(13, 2, 0, 0));
  ASSERT_EQ(1u, bce.size());
  EXPECT_NE(std::string::npos, bce[0].find("type=BinaryCommandEvent index=0 value=1 status=SUCCESS"));
  auto tai = rig.read(Header::Range8(50, 0, 4, 4));
  ASSERT_EQ(1u, tai.size());
  EXPECT_NE(std::string::npos, tai[0].find("type=TimeAndInterval index=4 value=interval=1004,units=1"));
  // Indexes past the database: what exists comes back, the task still succeeds.
  TaskCompletion r;
  // Indexes 5 to 9 come back from the 5..300 range, and the task still reports success.
  EXPECT_EQ(5u, rig.read(Header::Range16(30, 0, 5, 300), &r).size());
  EXPECT_EQ(TaskCompletion::SUCCESS, r);
  // Unknown object: no data, no fragment callbacks.
  size_t frags = 99;
  // Group 50 index 0 is served, which shows the empty answer on the next line comes from the
  // unknown object alone.
  EXPECT_TRUE(rig.read(Header::Range8(50, 0, 0, 0) /* served */, &r, &frags).size() == 1);
  EXPECT_TRUE(rig.read(Header::Range8(60, 7, 0, 0), &r, &frags).empty());
  EXPECT_EQ(0u, frags);
}

TEST(MasterSim, MultiFragmentResponseIsConfirmedFragmentByFragment)
{
  // 300 counters with 256-byte fragments force more than five fragments.
  TcpSim sim(free_port(), {"--points", "300", "--fragment", "256"});
  ASSERT_TRUE(sim.ready);
  Rig rig(sim.port);
  rig.connect();
  auto rec = std::make_shared<Recorder>();
  auto log = std::make_shared<TaskLog>();
  rig.master->Scan({Header::Range16(20, 0, 0, 299)}, rec, TaskConfig::With(log));
  ASSERT_TRUE(eventually([&] { return log->done(); }));
  EXPECT_EQ(std::vector<TaskCompletion>{TaskCompletion::SUCCESS}, log->get());
  auto frags = rec->snapshot();
  ASSERT_GT(frags.size(), 5u);
  EXPECT_TRUE(frags.front().fir);
  EXPECT_TRUE(frags.back().fin);
  // Only the first fragment carries FIR and only the last FIN; every middle one carries neither.
  for (size_t i = 1; i + 1 < frags.size(); ++i)
    EXPECT_FALSE(frags[i].fir || frags[i].fin);
  auto points = rec->points();
  ASSERT_EQ(300u, points.size());
  // Counters hold index + 100, so index 299 reads 399.
  EXPECT_EQ("type=Counter index=299 value=399 flags=0x01 time=0 tsq=INVALID gv=g20v1(0x1401)", points.back());
}

TEST(MasterSim, StartupSequenceAndUnsolicitedReachTheMasterHandler)
{
  TcpSim sim(free_port(), {"--unsol-ms", "100", "--change-ms", "50"});
  ASSERT_TRUE(sim.ready);
  // The addresses are set by hand because this test uses library defaults instead of
  // one_off_read_config.
  MasterStackConfig cfg;  // library defaults: disable unsol, integrity poll, enable unsol
  cfg.link.LocalAddr = 1;
  cfg.link.RemoteAddr = 10;
  Rig rig(sim.port, cfg);
  // Enable is called directly, without connect(); the wait below covers connecting, the poll and
  // the unsolicited data.
  ASSERT_TRUE(rig.master->Enable());
  // Integrity poll answer, then unsolicited responses once they are enabled.
  ASSERT_TRUE(eventually([&] {
    auto f = rig.unsolicited->snapshot();
    return std::count_if(f.begin(), f.end(), [](const Recorder::Fragment& x) { return x.unsolicited; }) >= 2;
  }));
  auto frags = rig.unsolicited->snapshot();
  // The predicate guaranteed at least two fragments, and the first one is the integrity poll
  // answer, not unsolicited.
  EXPECT_FALSE(frags[0].unsolicited);
  EXPECT_GE(frags[0].points.size(), 80u);  // class 0: every static point
  for (const auto& f : frags)
    if (f.unsolicited)
    {
      // Each unsolicited fragment carries one binary (g2v3), one analog (g32v3) and one counter
      // (g22v1) event, in that order.
      ASSERT_EQ(3u, f.points.size());
      EXPECT_NE(std::string::npos, f.points[0].find("type=Binary index=0"));
      EXPECT_NE(std::string::npos, f.points[0].find("tsq=SYNCHRONIZED gv=g2v3(0x0203)"));
      EXPECT_NE(std::string::npos, f.points[1].find("gv=g32v3(0x2003)"));
      EXPECT_NE(std::string::npos, f.points[2].find("gv=g22v1(0x1601)"));
    }
}

TEST(MasterSim, SilentOutstationTimesOutAndOfflineScanFailsAtOnce)
{
  // Nothing listens on this port: the scan finds the channel closed.
  {
    // A free port with nothing bound, so the channel stays in OPENING.
    Rig rig(free_port(), one_off_read_config(1));
    ASSERT_TRUE(rig.master->Enable());
    TaskCompletion r;
    // The scan fails with FAILURE_NO_COMMS instead of waiting for a response timeout.
    EXPECT_TRUE(rig.read(Header::Range8(30, 0, 0, 9), &r).empty());
    EXPECT_EQ(TaskCompletion::FAILURE_NO_COMMS, r);
    EXPECT_TRUE(rig.listener->saw(ChannelState::OPENING));
    EXPECT_FALSE(rig.listener->saw(ChannelState::OPEN));
  }
  TcpSim sim(free_port(), {"--fault", "silence"});
  ASSERT_TRUE(sim.ready);
  Rig rig(sim.port, one_off_read_config(1));
  rig.connect();
  auto log = std::make_shared<TaskLog>();
  auto rec = std::make_shared<Recorder>();
  rig.master->Scan({Header::Range8(30, 0, 0, 9)}, rec, TaskConfig::With(log));
  ASSERT_TRUE(eventually([&] { return log->done(); }));
  EXPECT_EQ(std::vector<TaskCompletion>{TaskCompletion::FAILURE_RESPONSE_TIMEOUT}, log->get());
  // The task started once, so the timeout ended it without a second attempt.
  EXPECT_EQ(1, log->starts.load());
  EXPECT_TRUE(rec->snapshot().empty());
}

TEST(MasterSim, GarbageDelayAndQualityFaults)
{
  TcpSim sim(free_port(), {"--fault", "garbage", "--fault", "delay", "200", "--fault", "comm-lost", "30", "2",
                           "--fault", "tag-error", "1"});
  ASSERT_TRUE(sim.ready);
  Rig rig(sim.port);
  rig.connect();
  TaskCompletion r;
  auto analogs = rig.read(Header::Range8(30, 0, 0, 3), &r);
  EXPECT_EQ(TaskCompletion::SUCCESS, r);
  ASSERT_EQ(4u, analogs.size());
  // The quality fault shows only on index 2, as flags 0x04; the other analogs keep 0x01.
  EXPECT_EQ("type=Analog index=2 value=3 flags=0x04 time=0 tsq=INVALID gv=g30v1(0x1E01)", analogs[2]);
  auto octets = rig.read(Header::Range8(110, 0, 0, 2), &r);
  ASSERT_EQ(3u, octets.size());
  // "Tag read error" is longer than the other strings, so it travels in a header of its own.
  EXPECT_EQ("type=OctetString index=1 value=5461672072656164206572726f72 flags=- time=- tsq=- gv=g110v0(0x6E00)",
            octets[1]);
  auto stats = rig.channel->GetStatistics();
  // The injected garbage is counted as header CRC errors while no body CRC error occurs, and the
  // read still succeeds.
  EXPECT_GT(stats.parser.numHeaderCrcError, 0u);
  EXPECT_EQ(0u, stats.parser.numBodyCrcError);
}

TEST(MasterSim, DisconnectMidFragmentFailsTheReadAndReconnects)
{
  TcpSim sim(free_port(), {"--fault", "disconnect-mid"});
  ASSERT_TRUE(sim.ready);
  Rig rig(sim.port);
  rig.connect();
  TaskCompletion r;
  EXPECT_TRUE(rig.read(Header::Range8(20, 0, 0, 9), &r).empty());
  EXPECT_EQ(TaskCompletion::FAILURE_NO_COMMS, r);
  // CLOSED then OPENING, and connected again after the retry delay.
  ASSERT_TRUE(eventually([&] { return rig.listener->saw(ChannelState::OPEN, 2); }));
  auto s = rig.listener->get();
  ASSERT_GE(s.size(), 5u);
  // The first five states must be exactly this order; later states are not checked.
  EXPECT_EQ((std::vector<ChannelState>{ChannelState::OPENING, ChannelState::OPEN, ChannelState::CLOSED,
                                       ChannelState::OPENING, ChannelState::OPEN}),
            std::vector<ChannelState>(s.begin(), s.begin() + 5));
}

TEST(MasterSim, ChannelWaitsForTheOutstationAndTeardownIsFinal)
{
  // The port is chosen before any simulator exists, so the channel sits in OPENING retrying until
  // the simulator starts.
  uint16_t port = free_port();
  auto rig = std::make_unique<Rig>(port);
  ASSERT_TRUE(rig->master->Enable());
  ASSERT_TRUE(eventually([&] { return rig->listener->saw(ChannelState::OPENING); }));
  TcpSim sim(port, {}, false);
  ASSERT_TRUE(sim.ready);
  // The longer 5 s wait covers the 400 ms retry ceiling plus the simulator's start.
  ASSERT_TRUE(eventually([&] { return rig->listener->saw(ChannelState::OPEN); }, 5s));
  EXPECT_EQ(10u, rig->read(Header::Range8(1, 0, 0, 9)).size());

  // The listener is copied out so its state history stays readable after rig is destroyed.
  auto listener = rig->listener;
  auto log = std::make_shared<TaskLog>();
  // Repeats every 20 ms; two completions prove the periodic scan runs before teardown.
  rig->master->AddRangeScan(GroupVariationID(30, 0), 0, 9, TimeDuration::Milliseconds(20), std::make_shared<Recorder>(),
                            TaskConfig::With(log));
  ASSERT_TRUE(eventually([&] { return log->get().size() >= 2; }));
  rig->master->Shutdown();
  // After Shutdown, Enable returns false.
  EXPECT_FALSE(rig->master->Enable());
  rig->channel->Shutdown();
  auto states = listener->get();
  EXPECT_EQ(ChannelState::SHUTDOWN, states.back());
  // Counts the runs so far. After teardown no further run may be logged, and no further channel
  // state may appear.
  size_t runs = log->get().size();
  rig->master.reset();
  rig->channel.reset();
  // The master, then the channel, then the Rig are released. Only after the pool is joined must
  // the TaskLog have been destroyed, which shows nothing still holds it.
  rig.reset();  // joins the pool
  EXPECT_TRUE(log->destroyed.load());
  EXPECT_EQ(runs, log->get().size());
  EXPECT_EQ(states.size(), listener->get().size());
}

TEST(MasterSim, ThreadCallbacksAndAddressClash)
{
  // The counters live outside the block so they outlive the manager whose threads increment them.
  std::atomic<int> started{0}, exited{0};
  {
    DNP3Manager m(3, nullptr, [&](uint32_t) { ++started; }, [&](uint32_t) { ++exited; });
    // Port 1 on loopback gives a channel that never opens; only the master slots matter here.
    auto ch = m.AddTCPClient("tcpclient", levels::NORMAL, ChannelRetry::Default(), {IPEndpoint("127.0.0.1", 1)}, "0.0.0.0",
                             nullptr);
    auto soe = std::make_shared<Recorder>();
    auto a = ch->AddMaster("a", soe, DefaultMasterApplication::Create(), one_off_read_config());
    EXPECT_NE(nullptr, a);
    // A second master with the same configuration on the same channel is refused with nullptr.
    EXPECT_EQ(nullptr, ch->AddMaster("b", soe, DefaultMasterApplication::Create(), one_off_read_config()));
    // All three pool threads must have started.
    EXPECT_TRUE(eventually([&] { return started.load() == 3; }));
  }
  // Leaving the block destroys the manager, and all three threads must have exited by then.
  EXPECT_EQ(3, exited.load());
}

TEST(MasterSim, SerialLinkOverPseudoTerminals)
{
  // mkdtemp replaces the XXXXXX in place, so dir then names the directory it created.
  char dir[] = "/tmp/dnp3-pty-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  std::string a = std::string(dir) + "/master", b = std::string(dir) + "/outstation";
  // socat links a pseudo-terminal pair to the paths a and b. The master opens a and the simulator
  // opens b.
  ChildProcess socat({"socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b});
  struct stat st;
  // The symlinks appear asynchronously after socat starts, so both are polled for.
  ASSERT_TRUE(eventually([&] { return stat(a.c_str(), &st) == 0 && stat(b.c_str(), &st) == 0; }));
  // The simulator is given outstation address 10 and master address 1, matching the master's
  // one-off read configuration.
  ChildProcess sim({sim_path(), "--serial", b, "--address", "10", "--master", "1", "--change-ms", "0"});
  {
    auto listener = std::make_shared<StateLog>();
    DNP3Manager manager(2);
    SerialSettings ss;
    ss.deviceName = a;
    ss.baud = 115200;
    ss.parity = ParitySpec::from_type(0);
    ss.stopBits = StopBitsSpec::from_type(1);
    ss.flowType = FlowControlSpec::from_type(0);
    // Delays opening the serial device by 50 ms.
    ss.asyncOpenDelay = TimeDuration::Milliseconds(50);
    auto ch = manager.AddSerial("serialclient", levels::ALL, fast_retry(), ss, listener);
    auto master = ch->AddMaster("serial", std::make_shared<Recorder>(), DefaultMasterApplication::Create(), one_off_read_config());
    ASSERT_TRUE(master->Enable());
    ASSERT_TRUE(eventually([&] { return listener->saw(ChannelState::OPEN); }));
    auto rec = std::make_shared<Recorder>();
    auto log = std::make_shared<TaskLog>();
    master->Scan({Header::Range8(20, 0, 0, 9)}, rec, TaskConfig::With(log));
    ASSERT_TRUE(eventually([&] { return log->done(); }));
    EXPECT_EQ(std::vector<TaskCompletion>{TaskCompletion::SUCCESS}, log->get());
    auto points = rec->points();
    ASSERT_EQ(10u, points.size());
    // Counters hold index + 100, so index 9 reads 109.
    EXPECT_EQ("type=Counter index=9 value=109 flags=0x01 time=0 tsq=INVALID gv=g20v1(0x1401)", points[9]);
  }
  sim.stop();
  socat.stop();
  unlink(a.c_str());
  unlink(b.c_str());
  rmdir(dir);
}

namespace {

// The manager's threads call log concurrently, so every access to entries holds the mutex. get
// returns a copy taken under the lock.
class LogCapture final : public ILogHandler
{
public:
  void log(ModuleId, const char* id, LogLevel level, char const*, char const* message) override
  {
    std::lock_guard<std::mutex> lock(mutex);
    entries.push_back({id, level.value, message});
  }
  struct Entry
  {
    std::string id;
    int32_t level;
    std::string message;
  };
  std::vector<Entry> get()
  {
    std::lock_guard<std::mutex> lock(mutex);
    return entries;
  }

private:
  std::mutex mutex;
  std::vector<Entry> entries;
};

}

TEST(MasterSim, LogsCarryTheChannelAndMasterIdsAndHonourFilters)
{
  TcpSim sim(free_port(), {});
  ASSERT_TRUE(sim.ready);
  auto logs = std::make_shared<LogCapture>();
  {
    // Every channel and stack created by this manager logs through logs.
    DNP3Manager manager(2, logs);
    auto listener = std::make_shared<StateLog>();
    auto loud = manager.AddTCPClient("tcpclient", levels::ALL, fast_retry(), {IPEndpoint("127.0.0.1", sim.port)},
                                     "0.0.0.0", listener);
    // This channel filters everything and points at an unreachable port. Neither its id nor its
    // master's id may appear in the log.
    auto quiet = manager.AddTCPClient("quiet", levels::NOTHING, fast_retry(), {IPEndpoint("127.0.0.1", 1)}, "0.0.0.0",
                                      nullptr);
    auto master = loud->AddMaster("m1", std::make_shared<Recorder>(), DefaultMasterApplication::Create(), one_off_read_config());
    auto silent = quiet->AddMaster("m2", std::make_shared<Recorder>(), DefaultMasterApplication::Create(), one_off_read_config());
    ASSERT_TRUE(master->Enable() && silent->Enable());
    ASSERT_TRUE(eventually([&] { return listener->saw(ChannelState::OPEN); }));
    auto rec = std::make_shared<Recorder>();
    master->ScanRange(GroupVariationID(1, 0), 0, 3, rec);
    ASSERT_TRUE(rec->wait_fragments(1));
  }
  bool channel = false, stack = false, app_rx = false;
  for (const auto& e : logs->get())
  {
    EXPECT_NE("quiet", e.id);
    EXPECT_NE("m2", e.id);
    // Every logged message must stay under 120 characters.
    EXPECT_LT(e.message.size(), 120u);
    channel |= e.id == "tcpclient";
    stack |= e.id == "m1";
    // APP_HEADER_RX from m1 shows that received application headers are logged under the master's
    // id.
    app_rx |= e.id == "m1" && e.level == flags::APP_HEADER_RX.value;
  }
  EXPECT_TRUE(channel && stack && app_rx);
}

namespace {

// Every IIN2 byte the outstation answered with.
class IinLog final : public IMasterApplication
{
public:
  // Records IIN2 (the MSB) for each response, under the mutex because callbacks arrive on a pool
  // thread.
  void OnReceiveIIN(const IINField& iin) override
  {
    std::lock_guard<std::mutex> lock(mutex);
    iin2.push_back(iin.MSB);
  }
  UTCTimestamp Now() override { return UTCTimestamp(0); }
  std::vector<uint8_t> get()
  {
    std::lock_guard<std::mutex> lock(mutex);
    return iin2;
  }

private:
  std::mutex mutex;
  std::vector<uint8_t> iin2;
};

}

TEST(MasterSim, ReadsAnsweredInFullCarryNoParameterError)
{
  // The simulator runs with --no-restart-iin, so the recorded IIN2 bytes depend only on each read.
  TcpSim sim(free_port(), {"--no-restart-iin"});
  ASSERT_TRUE(sim.ready);
  auto app = std::make_shared<IinLog>();
  auto listener = std::make_shared<StateLog>();
  DNP3Manager manager(2);
  auto channel = manager.AddTCPClient("tcpclient", levels::NOTHING, fast_retry(), {IPEndpoint("127.0.0.1", sim.port)},
                                      "0.0.0.0", listener);
  auto master = channel->AddMaster("master", std::make_shared<Recorder>(), app, one_off_read_config());
  ASSERT_TRUE(master->Enable());
  // The null unsolicited response on connect comes first.
  ASSERT_TRUE(eventually([&] { return !app->get().empty(); }, std::chrono::milliseconds(fb_scaled(10000))));
  struct Case
  {
    std::vector<Header> headers;
    size_t points;
    uint8_t iin2;
  };
  // The range 8..12 can be answered only up to index 9, giving 2 points; it is the only case
  // expected to set 0x04 in IIN2.
  const Case cases[] = {
      {{Header::AllObjects(30, 0)}, 10, 0x00},
      {{Header::From(PointClass::Class0)}, 90, 0x00},
      {{Header::Count8(20, 0, 3)}, 3, 0x00},
      {{Header::Count16(1, 0, 500)}, 10, 0x00},
      {{Header::AllObjects(32, 0)}, 0, 0x00},  // no events buffered
      {{Header::Range8(30, 0, 8, 12)}, 2, 0x04},
  };
  for (const Case& c : cases)
  {
    auto rec = std::make_shared<Recorder>();
    auto log = std::make_shared<TaskLog>();
    // Each read must add exactly one IIN record, and its IIN2 must match the case.
    size_t seen = app->get().size();
    master->Scan(c.headers, rec, TaskConfig::With(log));
    ASSERT_TRUE(eventually([&] { return log->done(); }, std::chrono::milliseconds(fb_scaled(10000))));
    EXPECT_EQ(TaskCompletion::SUCCESS, log->get()[0]);
    EXPECT_EQ(c.points, rec->points().size());
    auto iin = app->get();
    ASSERT_EQ(seen + 1, iin.size());
    EXPECT_EQ(c.iin2, iin.back()) << c.points;
  }
}

TEST(MasterSim, ExampleMasterReadsTheSimulator)
{
  TcpSim sim(free_port(), {});
  ASSERT_TRUE(sim.ready);
  std::string read = std::string(std::getenv("FB_BIN_DIR")) + "/dnp3-read 127.0.0.1:" + std::to_string(sim.port);
  // The tool's timeout in whole seconds: when fb_scaled returns 5000 unchanged, 5000 / 1000 + 1 =
  // 6.
  std::string limit = " --timeout " + std::to_string(fb_scaled(5000) / 1000 + 1);
  // 2>&1 merges stderr into the captured text, and the appended "exit=$?" exposes the tool's exit
  // status for matching.
  std::string out = run_command(read + " 30 0 9 --local 1 --remote 10" + limit + " 2>&1; echo exit=$?");
  EXPECT_NE(std::string::npos, out.find("Analog 9 value=14 flags=0x01")) << out;  // 13.5 as g30v1, a 32-bit integer
  EXPECT_NE(std::string::npos, out.find("10 points\nexit=0")) << out;
  // Indexes the outstation does not have: the points it has, then a refusal.
  out = run_command(read + " 30 8 12 --local 1 --remote 10" + limit + " 2>&1; echo exit=$?");
  EXPECT_NE(std::string::npos, out.find("2 points")) << out;
  EXPECT_NE(std::string::npos, out.find("outstation refused: parameter error")) << out;
  // The refusal also makes the tool exit with status 1.
  EXPECT_NE(std::string::npos, out.find("exit=1")) << out;
}
