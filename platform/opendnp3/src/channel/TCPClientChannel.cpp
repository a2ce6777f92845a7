/*
 * TCP client physical layer for Channel. Each open takes the next host in turn, resolves it,
 * optionally binds a local address, and connects to the first resolved endpoint. Handlers are
 * bound to the channel's strand.
 */
#include "channel/TCPClientChannel.h"

#include <asio/bind_executor.hpp>
#include <asio/write.hpp>

namespace opendnp3 {

TCPClientChannel::TCPClientChannel(std::shared_ptr<IOContext> io,
                                   const Logger& logger,
                                   const ChannelRetry& retry,
                                   std::vector<IPEndpoint> hosts,
                                   std::string local,
                                   std::shared_ptr<IChannelListener> listener)
    : Channel(io, logger, retry, std::move(listener)),
      hosts(std::move(hosts)),
      local(std::move(local)),
      resolver(io->ctx),
      socket(io->ctx)
{
}

void TCPClientChannel::phys_open(OpenFn done)
{
  if (hosts.empty())
  {
    // With no hosts the error is posted rather than called inline, and Channel schedules its usual
    // retry.
    asio::post(strand, [done]() { done(asio::error::host_not_found); });
    return;
  }
  // next_host rises on every attempt, so with hosts A and B the attempts go A, B, A, B.
  const IPEndpoint& host = hosts[next_host % hosts.size()];
  ++next_host;
  DNP_LOG(logger, flags::INFO, "connecting to %s:%u", host.address.c_str(), host.port);
  auto self = shared_from_this();
  resolver.async_resolve(
      host.address, std::to_string(host.port),
      asio::bind_executor(strand, [this, self, done](const std::error_code& ec,
                                                     asio::ip::tcp::resolver::results_type results) {
        if (ec)
        {
          done(ec);
          return;
        }
        std::error_code err;
        // Closes any socket left from an earlier attempt before it is reused.
        socket.close(err);
        auto bind_addr = asio::ip::make_address(local.empty() ? "0.0.0.0" : local, err);
        if (!err && !bind_addr.is_unspecified())
        {
          // The socket family follows the bind address, so a v6 local address needs v6 hosts.
          socket.open(bind_addr.is_v6() ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), err);
          if (!err)
            socket.bind(asio::ip::tcp::endpoint(bind_addr, 0), err);
          if (err)
          {
            done(err);
            return;
          }
        }
        // Connect to the first resolved address; a range connect would drop the local binding.
        socket.async_connect(results.begin()->endpoint(), asio::bind_executor(strand, done));
      }));
}

void TCPClientChannel::phys_close()
{
  std::error_code ec;
  // Cancels a resolve still pending so its handler completes with an error.
  resolver.cancel();
  socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  socket.close(ec);
}

void TCPClientChannel::phys_read(uint8_t* buf, size_t len, IoFn done)
{
  socket.async_read_some(asio::buffer(buf, len), asio::bind_executor(strand, std::move(done)));
}

void TCPClientChannel::phys_write(const uint8_t* buf, size_t len, IoFn done)
{
  asio::async_write(socket, asio::buffer(buf, len), asio::bind_executor(strand, std::move(done)));
}

}
