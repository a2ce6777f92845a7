/*
 * Top-level owner of the shared I/O context, its worker threads and every channel. DNP3ManagerImpl
 * starts the threads at construction, and each runs the asio context until the work guard is
 * released. Channels are added under a mutex to a list that shutdown empties, and once shutdown
 * has run no channel can be added. Destruction shuts the channels down, releases the work guard
 * and joins every thread.
 */
#include "opendnp3/DNP3Manager.h"

#include "channel/SerialChannel.h"
#include "channel/TCPClientChannel.h"

#include <asio/executor_work_guard.hpp>

#include <mutex>
#include <thread>

namespace opendnp3 {

class DNP3ManagerImpl
{
public:
  DNP3ManagerImpl(uint32_t threads,
                  std::shared_ptr<ILogHandler> handler,
                  std::function<void(uint32_t)> on_start,
                  std::function<void(uint32_t)> on_exit)
      : io(std::make_shared<IOContext>()),
        work(asio::make_work_guard(io->ctx)),
        logger(std::move(handler), "manager", levels::ALL)
  {
    // A hint of zero still gets one thread; otherwise nothing would run the context.
    if (threads == 0)
      threads = 1;
    for (uint32_t i = 0; i < threads; ++i)
      pool.emplace_back([this, i, on_start, on_exit]() {
        on_start(i);
        io->ctx.run();
        on_exit(i);
      });
  }

  ~DNP3ManagerImpl()
  {
    // Channels shut down first, while the work guard still keeps the threads in ctx.run() to
    // process their completion handlers.
    shutdown();
    // Dropping the work guard lets ctx.run() return once no work is left, so the joins below can
    // finish.
    work.reset();
    for (auto& t : pool)
      t.join();
    io->stopped.store(true);
  }

  void shutdown()
  {
    // The list is swapped out under the lock, and the channels are shut down after the lock is
    // released, so Shutdown never runs with the mutex held. A second call finds an empty list.
    std::vector<std::shared_ptr<Channel>> doomed;
    {
      std::lock_guard<std::mutex> lock(mutex);
      doomed.swap(channels);
      shut = true;
    }
    for (auto& c : doomed)
      c->Shutdown();
  }

  std::shared_ptr<IChannel> add(std::shared_ptr<Channel> ch)
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Once shut is set, new channels are refused with SHUTTING_DOWN.
    if (shut)
      throw DNP3Error(Error::SHUTTING_DOWN);
    channels.push_back(ch);
    return ch;
  }

  std::shared_ptr<IOContext> io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  Logger logger;
  std::vector<std::thread> pool;
  std::mutex mutex;
  std::vector<std::shared_ptr<Channel>> channels;
  bool shut = false;
};

DNP3Manager::DNP3Manager(uint32_t concurrencyHint,
                         std::shared_ptr<ILogHandler> handler,
                         std::function<void(uint32_t)> onThreadStart,
                         std::function<void(uint32_t)> onThreadExit)
    : impl(new DNP3ManagerImpl(concurrencyHint, std::move(handler), std::move(onThreadStart), std::move(onThreadExit)))
{
}

DNP3Manager::~DNP3Manager() = default;

void DNP3Manager::Shutdown()
{
  impl->shutdown();
}

std::shared_ptr<IChannel> DNP3Manager::AddTCPClient(const std::string& id,
                                                    const LogLevels& levels,
                                                    const ChannelRetry& retry,
                                                    const std::vector<IPEndpoint>& hosts,
                                                    const std::string& local,
                                                    std::shared_ptr<IChannelListener> listener)
{
  // Each channel gets a logger derived from the manager's logger under its own id, then filtered
  // to the caller's levels.
  Logger log = impl->logger.detach(id);
  log.set_filters(levels);
  return impl->add(std::make_shared<TCPClientChannel>(impl->io, log, retry, hosts, local, std::move(listener)));
}

std::shared_ptr<IChannel> DNP3Manager::AddSerial(const std::string& id,
                                                 const LogLevels& levels,
                                                 const ChannelRetry& retry,
                                                 SerialSettings settings,
                                                 std::shared_ptr<IChannelListener> listener)
{
  Logger log = impl->logger.detach(id);
  log.set_filters(levels);
  return impl->add(std::make_shared<SerialChannel>(impl->io, log, retry, std::move(settings), std::move(listener)));
}

}
