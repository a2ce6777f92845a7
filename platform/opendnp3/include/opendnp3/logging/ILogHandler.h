#ifndef OPENDNP3_ILOGHANDLER_H
#define OPENDNP3_ILOGHANDLER_H

#include "opendnp3/logging/LogLevels.h"

namespace opendnp3 {

// Receives every log entry of the library; may be called from several threads at once.
class ILogHandler
{
public:
  virtual ~ILogHandler() {}

  virtual void log(ModuleId module, const char* id, LogLevel level, char const* location, char const* message) = 0;
};

}

#endif
