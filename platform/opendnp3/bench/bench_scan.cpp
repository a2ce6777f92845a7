// Round trip of one range scan (READ g30 0..9 and its response) against the
// outstation simulator on loopback. The simulator is found through FB_BIN_DIR
// or next to this program.
#include "opendnp3/DNP3Manager.h"
#include "null_soe_handler.h"
#include "opendnp3/master/DefaultMasterApplication.h"
#include "observers.h"
#include "sim_process.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

using namespace opendnp3;

namespace {

// Counts analog points. The same instance is passed to every scan, including the warm-up attempts,
// so the count accumulates.
class Null final : public NullSOEHandler
{
public:
  using NullSOEHandler::Process;
  void Process(const HeaderInfo&, const ICollection<Indexed<Analog>>& v) override { points += v.Count(); }
  size_t points = 0;
};

class Waiter final : public ITaskCallback
{
public:
  void OnStart() override {}
  // Runs on the library's thread. It records the result and wakes the benchmark thread waiting in
  // wait.
  void OnComplete(TaskCompletion r) override
  {
    std::lock_guard<std::mutex> lock(m);
    result = r;
    done = true;
    cv.notify_all();
  }
  void OnDestroyed() override {}
  // Resets done after waking, so one Waiter can serve every scan in turn. This relies on at most
  // one scan being outstanding at a time.
  TaskCompletion wait()
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [this] { return done; });
    done = false;
    return result;
  }

private:
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  TaskCompletion result = TaskCompletion::FAILURE_NO_COMMS;
};

// With FB_BIN_DIR set, the simulator is looked for in that directory; otherwise it is looked for
// in the directory part of argv0. If argv0 has no slash, rfind gives npos, npos + 1 wraps to 0,
// and the result is the bare name "dnp3-outstation".
std::string simulator(const char* argv0)
{
  if (const char* bin = std::getenv("FB_BIN_DIR"))
    return std::string(bin) + "/dnp3-outstation";
  std::string self(argv0);
  return self.substr(0, self.rfind('/') + 1) + "dnp3-outstation";
}

// Set in main before any benchmark runs.
std::string g_sim;

void BM_RangeScanRoundTrip(benchmark::State& state)
{
  uint16_t port = free_port();
  std::string addr = "127.0.0.1:" + std::to_string(port);
  std::vector<std::string> args = {g_sim, "--tcp", addr, "--address", "10", "--master", "1", "--change-ms", "0"};
  ChildProcess sim(args);
  if (!sim.running())
  {
    state.SkipWithError("cannot start the simulator");
    return;
  }
  {
    // This inner scope ends before sim does, so the manager, channel and master are destroyed
    // while the simulator, declared earlier, is still alive.
    DNP3Manager manager(1);
    auto channel = manager.AddTCPClient("tcpclient", levels::NOTHING,
                                        ChannelRetry(TimeDuration::Milliseconds(20), TimeDuration::Milliseconds(100)),
                                        {IPEndpoint("127.0.0.1", port)}, "0.0.0.0", nullptr);
    auto master =
        channel->AddMaster("bench", std::make_shared<Null>(), DefaultMasterApplication::Create(), one_off_read_config());
    master->Enable();
    auto soe = std::make_shared<Null>();
    auto waiter = std::make_shared<Waiter>();
    // Until the channel is up a scan fails at once; retry until one succeeds.
    for (int i = 0; i < 500; ++i)
    {
      master->ScanRange(GroupVariationID(30, 0), 0, 9, soe, TaskConfig::With(waiter));
      // If all 500 attempts fail, timing still begins, and the first failed timed scan marks the
      // benchmark skipped with an error.
      if (waiter->wait() == TaskCompletion::SUCCESS)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (auto _ : state)
    {
      master->ScanRange(GroupVariationID(30, 0), 0, 9, soe, TaskConfig::With(waiter));
      if (waiter->wait() != TaskCompletion::SUCCESS)
      {
        state.SkipWithError("scan failed");
        break;
      }
    }
    // This is the total over warm-up and timed scans, not a per-scan figure.
    state.counters["points"] = static_cast<double>(soe->points);
    master->Shutdown();
    channel->Shutdown();
  }
}

}

// Wall time is used because the work happens on the manager's thread and in the simulator process,
// not on the timing thread.
BENCHMARK(BM_RangeScanRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
  g_sim = simulator(argv[0]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
