/*
 * Starts iec60870-client-app with a UCI folder of its own, holding the client that
 * tags_env::client104 builds for the given simulator port, and follows its readiness and its exit
 * through the bus.
 */
#include "iec_app.h"

#include <sys/stat.h>

#include <fstream>

#include "test-tags-env.h"
#include "time_scale.h"

namespace soak {

IecApp::IecApp(testkit::Bus &bus, const std::string &dir, int sim_port) : bus_(bus)
{
	const std::string uci = dir + "/app-uci";
	mkdir(uci.c_str(), 0755);
	std::ofstream(uci + "/iec60870_client") << "config global 'global'\n\toption debug_level '4'\n"
						   "\toption db_path '" + dir + "/app.db'\n\n" +
							   tags_env::client104(5, sim_port);
	proc_ = std::make_unique<testkit::Process>(
		std::vector<std::string>{ testkit::bin_dir() + "/iec60870-client-app" }, dir + "/app.log",
		std::vector<std::string>{ "UCI_CONFIG_DIR=" + uci, "UBUS_SOCKET=" + bus.socket() });
}

IecApp::~IecApp()
{
	stop();
}

bool IecApp::linked()
{
	// Polls the status method until its reply holds STARTDT CON received; each ubus call is
	// bounded by a scaled 5 s and the whole wait by a scaled 10000 ms, after which the result is
	// false.
	return testkit::wait_until([&] {
		auto r = bus_.ubus({ "-S", "-t", std::to_string(fb_scaled(5)), "call", "iec60870_client.app", "status" });
		return r.status == 0 && r.out.find("STARTDT CON received") != std::string::npos;
	}, fb_scaled(10000));
}

int IecApp::stop()
{
	int status = proc_->stop(SIGTERM);
	// The exit status is returned even when the object is still on the bus once the wait runs out.
	testkit::wait_until([&] { return !bus_.has_object("iec60870_client.app"); }, fb_scaled(10000));
	return status;
}

} // namespace soak
