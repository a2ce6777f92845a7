// Observers the plug-in hands the DNP3 library: its log lines and the
// channel's state changes go to the logging library.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include <opendnp3/channel/IChannelListener.h>
#include <opendnp3/logging/ILogHandler.h>
#include <opendnp3/util/Uncopyable.h>

namespace opendnp3 {

class logdLogger final : public ILogHandler, private Uncopyable {
public:
	explicit logdLogger(bool printLocation = false) : printLocation(printLocation) {}

	void log(ModuleId module, const char *id, LogLevel level, char const *location, char const *message) override;
	void _LogdLogger(const char *id, LogLevel level, char const *location, char const *message);

private:
	bool printLocation;
	std::mutex mutex;
};

class SyslogPrintingChannelListener final : public IChannelListener, private Uncopyable {
public:
	using Observer = std::function<void(ChannelState)>;

	explicit SyslogPrintingChannelListener(Observer observer = {}) : observer(std::move(observer)) {}

	static std::shared_ptr<IChannelListener> Create(Observer observer = {})
	{
		return std::make_shared<SyslogPrintingChannelListener>(std::move(observer));
	}

	// Logs the change; a run that waits for the channel also hears of it.
	void OnStateChange(ChannelState state) override;

private:
	Observer observer;
};

} // namespace opendnp3
