/*
 * A master application whose hooks all do nothing: it declines startup class assignment and
 * ignores IIN, task and link-state callbacks. Only Now has a body outside this header. Create
 * hands one out as a shared IMasterApplication.
 */
#ifndef OPENDNP3_DEFAULTMASTERAPPLICATION_H
#define OPENDNP3_DEFAULTMASTERAPPLICATION_H

#include "opendnp3/master/IMasterApplication.h"

#include <memory>

namespace opendnp3 {

class DefaultMasterApplication final : public IMasterApplication
{
public:
  DefaultMasterApplication() {}

  static std::shared_ptr<IMasterApplication> Create() { return std::make_shared<DefaultMasterApplication>(); }

  void OnReceiveIIN(const IINField& /*iin*/) final {}
  void OnTaskStart(MasterTaskType /*type*/, TaskId /*id*/) final {}
  void OnTaskComplete(const TaskInfo& /*info*/) final {}
  bool AssignClassDuringStartup() final { return false; }
  void ConfigureAssignClassRequest(const WriteHeaderFunT& /*fun*/) final {}
  UTCTimestamp Now() final;
  void OnStateChange(LinkStatus /*value*/) final {}
};

}

#endif
