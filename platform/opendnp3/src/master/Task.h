#ifndef OPENDNP3_MASTER_TASK_H
#define OPENDNP3_MASTER_TASK_H

#include "opendnp3/gen/FunctionCode.h"
#include "opendnp3/gen/MasterTaskType.h"
#include "opendnp3/master/HeaderTypes.h"
#include "opendnp3/master/ISOEHandler.h"
#include "opendnp3/master/RestartOperationResult.h"
#include "opendnp3/master/TaskConfig.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace opendnp3 {

// One request the master can make, with its scheduling state. Lower priority
// numbers run first when several are due.
struct MasterTask
{
  using Clock = std::chrono::steady_clock;

  MasterTask(MasterTaskType type, int priority, FunctionCode func, TaskConfig config)
      : type(type), priority(priority), func(func), config(std::move(config))
  {
  }
  ~MasterTask()
  {
    if (config.pCallback)
      config.pCallback->OnDestroyed();
  }

  bool builtin() const { return type != MasterTaskType::USER_TASK; }

  MasterTaskType type;
  int priority;
  FunctionCode func;
  TaskConfig config;
  std::vector<Header> headers;
  std::vector<uint8_t> objects;  // pre-encoded objects appended after the headers
  std::shared_ptr<ISOEHandler> handler;  // READs only
  RestartOperationCallbackT restart_cb;
  TimeDuration restart_time;  // from g52: restart time, or turnaround of DELAY_MEASURE
  // Fills in objects that depend on the moment of sending (time writes).
  std::function<void(MasterTask&)> prepare;

  bool enabled = true;
  bool periodic = false;
  TimeDuration period;
  Clock::time_point due = Clock::now();
  bool one_shot = false;
  Clock::time_point start_deadline;
  TimeDuration retry_delay;
  bool blocking = false;  // failed by time-out; holds back lower priorities until it succeeds
};

}

#endif
