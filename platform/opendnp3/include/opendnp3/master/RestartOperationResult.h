/*
 * Result of a restart request: a completion summary plus the restart time reported.
 */
#ifndef OPENDNP3_RESTARTOPERATIONRESULT_H
#define OPENDNP3_RESTARTOPERATIONRESULT_H

#include "opendnp3/gen/TaskCompletion.h"
#include "opendnp3/util/TimeDuration.h"

#include <functional>

namespace opendnp3 {

class RestartOperationResult
{
public:
  // A default result reads as a no-communications failure with a default-constructed restartTime.
  RestartOperationResult() : summary(TaskCompletion::FAILURE_NO_COMMS) {}
  RestartOperationResult(TaskCompletion summary_, TimeDuration restartTime_)
      : summary(summary_), restartTime(restartTime_)
  {
  }

  TaskCompletion summary;
  // Time the outstation expects to need for the restart.
  TimeDuration restartTime;
};

typedef std::function<void(const RestartOperationResult&)> RestartOperationCallbackT;

}

#endif
