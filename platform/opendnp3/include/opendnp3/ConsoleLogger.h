/*
 * Log handler that writes each entry to standard output. Create wraps a new instance in a
 * shared_ptr typed as ILogHandler, the form DNP3Manager's constructor takes, and printLocation is
 * stored for log. The std::mutex member alone already makes the class neither copyable nor
 * movable.
 */
#ifndef OPENDNP3_CONSOLELOGGER_H
#define OPENDNP3_CONSOLELOGGER_H

#include "opendnp3/logging/ILogHandler.h"
#include "opendnp3/util/Uncopyable.h"

#include <memory>
#include <mutex>

namespace opendnp3 {

// Writes each entry as one line on standard output.
class ConsoleLogger final : public opendnp3::ILogHandler, private Uncopyable
{
public:
  void log(opendnp3::ModuleId module, const char* id, opendnp3::LogLevel level, char const* location, char const* message) final;

  static std::shared_ptr<opendnp3::ILogHandler> Create(bool printLocation = false)
  {
    return std::make_shared<ConsoleLogger>(printLocation);
  }

  ConsoleLogger(bool printLocation) : printLocation(printLocation) {}

private:
  bool printLocation;
  std::mutex mutex;
};

}

#endif
