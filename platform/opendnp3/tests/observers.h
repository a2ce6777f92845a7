/*
 * Test observers that record channel state changes and task results under a mutex, plus a helper
 * that builds the master configuration for a one-off read. get() returns a copy, so callers can
 * inspect the history while callbacks keep arriving.
 */
#ifndef OPENDNP3_TESTS_OBSERVERS_H
#define OPENDNP3_TESTS_OBSERVERS_H

#include "opendnp3/channel/IChannelListener.h"
#include "opendnp3/master/ITaskCallback.h"
#include "opendnp3/master/MasterStackConfig.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

// Thread-safe records of channel states and task results for the tests.
class StateLog final : public opendnp3::IChannelListener
{
public:
  void OnStateChange(opendnp3::ChannelState s) override
  {
    std::lock_guard<std::mutex> lock(mutex);
    states.push_back(s);
  }
  std::vector<opendnp3::ChannelState> get()
  {
    std::lock_guard<std::mutex> lock(mutex);
    return states;
  }
  // True once state s has been recorded at least times times, counting every occurrence in the
  // history.
  bool saw(opendnp3::ChannelState s, size_t times = 1)
  {
    auto v = get();
    return static_cast<size_t>(std::count(v.begin(), v.end(), s)) >= times;
  }

private:
  std::mutex mutex;
  std::vector<opendnp3::ChannelState> states;
};

class TaskLog final : public opendnp3::ITaskCallback
{
public:
  // starts and destroyed are atomics and need no lock; only results is guarded by the mutex.
  void OnStart() override { ++starts; }
  void OnComplete(opendnp3::TaskCompletion r) override
  {
    std::lock_guard<std::mutex> lock(mutex);
    results.push_back(r);
  }
  void OnDestroyed() override { destroyed = true; }

  std::vector<opendnp3::TaskCompletion> get()
  {
    std::lock_guard<std::mutex> lock(mutex);
    return results;
  }
  // True after the first OnComplete.
  bool done() { return !get().empty(); }

  std::atomic<int> starts{0};
  std::atomic<bool> destroyed{false};

private:
  std::mutex mutex;
  std::vector<opendnp3::TaskCompletion> results;
};

// Master settings of a one-off read (no start-up polls, no unsolicited
// changes), local address 1 and outstation 10 as the simulator uses them.
inline opendnp3::MasterStackConfig one_off_read_config(int timeout_s = 5)
{
  opendnp3::MasterStackConfig cfg;
  // Only these fields differ from a default-constructed MasterStackConfig.
  cfg.master.responseTimeout = opendnp3::TimeDuration::Seconds(timeout_s);
  cfg.master.disableUnsolOnStartup = false;
  cfg.master.unsolClassMask = opendnp3::ClassField::None();
  cfg.master.startupIntegrityClassMask = opendnp3::ClassField::None();
  cfg.master.integrityOnEventOverflowIIN = false;
  cfg.link.LocalAddr = 1;
  cfg.link.RemoteAddr = 10;
  return cfg;
}

#endif
