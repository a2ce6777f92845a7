#ifndef OPENDNP3_ICHANNEL_H
#define OPENDNP3_ICHANNEL_H

#include "opendnp3/IResource.h"
#include "opendnp3/link/LinkStatistics.h"
#include "opendnp3/logging/LogLevels.h"
#include "opendnp3/master/IMaster.h"
#include "opendnp3/master/IMasterApplication.h"
#include "opendnp3/master/ISOEHandler.h"
#include "opendnp3/master/MasterStackConfig.h"

#include <memory>
#include <string>

namespace opendnp3 {

// A communication channel (TCP client or serial port) shared by the stacks added to it.
class IChannel : public IResource
{
public:
  virtual ~IChannel() {}

  virtual LinkStatistics GetStatistics() = 0;
  virtual opendnp3::LogLevels GetLogFilters() const = 0;
  virtual void SetLogFilters(const opendnp3::LogLevels& filters) = 0;

  // Null when another stack on this channel already uses the same address pair.
  virtual std::shared_ptr<IMaster> AddMaster(const std::string& id,
                                             std::shared_ptr<ISOEHandler> SOEHandler,
                                             std::shared_ptr<IMasterApplication> application,
                                             const MasterStackConfig& config)
      = 0;
};

}

#endif
