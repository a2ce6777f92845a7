/*
 * Serial physical layer for Channel. phys_open opens and configures the port synchronously and
 * calls done inline with the outcome. Reads and writes are asio async operations whose handlers
 * are bound to the channel's strand.
 */
#include "channel/SerialChannel.h"

#include <asio/bind_executor.hpp>
#include <asio/write.hpp>

namespace opendnp3 {

SerialChannel::SerialChannel(std::shared_ptr<IOContext> io,
                             const Logger& logger,
                             const ChannelRetry& retry,
                             SerialSettings settings,
                             std::shared_ptr<IChannelListener> listener)
    : Channel(io, logger, retry, std::move(listener)), settings(std::move(settings)), port(io->ctx)
{
}

std::error_code SerialChannel::configure()
{
  using sp = asio::serial_port_base;
  std::error_code ec;
  // Options are set in order, each only if the previous one succeeded, so the first error is the
  // one returned.
  port.set_option(sp::baud_rate(static_cast<unsigned>(settings.baud)), ec);
  if (!ec)
    port.set_option(sp::character_size(static_cast<unsigned>(settings.dataBits)), ec);
  if (!ec)
  {
    // Any parity other than Even or Odd is applied as none.
    auto p = settings.parity == Parity::Even ? sp::parity::even
             : settings.parity == Parity::Odd ? sp::parity::odd
                                              : sp::parity::none;
    port.set_option(sp::parity(p), ec);
  }
  if (!ec)
  {
    // StopBits::None has no line meaning; it is applied as one stop bit.
    auto s = settings.stopBits == StopBits::OnePointFive ? sp::stop_bits::onepointfive
             : settings.stopBits == StopBits::Two         ? sp::stop_bits::two
                                                          : sp::stop_bits::one;
    port.set_option(sp::stop_bits(s), ec);
  }
  if (!ec)
  {
    // Any flow type other than Hardware or XONXOFF is applied as none.
    auto f = settings.flowType == FlowControl::Hardware  ? sp::flow_control::hardware
             : settings.flowType == FlowControl::XONXOFF ? sp::flow_control::software
                                                         : sp::flow_control::none;
    port.set_option(sp::flow_control(f), ec);
  }
  return ec;
}

void SerialChannel::phys_open(OpenFn done)
{
  std::error_code ec;
  DNP_LOG(logger, flags::INFO, "opening %s", settings.deviceName.c_str());
  port.open(settings.deviceName, ec);
  if (!ec)
    ec = configure();
  if (ec)
  {
    std::error_code ignore;
    // A failed configure closes the port so the next attempt opens it afresh; the close error is
    // ignored and the open error is reported.
    port.close(ignore);
  }
  done(ec);
}

void SerialChannel::phys_close()
{
  std::error_code ec;
  // cancel makes pending reads and writes complete with an error before close; errors from both
  // are ignored.
  port.cancel(ec);
  port.close(ec);
}

void SerialChannel::phys_read(uint8_t* buf, size_t len, IoFn done)
{
  port.async_read_some(asio::buffer(buf, len), asio::bind_executor(strand, std::move(done)));
}

void SerialChannel::phys_write(const uint8_t* buf, size_t len, IoFn done)
{
  // async_write completes only when the whole buffer is sent or an error occurs.
  asio::async_write(port, asio::buffer(buf, len), asio::bind_executor(strand, std::move(done)));
}

}
