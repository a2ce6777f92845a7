#ifndef OPENDNP3_ITASKCALLBACK_H
#define OPENDNP3_ITASKCALLBACK_H

#include "opendnp3/gen/TaskCompletion.h"

namespace opendnp3 {

class ITaskCallback
{
public:
  // The request is about to be sent.
  virtual void OnStart() = 0;
  // Once per run of the task.
  virtual void OnComplete(TaskCompletion result) = 0;
  // The task object is gone; no further calls.
  virtual void OnDestroyed() = 0;
};

}

#endif
