/*
 * A channel listener that writes each state change to standard output as human-readable text.
 * Create returns one as a shared pointer, ready to attach to a channel.
 */
#ifndef OPENDNP3_PRINTINGCHANNELLISTENER_H
#define OPENDNP3_PRINTINGCHANNELLISTENER_H

#include "opendnp3/channel/IChannelListener.h"
#include "opendnp3/util/Uncopyable.h"

#include <iostream>
#include <memory>

namespace opendnp3 {

class PrintingChannelListener final : public IChannelListener, private Uncopyable
{
public:
  void OnStateChange(ChannelState state) override
  {
    std::cout << "channel state change: " << ChannelStateSpec::to_human_string(state) << std::endl;
  }

  static std::shared_ptr<IChannelListener> Create() { return std::make_shared<PrintingChannelListener>(); }

  /* Must be public because std::make_shared in Create needs an accessible constructor. */
  PrintingChannelListener() {}
};

}

#endif
