/*
 * A task identifier that is either defined with a caller-chosen int or undefined. It can only be
 * built through Defined and Undefined.
 */
#ifndef OPENDNP3_TASKID_H
#define OPENDNP3_TASKID_H

namespace opendnp3 {

class TaskId
{
public:
  TaskId() = delete;

  static TaskId Defined(int id) { return TaskId(id, true); }
  /* An undefined id reads back as -1. */
  static TaskId Undefined() { return TaskId(-1, false); }

  int GetId() const { return id; }
  bool IsDefined() const { return isDefined; }

private:
  TaskId(int id, bool isDefined) : id(id), isDefined(isDefined) {}

  int id;
  bool isDefined;
};

}

#endif
