// halyard and bollard in one plugin-host, the system log collected by logd.
// bollard sets up the logging library at every call; afterwards the host's
// own lines, and halyard's traces that go through the host's syslog(3),
// still carry "plugin-host" (with the host's standard error copy), bollard's
// carry "iec60870_client", and halyard's DNP3 library adapters never write
// under bollard's name.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "syslog_capture.h"
#include "testkit.h"
#include "time_scale.h"

namespace {

std::string env(const char *name)
{
	const char *v = std::getenv(name);
	if (!v)
		throw std::runtime_error(std::string(name) + " is not set");
	return v;
}

// A loopback port that nothing listens on right now.
int closed_port()
{
	int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in a{};
	socklen_t len = sizeof(a);
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	int port = -1;
	if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 &&
	    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
		port = ntohs(a.sin_port);
	close(s);
	return port;
}

class HostLog : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_EQ(syslog_capture_begin(&cap, nullptr), 0) << "FB_SYSLOG_FILE not set";
		const std::string uci = bus.dir().file("uci"), plugins = bus.dir().file("plugins");
		mkdir(uci.c_str(), 0755);
		mkdir(plugins.c_str(), 0755);
		// halyard traces to the system log; bollard logs everything
		std::ofstream(uci + "/dnp3_client") << "config global 'global'\n\toption rpc_debug_level '4'\n";
		std::ofstream(uci + "/iec60870_client") << "config global 'global'\n\toption debug_level '0'\n";
		ASSERT_EQ(symlink(env("HALYARD_PLUGIN").c_str(), (plugins + "/halyard.so").c_str()), 0);
		ASSERT_EQ(symlink(env("BOLLARD_PLUGIN").c_str(), (plugins + "/bollard.so").c_str()), 0);
		host = std::make_unique<testkit::Process>(
			std::vector<std::string>{ testkit::bin_dir() + "/plugin-host", "-s", bus.socket(), "-d", plugins },
			bus.dir().file("host.log"), std::vector<std::string>{ "UCI_CONFIG_DIR=" + uci });
		ASSERT_EQ(bus.ubus({ "-t", std::to_string(fb_scaled(20)), "wait_for", "dnp3_client.rpc",
				     "iec60870_client.rpc" }).status, 0) << host->log();
	}

	testkit::Run call(const std::string &object, const std::string &method, const std::string &json)
	{
		return bus.ubus({ "-S", "-t", std::to_string(fb_scaled(30)), "call", object, method, json });
	}

	// The first line from the host matching pattern, waited for.
	syslog_entry line(const std::string &pattern, int nth = 1)
	{
		syslog_entry e{};
		EXPECT_EQ(syslog_capture_wait_count(&cap, host->pid(), pattern.c_str(), nth, fb_scaled(10000)), 0)
			<< pattern;
		syslog_capture_wait(&cap, host->pid(), pattern.c_str(), 0, &e);
		return e;
	}

	syslog_capture cap;
	testkit::Bus bus;
	std::unique_ptr<testkit::Process> host;
};

TEST_F(HostLog, EachLineCarriesTheNameOfItsWriter)
{
	EXPECT_EQ(call("iec60870_client.rpc", "get_tags", "{}").status, 0);
	EXPECT_STREQ(line("^Creating tags for RPC$").ident, "iec60870_client");

	// a DNP3 read of a closed port, after bollard has set up its logging
	call("dnp3_client.rpc", "tcp.test",
	     "{\"local_addr\":1,\"remote_addr\":10,\"timeout\":1,\"data_type\":30,\"index\":0,\"count\":1,"
	     "\"ip\":\"127.0.0.1\",\"port\":" + std::to_string(closed_port()) + "}");
	EXPECT_STREQ(line("^rpc_parse_app_layer_ops -> Missing request name$").ident, "plugin-host");

	// a later bollard line marks the end of what the DNP3 run wrote
	EXPECT_EQ(call("iec60870_client.rpc", "get_tags", "{}").status, 0);
	line("^Creating tags for RPC$", 2);
	int under_bollard = 0;
	syslog_capture_foreach(&cap, host->pid(), "^(ms\\(|channel state change: )", [](const syslog_entry *e, void *n) {
		*static_cast<int *>(n) += std::string(e->ident) == "iec60870_client";
		return 0;
	}, &under_bollard);
	EXPECT_EQ(under_bollard, 0) << "halyard's library adapters wrote under bollard's name";

	const pid_t pid = host->pid();
	EXPECT_EQ(host->stop(SIGTERM), 0);
	syslog_entry stopped{};
	ASSERT_EQ(syslog_capture_wait(&cap, pid, "^stopped$", fb_scaled(10000), &stopped), 0);
	EXPECT_STREQ(stopped.ident, "plugin-host");
	EXPECT_NE(host->log().find("plugin-host[" + std::to_string(pid) + "]: stopped\n"), std::string::npos)
		<< "the host's standard error copy:\n" << host->log();
}

} // namespace
