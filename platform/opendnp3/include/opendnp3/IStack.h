/*
 * Adds Enable, Disable and statistics to IResource's Shutdown. Enable and Disable report success
 * as a bool, which dnp3-read checks.
 */
#ifndef OPENDNP3_ISTACK_H
#define OPENDNP3_ISTACK_H

#include "opendnp3/IResource.h"
#include "opendnp3/StackStatistics.h"

namespace opendnp3 {

class IStack : public IResource
{
public:
  virtual ~IStack() {}

  virtual bool Enable() = 0;
  virtual bool Disable() = 0;
  virtual StackStatistics GetStackStatistics() = 0;
};

}

#endif
