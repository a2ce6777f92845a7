/*
 * Formats a printf-style message into a fixed stack buffer and hands it, with the logger's name,
 * to the shared handler.
 */
#include "logging/Logger.h"

#include <cstdarg>
#include <cstdio>

namespace opendnp3 {

void Logger::log(const LogLevel& level, const char* location, const char* fmt, ...) const
{
  char msg[max_log_entry_size];
  va_list ap;
  va_start(ap, fmt);
  // Longer messages are truncated to max_log_entry_size - 1 characters.
  vsnprintf(msg, sizeof(msg), fmt, ap);
  va_end(ap);
  handler->log(ModuleId(), id.c_str(), level, location, msg);
}

}
