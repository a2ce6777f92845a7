#ifndef OPENDNP3_LINKCONFIG_H
#define OPENDNP3_LINKCONFIG_H

#include "opendnp3/link/Addresses.h"
#include "opendnp3/util/TimeDuration.h"

namespace opendnp3 {

struct LinkConfig
{
  LinkConfig() = delete;

  LinkConfig(bool isMaster, uint16_t localAddr, uint16_t remoteAddr, TimeDuration timeout, TimeDuration keepAliveTimeout)
      : IsMaster(isMaster),
        LocalAddr(localAddr),
        RemoteAddr(remoteAddr),
        Timeout(timeout),
        KeepAliveTimeout(keepAliveTimeout)
  {
  }

  [[deprecated("useConfirms is ignored")]] LinkConfig(bool isMaster, bool useConfirms)
      : LinkConfig(isMaster)
  {
    (void)useConfirms;
  }

  LinkConfig(bool isMaster)
      : IsMaster(isMaster),
        LocalAddr(isMaster ? 1 : 1024),
        RemoteAddr(isMaster ? 1024 : 1),
        Timeout(TimeDuration::Seconds(1)),
        KeepAliveTimeout(TimeDuration::Minutes(1))
  {
  }

  Addresses GetAddresses() const { return Addresses(this->LocalAddr, this->RemoteAddr); }

  // Sets the DIR bit on every frame this end sends.
  bool IsMaster;
  uint16_t LocalAddr;
  uint16_t RemoteAddr;
  // Wait for a secondary reply (link-status request).
  TimeDuration Timeout;
  // Idle time before a link-status request; TimeDuration::Max() turns it off.
  TimeDuration KeepAliveTimeout;
};

}

#endif
