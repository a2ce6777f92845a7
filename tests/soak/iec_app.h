// iec60870-client-app on the soak's bus, its one configured client linked
// to an IEC 104 simulator of its own: the forwarding target of bollard.
#pragma once

#include <memory>
#include <string>

#include "testkit.h"

namespace soak {

class IecApp {
public:
	// Started; linked() says when it is on the bus with its link up.
	IecApp(testkit::Bus &bus, const std::string &dir, int sim_port);
	~IecApp();
	IecApp(const IecApp &) = delete;
	IecApp &operator=(const IecApp &) = delete;

	bool linked();
	// SIGTERM; the exit status, once the object has left the bus.
	int stop();
	std::string log() const { return proc_->log(); }

private:
	testkit::Bus &bus_;
	std::unique_ptr<testkit::Process> proc_;
};

} // namespace soak
