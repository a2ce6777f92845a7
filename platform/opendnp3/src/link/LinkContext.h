#ifndef OPENDNP3_LINK_LINKCONTEXT_H
#define OPENDNP3_LINK_LINKCONTEXT_H

#include "link/frame.h"
#include "logging/Logger.h"
#include "opendnp3/link/ILinkListener.h"
#include "opendnp3/link/LinkConfig.h"

#include <functional>

namespace opendnp3 {

// Master-side link rules for one remote station: answers the outstation's
// primary frames, filters repeated confirmed data, runs the keep-alive exchange.
// Frames given to on_frame are already checked for CRC, function and address.
class LinkContext
{
public:
  using BytesFn = std::function<void(const uint8_t* data, size_t len)>;

  LinkContext(const LinkConfig& cfg, const Logger& logger, BytesFn send_frame, BytesFn deliver);

  void set_listener(ILinkListener* l) { listener = l; }
  void on_frame(const LinkFrame& f);
  void send_unconfirmed(const uint8_t* data, size_t len);

  // Keep-alive: request_status sends REQUEST_LINK_STATUS; status_timeout reports a
  // failure if no answer came. Both return whether anything changed.
  void request_status();
  bool status_timeout();
  bool awaiting_status() const { return waiting_status; }
  void reset();
  // Frames the link rules did not expect (replies nobody asked for, confirmed
  // data before a reset, non-data broadcasts); never reset.
  uint64_t unexpected_frames() const { return unexpected; }

private:
  void send_secondary(uint8_t func);

  LinkConfig cfg;
  Logger logger;
  BytesFn send_frame;
  BytesFn deliver;
  ILinkListener* listener = nullptr;
  bool secondary_reset = false;
  bool expected_fcb = true;
  bool waiting_status = false;
  uint64_t unexpected = 0;
};

}

#endif
