// What a channel listener hears and what the counters say over a channel's life,
// the serial open, and periodic scans demanded from the user's threads.
#include "opendnp3/DNP3Manager.h"
#include "opendnp3/master/DefaultMasterApplication.h"
#include "observers.h"
#include "recorder.h"
#include "sim_process.h"
#include "time_scale.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <type_traits>

using namespace opendnp3;
using S = ChannelState;

namespace {

std::chrono::milliseconds scaled(int ms)
{
  // Passes ms through fb_scaled, so these waits scale the same way as the default limit of
  // eventually.
  return std::chrono::milliseconds(fb_scaled(ms));
}

ChannelRetry fast_retry()
{
  // Short minimum and maximum retry delays of 50 and 200 ms, so failed opens pile up fast enough
  // to count within a test.
  return ChannelRetry(TimeDuration::Milliseconds(50), TimeDuration::Milliseconds(200));
}

struct Tcp
{
  // Each Tcp adds its own channel and master to the manager it is given, so each scope below
  // starts fresh.
  explicit Tcp(uint16_t port, DNP3Manager& manager)
  {
    // The StateLog is the channel listener and records the reported states in order.
    channel = manager.AddTCPClient("tcp", levels::NOTHING, fast_retry(), {IPEndpoint("127.0.0.1", port)}, "0.0.0.0",
                                   states);
    master = channel->AddMaster("master", std::make_shared<Recorder>(), DefaultMasterApplication::Create(),
                                one_off_read_config());
  }

  bool failed_attempts(size_t n)
  {
    // Failed opens are counted as the sign that retries went on, since a port nobody listens on
    // never reports OPEN.
    return eventually([&] { return channel->GetStatistics().channel.numOpenFail >= n; }, scaled(10000));
  }

  std::shared_ptr<StateLog> states = std::make_shared<StateLog>();
  std::shared_ptr<IChannel> channel;
  std::shared_ptr<IMaster> master;
};

// A pseudo-terminal pair in a temporary folder; the simulator serves one end.
struct PtyPair
{
  PtyPair()
  {
    // mkdtemp fills in the XXXXXX of dir in place; if it fails, ready stays false and socat is not
    // started.
    if (!mkdtemp(dir))
      return;
    master_end = std::string(dir) + "/master";
    sim_end = std::string(dir) + "/outstation";
    socat = std::make_unique<ChildProcess>(
        std::vector<std::string>{"socat", "pty,raw,echo=0,link=" + master_end, "pty,raw,echo=0,link=" + sim_end});
    struct stat st;
    // socat creates the links some time after it starts, so both paths are polled until they
    // exist.
    ready = eventually([&] { return stat(master_end.c_str(), &st) == 0 && stat(sim_end.c_str(), &st) == 0; },
                       scaled(10000));
  }
  ~PtyPair()
  {
    // The simulator and socat are stopped before their links are removed, and both links go before
    // rmdir, which needs an empty folder.
    sim.reset();
    socat.reset();
    unlink(master_end.c_str());
    unlink(sim_end.c_str());
    rmdir(dir);
  }

  // A writable array and not a string literal, because mkdtemp rewrites its last six characters.
  char dir[32] = "/tmp/dnp3-pty-XXXXXX";
  std::string master_end, sim_end;
  std::unique_ptr<ChildProcess> socat, sim;
  bool ready = false;
};

SerialSettings serial_settings(const std::string& device)
{
  SerialSettings ss;
  ss.deviceName = device;
  ss.baud = 115200;
  return ss;
}

}

TEST(ChannelLifecycle, ListenerSequencesOverTcp)
{
  TcpSim sim(free_port(), {});
  ASSERT_TRUE(sim.ready);
  // A port that was free a moment ago with no listener, so connects to it fail.
  uint16_t closed_port = free_port();

  {
    SCOPED_TRACE("nobody listening: no CLOSED for a channel that never opened");
    DNP3Manager manager(2);
    Tcp t(closed_port, manager);
    ASSERT_TRUE(t.master->Enable());
    // Two failed attempts show that retries ran, yet OPENING is reported once for the Enable and
    // not once per attempt, and with no open there is no CLOSED.
    ASSERT_TRUE(t.failed_attempts(2));
    t.channel->Shutdown();
    EXPECT_EQ((std::vector<S>{S::OPENING, S::SHUTDOWN}), t.states->get());
  }
  {
    SCOPED_TRACE("no master enabled");
    DNP3Manager manager(2);
    Tcp t(closed_port, manager);
    t.channel->Shutdown();
    // Without Enable the channel never tries to open, so the shutdown is all the listener hears.
    EXPECT_EQ((std::vector<S>{S::SHUTDOWN}), t.states->get());
  }
  {
    SCOPED_TRACE("disabled before it connected, enabled again: OPENING twice");
    DNP3Manager manager(2);
    Tcp t(closed_port, manager);
    ASSERT_TRUE(t.master->Enable());
    ASSERT_TRUE(t.master->Disable());
    ASSERT_TRUE(t.master->Enable());
    t.channel->Shutdown();
    // Each Enable reports OPENING again; the Disable in between adds nothing, as nothing had
    // opened.
    EXPECT_EQ((std::vector<S>{S::OPENING, S::OPENING, S::SHUTDOWN}), t.states->get());
  }
  {
    SCOPED_TRACE("connected, disabled, shut down");
    DNP3Manager manager(2);
    Tcp t(sim.port, manager);
    ASSERT_TRUE(t.master->Enable());
    ASSERT_TRUE(eventually([&] { return t.states->saw(S::OPEN); }, scaled(10000)));
    ASSERT_TRUE(t.master->Disable());
    // Read straight after Disable returns, so the close is already counted by then.
    auto st = t.channel->GetStatistics();
    EXPECT_EQ(1u, st.channel.numOpen);
    EXPECT_EQ(1u, st.channel.numClose);
    t.channel->Shutdown();
    EXPECT_EQ((std::vector<S>{S::OPENING, S::OPEN, S::CLOSED, S::SHUTDOWN}), t.states->get());
  }
  {
    SCOPED_TRACE("last master shut down: the socket stays open until the channel goes");
    DNP3Manager manager(2);
    Tcp t(sim.port, manager);
    ASSERT_TRUE(t.master->Enable());
    ASSERT_TRUE(eventually([&] { return t.states->saw(S::OPEN); }, scaled(10000)));
    t.master->Shutdown();
    EXPECT_EQ((std::vector<S>{S::OPENING, S::OPEN}), t.states->get());
    // Shutting down the only master neither closes the socket nor reports a state; CLOSED comes
    // with the channel's own shutdown.
    EXPECT_EQ(0u, t.channel->GetStatistics().channel.numClose);
    t.channel->Shutdown();
    EXPECT_EQ((std::vector<S>{S::OPENING, S::OPEN, S::CLOSED, S::SHUTDOWN}), t.states->get());
  }
  {
    SCOPED_TRACE("manager destroyed without shutting the channel down");
    auto states = std::make_shared<StateLog>();
    {
      DNP3Manager manager(2);
      Tcp t(sim.port, manager);
      // Copied out so the log outlives the Tcp and the manager.
      states = t.states;
      ASSERT_TRUE(t.master->Enable());
      ASSERT_TRUE(eventually([&] { return t.states->saw(S::OPEN); }, scaled(10000)));
    }
    // Destroying the manager reports the same CLOSED and SHUTDOWN as an explicit shutdown.
    EXPECT_EQ((std::vector<S>{S::OPENING, S::OPEN, S::CLOSED, S::SHUTDOWN}), states->get());
  }
}

TEST(ChannelLifecycle, CountersOfAShortSession)
{
  // The counter types are fixed: channel and parser counts are size_t, and link and transport
  // counts are uint64_t.
  static_assert(std::is_same<decltype(LinkStatistics::Channel::numOpen), size_t>::value, "channel counters");
  static_assert(std::is_same<decltype(LinkStatistics::Parser::numHeaderCrcError), size_t>::value, "parser counters");
  static_assert(std::is_same<decltype(StackStatistics::Link::numBadMasterBit), uint64_t>::value, "link counters");
  static_assert(std::is_same<decltype(StackStatistics::Transport::Rx::numTransportRx), uint64_t>::value, "rx");
  TcpSim sim(free_port(), {});
  ASSERT_TRUE(sim.ready);
  DNP3Manager manager(2);
  Tcp t(sim.port, manager);
  ASSERT_TRUE(t.master->Enable());
  ASSERT_TRUE(eventually([&] { return t.states->saw(S::OPEN); }, scaled(10000)));
  auto log = std::make_shared<TaskLog>();
  t.master->ScanRange(GroupVariationID(30, 0), 0, 9, std::make_shared<Recorder>(), TaskConfig::With(log));
  ASSERT_TRUE(eventually([&] { return log->done(); }, scaled(10000)));
  EXPECT_EQ(std::vector<TaskCompletion>{TaskCompletion::SUCCESS}, log->get());
  LinkStatistics ls = t.channel->GetStatistics();
  StackStatistics ss = t.master->GetStackStatistics();
  EXPECT_EQ(1u, ls.channel.numOpen);
  // The simulator was already listening before Enable, so the first attempt opened.
  EXPECT_EQ(0u, ls.channel.numOpenFail);
  EXPECT_GT(ls.channel.numBytesRx, 0u);
  // One master, short fragments: one segment per frame each way.
  EXPECT_EQ(ls.parser.numLinkFrameRx, ss.transport.rx.numTransportRx);
  EXPECT_EQ(ls.channel.numLinkFrameTx, ss.transport.tx.numTransportTx);
  EXPECT_GE(ss.transport.tx.numTransportTx, 1u);
  EXPECT_EQ(0u, ls.parser.numHeaderCrcError + ls.parser.numBodyCrcError + ls.parser.numBadLength);
}

TEST(ChannelLifecycle, SerialOpenIsImmediateWhateverTheOpenDelay)
{
  PtyPair pty;
  ASSERT_TRUE(pty.ready);
  pty.sim = std::make_unique<ChildProcess>(std::vector<std::string>{
      sim_path(), "--serial", pty.sim_end, "--address", "10", "--master", "1", "--change-ms", "0"});
  auto states = std::make_shared<StateLog>();
  DNP3Manager manager(2);
  SerialSettings ss = serial_settings(pty.master_end);
  ss.asyncOpenDelay = TimeDuration::Minutes(10);  // stored, not applied
  auto channel = manager.AddSerial("serial", levels::NOTHING, fast_retry(), ss, states);
  auto master = channel->AddMaster("master", std::make_shared<Recorder>(), DefaultMasterApplication::Create(),
                                   one_off_read_config());
  ASSERT_TRUE(master->Enable());
  // The port opens inside Enable, so both reports precede its return.
  EXPECT_EQ((std::vector<S>{S::OPENING, S::OPEN}), states->get());
  auto rec = std::make_shared<Recorder>();
  auto log = std::make_shared<TaskLog>();
  // The range 0 to 9 is inclusive, hence the 10 points expected below.
  master->ScanRange(GroupVariationID(20, 0), 0, 9, rec, TaskConfig::With(log));
  ASSERT_TRUE(eventually([&] { return log->done(); }, scaled(10000)));
  EXPECT_EQ(std::vector<TaskCompletion>{TaskCompletion::SUCCESS}, log->get());
  EXPECT_EQ(10u, rec->points().size());
  channel->Shutdown();
  EXPECT_EQ((std::vector<S>{S::OPENING, S::OPEN, S::CLOSED, S::SHUTDOWN}), states->get());
}

TEST(ChannelLifecycle, SerialDeviceThatDoesNotExist)
{
  auto states = std::make_shared<StateLog>();
  DNP3Manager manager(2);
  auto channel = manager.AddSerial("serial", levels::NOTHING, fast_retry(), serial_settings("/nonexistent/tty"), states);
  auto master = channel->AddMaster("master", std::make_shared<Recorder>(), DefaultMasterApplication::Create(),
                                   one_off_read_config());
  ASSERT_TRUE(master->Enable());
  // A missing device fails like a refused connection: retries go on and the listener hears only
  // OPENING and SHUTDOWN.
  ASSERT_TRUE(eventually([&] { return channel->GetStatistics().channel.numOpenFail >= 2; }, scaled(10000)));
  channel->Shutdown();
  EXPECT_EQ((std::vector<S>{S::OPENING, S::SHUTDOWN}), states->get());
}

TEST(ChannelLifecycle, DemandFromUserThreadsRunsOnTheStrand)
{
  TcpSim sim(free_port(), {});
  ASSERT_TRUE(sim.ready);
  auto log = std::make_shared<TaskLog>();
  std::shared_ptr<IMasterScan> scan;
  // Kept past the manager's scope to check demands and the release after its threads end.
  std::shared_ptr<IMaster> master;  // outlives the manager
  {
    DNP3Manager manager(2);
    Tcp t(sim.port, manager);
    ASSERT_TRUE(t.master->Enable());
    ASSERT_TRUE(eventually([&] { return t.states->saw(S::OPEN); }, scaled(10000)));
    // A period far beyond the test: every run after the first is a demanded one.
    scan = t.master->AddRangeScan(GroupVariationID(30, 0), 0, 9, TimeDuration::Minutes(60),
                                  std::make_shared<Recorder>(), TaskConfig::With(log));
    ASSERT_TRUE(eventually([&] { return log->get().size() >= 1; }, scaled(10000)));
    // Two user threads demand while the pool threads run the scans.
    const size_t rounds = 20;
    auto demand = [&] {
      for (size_t i = 0; i < rounds; ++i)
      {
        // Each round waits for a new completion before demanding again; demands from the two
        // threads can merge into one run, so only rounds plus the first run are required, not
        // twice that.
        size_t before = log->get().size();
        scan->Demand();
        if (!eventually([&] { return log->get().size() > before; }, scaled(10000)))
          return;
      }
    };
    std::thread a(demand), b(demand);
    a.join();
    b.join();
    EXPECT_GE(log->get().size(), rounds + 1);
    // Bursts without waiting, while the pool is busy answering: they coalesce
    // into further runs.
    size_t before = log->get().size();
    auto burst = [&] {
      // 500 demands per thread with no waiting, checked only for at least one further run.
      for (int i = 0; i < 500; ++i)
        scan->Demand();
    };
    std::thread c(burst), d(burst);
    c.join();
    d.join();
    EXPECT_TRUE(eventually([&] { return log->get().size() > before; }, scaled(10000)));
    // Every run, scheduled or demanded, has to have succeeded.
    auto results = log->get();
    for (TaskCompletion r : results)
      EXPECT_EQ(TaskCompletion::SUCCESS, r);

    master = t.master;
    t.channel->Shutdown();
    size_t runs = log->get().size();
    scan->Demand();  // after the channel: nothing, and no crash
    // Statistics still answer after the channel shutdown; the count is expected to be at least
    // runs, as each run sends a request.
    EXPECT_TRUE(master->GetStackStatistics().transport.tx.numTransportTx >= runs);  // a strand round trip
    // The demand after shutdown added no completion.
    EXPECT_EQ(runs, log->get().size());
  }
  scan->Demand();  // after the manager, its threads gone: nothing either
  EXPECT_TRUE(log->destroyed.load());
  // The master's last reference is dropped only here, after the manager and its threads are gone.
  master.reset();
}
