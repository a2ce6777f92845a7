/*
 * Reports a finished task: its type, its completion result and its TaskId.
 */
#ifndef OPENDNP3_TASKINFO_H
#define OPENDNP3_TASKINFO_H

#include "opendnp3/gen/MasterTaskType.h"
#include "opendnp3/gen/TaskCompletion.h"
#include "opendnp3/master/TaskId.h"

namespace opendnp3 {

class TaskInfo
{
public:
  TaskInfo(MasterTaskType type_, TaskCompletion result_, TaskId id_) : type(type_), result(result_), id(id_) {}

  MasterTaskType type;
  TaskCompletion result;
  TaskId id;
};

}

#endif
