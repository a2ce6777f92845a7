/*
 * Declares the TCP client channel: a host list taken in turn and an optional local address to
 * bind, with a single socket reused for each attempt.
 */
#ifndef OPENDNP3_CHANNEL_TCPCLIENTCHANNEL_H
#define OPENDNP3_CHANNEL_TCPCLIENTCHANNEL_H

#include "channel/Channel.h"
#include "opendnp3/channel/IPEndpoint.h"

#include <asio/ip/tcp.hpp>

namespace opendnp3 {

// Persistent TCP client; each failed attempt moves on to the next host.
class TCPClientChannel final : public Channel
{
public:
  TCPClientChannel(std::shared_ptr<IOContext> io,
                   const Logger& logger,
                   const ChannelRetry& retry,
                   std::vector<IPEndpoint> hosts,
                   std::string local,
                   std::shared_ptr<IChannelListener> listener);

protected:
  void phys_open(OpenFn done) override;
  void phys_close() override;
  void phys_read(uint8_t* buf, size_t len, IoFn done) override;
  void phys_write(const uint8_t* buf, size_t len, IoFn done) override;

private:
  std::vector<IPEndpoint> hosts;
  // Empty means the socket is not bound before connecting.
  std::string local;
  // Position of the next host, taken modulo the host count.
  size_t next_host = 0;
  asio::ip::tcp::resolver resolver;
  // Closed and reused for each connection attempt.
  asio::ip::tcp::socket socket;
};

}

#endif
