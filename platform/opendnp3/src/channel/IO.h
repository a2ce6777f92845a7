#ifndef OPENDNP3_CHANNEL_IO_H
#define OPENDNP3_CHANNEL_IO_H

#include "opendnp3/util/TimeDuration.h"

#include <asio/bind_executor.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <atomic>
#include <future>
#include <memory>

namespace opendnp3 {

// The manager's event loop; stopped once its threads have been joined, after which
// nothing may be posted to it any more.
struct IOContext
{
  asio::io_context ctx;
  std::atomic<bool> stopped{false};
};

using Strand = asio::strand<asio::io_context::executor_type>;

// Runs f on the strand and waits for its result; runs inline when already on it.
template<class R, class F> R run_sync(Strand& strand, IOContext& io, R fallback, F&& f)
{
  if (strand.running_in_this_thread())
    return f();
  if (io.stopped.load())
    return fallback;
  std::promise<R> p;
  auto fut = p.get_future();
  asio::post(strand, [&p, &f]() { p.set_value(f()); });
  return fut.get();
}

template<class F> void run_sync_void(Strand& strand, IOContext& io, F&& f)
{
  run_sync<bool>(strand, io, false, [&f]() {
    f();
    return true;
  });
}

// Converts a duration for an asio timer, treating huge values as "a year" so
// that TimeDuration::Max() cannot overflow the timer's arithmetic.
static inline std::chrono::steady_clock::duration timer_duration(const TimeDuration& d)
{
  const auto year = std::chrono::hours(24 * 365);
  if (d.value > year)
    return year;
  if (d.value < std::chrono::steady_clock::duration::zero())
    return std::chrono::steady_clock::duration::zero();
  return d.value;
}

}

#endif
