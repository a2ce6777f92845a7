/*
 * Per-task options: a TaskId that may be undefined and a shared ITaskCallback that may be null.
 * There is no default constructor; Default() leaves both unset, and With() sets only the callback.
 */
#ifndef OPENDNP3_TASKCONFIG_H
#define OPENDNP3_TASKCONFIG_H

#include "opendnp3/master/ITaskCallback.h"
#include "opendnp3/master/TaskId.h"

#include <memory>

namespace opendnp3 {

class TaskConfig
{
public:
  TaskConfig(TaskId taskId, std::shared_ptr<ITaskCallback> pCallback) : taskId(taskId), pCallback(pCallback) {}

  static TaskConfig Default() { return TaskConfig(TaskId::Undefined(), nullptr); }
  static TaskConfig With(std::shared_ptr<ITaskCallback> callback) { return TaskConfig(TaskId::Undefined(), callback); }

  TaskConfig() = delete;

  TaskId taskId;
  std::shared_ptr<ITaskCallback> pCallback;
};

}

#endif
