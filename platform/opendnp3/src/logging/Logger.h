/*
 * Declares the internal Logger: a named source that formats messages and forwards them to a shared
 * ILogHandler. Its level mask is atomic, so filters can change while other threads log. DNP_LOG
 * tests the mask before formatting, so a disabled message costs one atomic load and its arguments
 * are not evaluated.
 */
#ifndef OPENDNP3_LOGGING_LOGGER_IMPL_H
#define OPENDNP3_LOGGING_LOGGER_IMPL_H

#include "opendnp3/logging/ILogHandler.h"
#include "opendnp3/logging/Logger.h"

#include <atomic>
#include <memory>
#include <string>

namespace opendnp3 {

// A named log source with its own filter; copies share the handler.
class Logger
{
public:
  Logger(std::shared_ptr<ILogHandler> handler, std::string id, LogLevels levels)
      : handler(std::move(handler)), id(std::move(id)), levels(levels.get_value())
  {
  }

  // The new logger shares the handler and copies the current filters; later changes to either
  // logger's filters do not affect the other.
  Logger detach(const std::string& new_id) const { return Logger(handler, new_id, get_filters()); }

  // With no handler, every level reads as disabled.
  bool is_enabled(const LogLevel& level) const { return handler && (levels.load() & level.value) != 0; }
  void set_filters(const LogLevels& f) { levels.store(f.get_value()); }
  LogLevels get_filters() const { return LogLevels(levels.load()); }
  const std::string& name() const { return id; }

  void log(const LogLevel& level, const char* location, const char* fmt, ...) const
      __attribute__((format(printf, 4, 5)));

  // std::atomic cannot be copied, so the copy takes a snapshot of the mask.
  Logger(const Logger& o) : handler(o.handler), id(o.id), levels(o.levels.load()) {}

private:
  std::shared_ptr<ILogHandler> handler;
  std::string id;
  std::atomic<int32_t> levels;
};

#define DNP_STR2(x) #x
#define DNP_STR(x) DNP_STR2(x)
// The two-step stringification expands __LINE__ first, producing a literal such as
// "frame.cpp(42)".
#define DNP_LOCATION __FILE__ "(" DNP_STR(__LINE__) ")"

// The do/while(0) wrapper makes the macro a single statement that stays correct after an unbraced
// if.
#define DNP_LOG(logger, flag, ...)                        \
  do                                                      \
  {                                                       \
    if ((logger).is_enabled(flag))                        \
      (logger).log(flag, DNP_LOCATION, __VA_ARGS__);      \
  } while (0)

}

#endif
