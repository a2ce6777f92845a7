#ifndef OPENDNP3_CHANNEL_SERIALCHANNEL_H
#define OPENDNP3_CHANNEL_SERIALCHANNEL_H

#include "channel/Channel.h"
#include "opendnp3/channel/SerialSettings.h"

#include <asio/serial_port.hpp>

namespace opendnp3 {

// Serial port channel; the port is opened only while a stack is enabled. The
// open is synchronous, so OPEN follows OPENING at once, and the first frame may
// go out right after it: SerialSettings::asyncOpenDelay is kept but not applied.
class SerialChannel final : public Channel
{
public:
  SerialChannel(std::shared_ptr<IOContext> io,
                const Logger& logger,
                const ChannelRetry& retry,
                SerialSettings settings,
                std::shared_ptr<IChannelListener> listener);

protected:
  void phys_open(OpenFn done) override;
  void phys_close() override;
  void phys_read(uint8_t* buf, size_t len, IoFn done) override;
  void phys_write(const uint8_t* buf, size_t len, IoFn done) override;

private:
  std::error_code configure();

  SerialSettings settings;
  asio::serial_port port;
};

}

#endif
