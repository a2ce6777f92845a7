/*
 * Optional link-layer callbacks. Each one has an empty default body, so an implementer overrides
 * only the events it cares about.
 */
#ifndef OPENDNP3_ILINKLISTENER_H
#define OPENDNP3_ILINKLISTENER_H

#include "opendnp3/gen/LinkStatus.h"

#include <cstdint>

namespace opendnp3 {

class ILinkListener
{
public:
  virtual void OnStateChange(LinkStatus /*value*/) {}
  virtual void OnUnknownDestinationAddress(uint16_t /*destination*/) {}
  virtual void OnUnknownSourceAddress(uint16_t /*source*/) {}
  virtual void OnKeepAliveInitiated() {}
  virtual void OnKeepAliveFailure() {}
  virtual void OnKeepAliveSuccess() {}
};

}

#endif
