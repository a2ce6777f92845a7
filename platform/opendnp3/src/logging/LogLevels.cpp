/*
 * Maps a single log level bit to a fixed-width tag and implements ConsoleLogger. ConsoleLogger
 * writes one line per message to standard output, prefixed with milliseconds since the system
 * clock's epoch and the logger name.
 */
#include "opendnp3/ConsoleLogger.h"
#include "opendnp3/logging/LogLevels.h"

#include <chrono>
#include <iostream>
#include <sstream>

namespace opendnp3 {

const char* LogFlagToString(const LogLevel& flag)
{
  switch (flag.value)
  {
  case 0x1: return "EVENT  ";
  case 0x2: return "ERROR  ";
  case 0x4: return "WARN   ";
  case 0x8: return "INFO   ";
  case 0x10: return "DEBUG  ";
  // Several distinct bits share one tag, so the tag alone does not tell them apart.
  case 0x20:
  case 0x40: return "<-LL-- ";
  case 0x80:
  case 0x100: return "--LL-> ";
  case 0x200: return "<-TL-- ";
  case 0x400: return "--TL-> ";
  case 0x800:
  case 0x2000:
  case 0x8000: return "<-AL-- ";
  case 0x1000:
  case 0x4000:
  case 0x10000: return "--AL-> ";
  // Unlisted values, including any with more than one bit set, print as UNKNOWN.
  default: return "UNKNOWN";
  }
}

void ConsoleLogger::log(ModuleId, const char* id, LogLevel level, char const* location, char const* message)
{
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  std::ostringstream oss;
  oss << "ms(" << ms.count() << ") " << LogFlagToString(level) << " " << id;
  if (printLocation)
    oss << " - " << location;
  oss << " - " << message;
  // The line is built before locking, so the mutex covers only the write and lines from different
  // threads do not interleave.
  std::lock_guard<std::mutex> lock(mutex);
  std::cout << oss.str() << std::endl;
}

}
