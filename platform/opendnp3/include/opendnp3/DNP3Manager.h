/*
 * DNP3Manager forwards to DNP3ManagerImpl through a unique_ptr, so this header only needs a
 * forward declaration. Declaring the destructor here, instead of defaulting it inline, lets the
 * impl type stay incomplete in this header. Callers such as dnp3-read create a manager, add a TCP
 * channel, add a master to that channel, and then shut the channel down.
 */
#ifndef OPENDNP3_DNP3MANAGER_H
#define OPENDNP3_DNP3MANAGER_H

#include "opendnp3/ErrorCodes.h"
#include "opendnp3/channel/ChannelRetry.h"
#include "opendnp3/channel/IChannel.h"
#include "opendnp3/channel/IChannelListener.h"
#include "opendnp3/channel/IPEndpoint.h"
#include "opendnp3/channel/SerialSettings.h"
#include "opendnp3/gen/ChannelState.h"
#include "opendnp3/logging/ILogHandler.h"
#include "opendnp3/logging/LogLevels.h"
#include "opendnp3/util/TimeDuration.h"

#include <functional>
#include <memory>
#include <system_error>
#include <vector>

namespace opendnp3 {

class DNP3ManagerImpl;

// Root object: owns the worker threads and every channel created through it.
class DNP3Manager
{
public:
  // By default there is no log handler, and the thread start and exit hooks do nothing.
  DNP3Manager(uint32_t concurrencyHint,
              std::shared_ptr<opendnp3::ILogHandler> handler = std::shared_ptr<opendnp3::ILogHandler>(),
              std::function<void(uint32_t)> onThreadStart = [](uint32_t) {},
              std::function<void(uint32_t)> onThreadExit = [](uint32_t) {});

  ~DNP3Manager();

  // Shuts every channel down; the threads keep running until destruction.
  void Shutdown();

  std::shared_ptr<IChannel> AddTCPClient(const std::string& id,
                                         const opendnp3::LogLevels& levels,
                                         const ChannelRetry& retry,
                                         const std::vector<IPEndpoint>& hosts,
                                         const std::string& local,
                                         std::shared_ptr<IChannelListener> listener);

  std::shared_ptr<IChannel> AddSerial(const std::string& id,
                                      const opendnp3::LogLevels& levels,
                                      const ChannelRetry& retry,
                                      SerialSettings settings,
                                      std::shared_ptr<IChannelListener> listener);

private:
  std::unique_ptr<DNP3ManagerImpl> impl;
};

}

#endif
