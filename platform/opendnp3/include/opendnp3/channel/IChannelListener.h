/*
 * Callback interface through which a channel reports its new ChannelState.
 */
#ifndef OPENDNP3_ICHANNELLISTENER_H
#define OPENDNP3_ICHANNELLISTENER_H

#include "opendnp3/gen/ChannelState.h"

namespace opendnp3 {

class IChannelListener
{
public:
  virtual ~IChannelListener() {}

  virtual void OnStateChange(ChannelState state) = 0;
};

}

#endif
