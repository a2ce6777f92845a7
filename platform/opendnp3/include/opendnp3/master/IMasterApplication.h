/*
 * Callbacks the master makes into user code. All have empty defaults except Now, which stays pure
 * virtual from IUTCTimeSource, so every implementation must supply a clock.
 */
#ifndef OPENDNP3_IMASTERAPPLICATION_H
#define OPENDNP3_IMASTERAPPLICATION_H

#include "opendnp3/app/IINField.h"
#include "opendnp3/gen/MasterTaskType.h"
#include "opendnp3/link/ILinkListener.h"
#include "opendnp3/master/HeaderTypes.h"
#include "opendnp3/master/IUTCTimeSource.h"
#include "opendnp3/master/TaskId.h"
#include "opendnp3/master/TaskInfo.h"

#include <functional>

namespace opendnp3 {

// Sink that receives a Header to be written into the request being built.
typedef std::function<void(const Header&)> WriteHeaderFunT;

class IMasterApplication : public ILinkListener, public IUTCTimeSource
{
public:
  virtual ~IMasterApplication() {}

  // Every response and unsolicited response.
  virtual void OnReceiveIIN(const IINField& /*iin*/) {}
  virtual void OnTaskStart(MasterTaskType /*type*/, TaskId /*id*/) {}
  virtual void OnTaskComplete(const TaskInfo& /*info*/) {}
  // The master's lower layer came up / went down.
  virtual void OnOpen() {}
  virtual void OnClose() {}

  virtual bool AssignClassDuringStartup() { return false; }
  // Receives a function for adding headers to the class assignment request.
  virtual void ConfigureAssignClassRequest(const WriteHeaderFunT& /*fun*/) {}
};

}

#endif
