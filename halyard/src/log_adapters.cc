/*
 * Turns each DNP3 library log entry into one line with wall-clock milliseconds, level, id,
 * optional location and message, and writes it and every channel state change through the logging
 * library's _log.
 */
#include <chrono>
#include <sstream>

#include <logger.h>

#include "log_adapters.h"

namespace opendnp3 {

void logdLogger::log(ModuleId, const char *id, LogLevel level, char const *location, char const *message)
{
	_LogdLogger(id, level, location, message);
}

void logdLogger::_LogdLogger(const char *id, LogLevel level, char const *location, char const *message)
{
	auto now = std::chrono::system_clock::now().time_since_epoch();
	// Nanoseconds since the epoch divided by a million give milliseconds; for example 1500000000
	// ns becomes 1500.
	int64_t ms = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 1000000;
	std::ostringstream line;

	line << "ms(" << ms << ") " << LogFlagToString(level) << " " << (id ? id : "");
	if (printLocation)
		line << " - " << (location ? location : "");
	line << " - " << (message ? message : "");

	std::string text = line.str();
	// The line is built before locking, so the lock covers only the write when library threads log
	// at once.
	std::lock_guard<std::mutex> lock(mutex);
	_log(0, "%s\n", text.c_str());
}

void SyslogPrintingChannelListener::OnStateChange(ChannelState state)
{
	std::string line = std::string("channel state change: ") + ChannelStateSpec::to_human_string(state);
	_log(1, "%s\n", line.c_str());
	// The observer is optional; an empty one is skipped.
	if (observer)
		observer(state);
}

} // namespace opendnp3
