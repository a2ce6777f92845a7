#ifndef OPENDNP3_CHANNEL_CHANNEL_H
#define OPENDNP3_CHANNEL_CHANNEL_H

#include "channel/IO.h"
#include "link/parser.h"
#include "logging/Logger.h"
#include "opendnp3/channel/ChannelRetry.h"
#include "opendnp3/channel/IChannel.h"
#include "opendnp3/channel/IChannelListener.h"

#include <deque>
#include <functional>
#include <system_error>
#include <vector>

namespace opendnp3 {

class MasterStack;

// A channel owns one physical connection and the strand every stack on it runs on.
// It opens while at least one stack is enabled, retrying per the ChannelRetry policy,
// and routes received link frames to the stack with the matching addresses.
class Channel : public IChannel, public std::enable_shared_from_this<Channel>
{
public:
  Channel(std::shared_ptr<IOContext> io,
          const Logger& logger,
          const ChannelRetry& retry,
          std::shared_ptr<IChannelListener> listener);
  ~Channel() override;

  LinkStatistics GetStatistics() override;
  LogLevels GetLogFilters() const override;
  void SetLogFilters(const LogLevels& filters) override;
  std::shared_ptr<IMaster> AddMaster(const std::string& id,
                                     std::shared_ptr<ISOEHandler> SOEHandler,
                                     std::shared_ptr<IMasterApplication> application,
                                     const MasterStackConfig& config) override;
  void Shutdown() override;

  // Called by stacks, on the strand.
  void stack_enabled(MasterStack* stack);
  void stack_disabled(MasterStack* stack);
  void stack_removed(MasterStack* stack);
  void write(const uint8_t* data, size_t len);
  bool is_open() const { return state == ChannelState::OPEN; }

  std::shared_ptr<IOContext> io;
  Strand strand;

protected:
  using IoFn = std::function<void(const std::error_code&, size_t)>;
  using OpenFn = std::function<void(const std::error_code&)>;

  // Physical layer, called on the strand. A failed open makes the next one try
  // the next endpoint where there are several. done may run inline.
  virtual void phys_open(OpenFn done) = 0;
  virtual void phys_close() = 0;
  virtual void phys_read(uint8_t* buf, size_t len, IoFn done) = 0;
  virtual void phys_write(const uint8_t* buf, size_t len, IoFn done) = 0;

  Logger logger;

private:
  // Tells the listener; every call is reported, repeats included.
  void report(ChannelState s);
  void try_open();
  void on_opened();
  void on_failure(const std::error_code& ec);
  // Closes the port or stops connecting; returns whether it was open.
  bool close_link();
  void start_read();
  void start_write();
  void route(const LinkFrame& f);
  size_t enabled_count() const;
  void shutdown_on_strand();

  ChannelRetry retry;
  std::shared_ptr<IChannelListener> listener;
  asio::steady_timer retry_timer;
  std::vector<std::shared_ptr<MasterStack>> stacks;
  ChannelState state = ChannelState::CLOSED;
  bool opening = false;
  bool shut = false;
  unsigned generation = 0;
  TimeDuration delay;
  LinkParser parser;
  uint8_t rxbuf[4096];
  std::deque<std::vector<uint8_t>> txq;
  bool writing = false;
  LinkStatistics::Channel stats;
};

}

#endif
