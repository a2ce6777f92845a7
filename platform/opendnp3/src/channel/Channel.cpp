/*
 * Runs a channel's life on one strand. An enabled stack starts try_open, which retries after
 * growing delays; on_opened starts the read loop and brings up enabled stacks. Received bytes go
 * through the parser into route, which hands each frame to one stack. Writes are queued and sent
 * one at a time. close_link increments generation, which makes any pending open, read, write or
 * timer callback return without acting.
 */
#include "channel/Channel.h"

#include "master/MasterStack.h"

#include <algorithm>

namespace opendnp3 {

// delay starts at the minimum retry and grows only while opens keep failing.
Channel::Channel(std::shared_ptr<IOContext> io_,
                 const Logger& logger,
                 const ChannelRetry& retry,
                 std::shared_ptr<IChannelListener> listener)
    : io(std::move(io_)),
      strand(asio::make_strand(io->ctx)),
      logger(logger),
      retry(retry),
      listener(std::move(listener)),
      retry_timer(io->ctx),
      delay(retry.minOpenRetry)
{
}

Channel::~Channel() = default;

LinkStatistics Channel::GetStatistics()
{
  // Read on the strand so parser and channel counters come from one moment; a stopped IO context
  // yields a default LinkStatistics.
  return run_sync<LinkStatistics>(strand, *io, LinkStatistics(), [this]() {
    const LinkParserStats& ps = parser.stats();
    LinkStatistics::Parser p;
    p.numHeaderCrcError = ps.header_crc;
    p.numBodyCrcError = ps.body_crc;
    p.numLinkFrameRx = ps.frames;
    p.numBadLength = ps.bad_length;
    p.numBadFunctionCode = ps.bad_function;
    p.numBadFCV = ps.bad_fcv;
    p.numBadFCB = ps.bad_fcb;
    return LinkStatistics(stats, p);
  });
}

LogLevels Channel::GetLogFilters() const
{
  return logger.get_filters();
}

void Channel::SetLogFilters(const LogLevels& filters)
{
  logger.set_filters(filters);
}

std::shared_ptr<IMaster> Channel::AddMaster(const std::string& id,
                                            std::shared_ptr<ISOEHandler> SOEHandler,
                                            std::shared_ptr<IMasterApplication> application,
                                            const MasterStackConfig& config)
{
  auto self = shared_from_this();
  // run_sync waits for the lambda, so capturing by reference reaches this call's arguments.
  // nullptr is returned after shutdown, for a duplicate address pair, or when the IO context has
  // stopped.
  return run_sync<std::shared_ptr<IMaster>>(strand, *io, nullptr, [&]() -> std::shared_ptr<IMaster> {
    if (shut)
      return nullptr;
    for (auto& s : stacks)
      if (s->addresses() == config.link.GetAddresses())
      {
        DNP_LOG(logger, flags::ERR, "stack with local %u and remote %u already exists", config.link.LocalAddr,
                config.link.RemoteAddr);
        return nullptr;
      }
    auto stack = std::make_shared<MasterStack>(self, logger.detach(id), std::move(SOEHandler),
                                               std::move(application), config);
    stacks.push_back(stack);
    return stack;
  });
}

void Channel::Shutdown()
{
  auto self = shared_from_this();
  run_sync_void(strand, *io, [this]() { shutdown_on_strand(); });
}

void Channel::shutdown_on_strand()
{
  if (shut)
    return;
  // The copy keeps the loop valid if a stack's shutdown calls stack_removed, which erases from
  // stacks.
  auto doomed = stacks;
  // Reports come before shut is set, because report does nothing once shut is true.
  if (close_link())
    report(ChannelState::CLOSED);
  report(ChannelState::SHUTDOWN);
  state = ChannelState::SHUTDOWN;
  shut = true;
  for (auto& s : doomed)
    s->shutdown_on_strand();
  stacks.clear();
  listener.reset();
}

void Channel::report(ChannelState s)
{
  if (shut)
    return;
  DNP_LOG(logger, flags::INFO, "channel state: %s", ChannelStateSpec::to_string(s));
  if (listener)
    listener->OnStateChange(s);
}

size_t Channel::enabled_count() const
{
  return static_cast<size_t>(std::count_if(stacks.begin(), stacks.end(), [](const std::shared_ptr<MasterStack>& s) {
    return s->is_enabled();
  }));
}

// An open channel brings the stack up at once; while an open is pending, on_opened will bring it
// up later.
void Channel::stack_enabled(MasterStack* stack)
{
  if (shut)
    return;
  if (state == ChannelState::OPEN)
  {
    stack->on_lower_up();
    return;
  }
  if (!opening)
  {
    // Reported once per start of connecting, not for every failed attempt.
    state = ChannelState::OPENING;
    report(ChannelState::OPENING);
    // Resets the backoff so the first retry waits minOpenRetry.
    delay = retry.minOpenRetry;
    try_open();
  }
}

// The port closes only when no stack is left enabled.
void Channel::stack_disabled(MasterStack*)
{
  // Connecting stops quietly; only a port that was open is reported closed.
  if (enabled_count() == 0 && close_link())
    report(ChannelState::CLOSED);
}

void Channel::stack_removed(MasterStack* stack)
{
  stacks.erase(std::remove_if(stacks.begin(), stacks.end(),
                              [stack](const std::shared_ptr<MasterStack>& s) { return s.get() == stack; }),
               stacks.end());
  // Removing the last stack stops connecting, but an open port stays open
  // until the channel itself is shut down.
  if (enabled_count() == 0 && state != ChannelState::OPEN)
    close_link();
}

// gen records the current generation; a later close_link changes generation, so this attempt's
// result is then ignored.
void Channel::try_open()
{
  opening = true;
  auto self = shared_from_this();
  unsigned gen = generation;
  phys_open([this, self, gen](const std::error_code& ec) {
    if (gen != generation || shut)
      return;
    if (!ec)
    {
      on_opened();
      return;
    }
    ++stats.numOpenFail;
    DNP_LOG(logger, flags::WARN, "open failed: %s, retrying in %s ms", ec.message().c_str(), delay.ToString().c_str());
    // The timer uses the current delay, and only then is delay advanced with retry.NextDelay for
    // the next failure.
    retry_timer.expires_after(timer_duration(delay));
    delay = retry.NextDelay(delay);
    retry_timer.async_wait(asio::bind_executor(strand, [this, self, gen](const std::error_code& e) {
      if (!e && gen == generation && !shut)
        try_open();
    }));
  });
}

void Channel::on_opened()
{
  opening = false;
  ++stats.numOpen;
  // Starts the parser fresh so bytes from an earlier connection cannot combine with new ones.
  parser.reset();
  state = ChannelState::OPEN;
  report(ChannelState::OPEN);
  start_read();
  // Snapshot, so the loop does not depend on stacks changing while stacks are called.
  auto snapshot = stacks;
  for (auto& s : snapshot)
    if (s->is_enabled())
      s->on_lower_up();
}

bool Channel::close_link()
{
  // Invalidates every callback still pending from the old connection or attempt.
  ++generation;
  retry_timer.cancel();
  bool was_open = state == ChannelState::OPEN;
  if (was_open || opening)
    phys_close();
  opening = false;
  state = ChannelState::CLOSED;
  // Queued frames are dropped; write also refuses new ones until the state is OPEN again.
  txq.clear();
  writing = false;
  if (was_open)
  {
    ++stats.numClose;
    auto snapshot = stacks;
    for (auto& s : snapshot)
      s->on_lower_down();
  }
  return was_open;
}

void Channel::on_failure(const std::error_code& ec)
{
  DNP_LOG(logger, flags::WARN, "connection lost: %s", ec.message().c_str());
  if (close_link())
    report(ChannelState::CLOSED);
  // Reconnects only while some stack is still enabled.
  if (enabled_count() == 0 || shut)
    return;
  state = ChannelState::OPENING;
  report(ChannelState::OPENING);
  opening = true;
  delay = retry.minOpenRetry;
  auto self = shared_from_this();
  unsigned gen = generation;
  // The first attempt waits reconnectDelay; failures after it wait delay, which restarts at
  // minOpenRetry.
  retry_timer.expires_after(timer_duration(retry.reconnectDelay));
  retry_timer.async_wait(asio::bind_executor(strand, [this, self, gen](const std::error_code& e) {
    if (!e && gen == generation && !shut)
      try_open();
  }));
}

void Channel::start_read()
{
  auto self = shared_from_this();
  unsigned gen = generation;
  phys_read(rxbuf, sizeof(rxbuf), [this, self, gen](const std::error_code& ec, size_t n) {
    if (gen != generation || shut)
      return;
    if (ec)
    {
      on_failure(ec);
      return;
    }
    stats.numBytesRx += n;
    DNP_LOG(logger, flags::DBG, "received %zu bytes", n);
    // route runs stack code that may close the link, so generation is checked again before the
    // next read is started.
    parser.feed(rxbuf, n, [this](const LinkFrame& f) { route(f); });
    if (gen == generation && !shut)
      start_read();
  });
}

void Channel::route(const LinkFrame& f)
{
  auto snapshot = stacks;
  // Frames from a master (DIR set) are not for a master; every stack counts them.
  if (f.control & LINK_CTRL_DIR)
  {
    for (auto& s : snapshot)
      if (s->is_online())
        s->on_bad_master_bit();
    return;
  }
  // No station may send from a reserved, self or broadcast address (0xFFF0 and up).
  if (f.src >= 0xFFF0)
    return;
  // A destination of 0xFFFD or higher is a broadcast, accepted only for primary confirmed or
  // unconfirmed user data.
  bool broadcast = f.dest >= 0xFFFD;
  uint8_t func = link_ctrl_func(f.control);
  for (auto& s : snapshot)
  {
    // The first online stack whose remote address equals f.src settles the frame: it gets the
    // frame, or on_unknown_destination, and routing stops.
    if (!s->is_online() || s->addresses().destination != f.src)
      continue;
    if (s->addresses().source == f.dest)
    {
      s->on_frame(f);
      return;
    }
    if (broadcast && link_ctrl_is_primary(f.control)
        && (func == LINK_PRI_CONFIRMED_USER_DATA || func == LINK_PRI_UNCONFIRMED_USER_DATA))
    {
      s->on_frame(f);
      return;
    }
    s->on_unknown_destination(f.dest);
    return;
  }
  // No stack knows f.src, so each online stack whose own address is f.dest is told of the unknown
  // source.
  DNP_LOG(logger, flags::WARN, "frame from unknown source %u to %u dropped", f.src, f.dest);
  for (auto& s : snapshot)
    if (s->is_online() && s->addresses().source == f.dest)
      s->on_unknown_source(f.src);
}

void Channel::write(const uint8_t* data, size_t len)
{
  if (state != ChannelState::OPEN)
    return;
  // The bytes are copied, so the caller may reuse data at once.
  txq.emplace_back(data, data + len);
  if (!writing)
    start_write();
}

void Channel::start_write()
{
  if (txq.empty())
  {
    writing = false;
    return;
  }
  writing = true;
  ++stats.numLinkFrameTx;  // counted when the write starts
  auto self = shared_from_this();
  unsigned gen = generation;
  // The front element stays in place during the write, because emplace_back on a deque keeps
  // references to existing elements valid.
  const auto& buf = txq.front();
  phys_write(buf.data(), buf.size(),
             [this, self, gen](const std::error_code& ec, size_t n) {
               if (gen != generation || shut)
                 return;
               if (ec)
               {
                 on_failure(ec);
                 return;
               }
               stats.numBytesTx += n;
               // A frame leaves the queue only after its write succeeds.
               txq.pop_front();
               start_write();
             });
}

}
