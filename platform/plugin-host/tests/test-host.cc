// The plug-in host between a real daemon, real plug-ins and the ubus command.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "testkit.h"
#include "time_scale.h"

namespace {

using testkit::bin_dir;
using testkit::lib_dir;

// Each test gets its own bus and socket; hosts is declared after bus, so the host processes are
// destroyed before the bus they use.
class HostTest : public ::testing::Test {
protected:
	// A plug-in folder holding links to the named libraries of the build.
	std::string plugin_dir(const std::string &name, const std::vector<std::string> &libs)
	{
		// The folder lies in the bus's directory, and its links point at built libraries, so a
		// test picks exactly which plug-ins a host sees.
		std::string dir = bus.dir().file(name);
		mkdir(dir.c_str(), 0755);
		for (auto &lib : libs)
			EXPECT_EQ(symlink((lib_dir() + "/" + lib).c_str(), (dir + "/" + lib).c_str()), 0);
		return dir;
	}

	testkit::Process *host(const std::string &dir, const std::string &object)
	{
		// Logs are named by start order, such as host-0.log and host-1.log, so the hosts of one
		// test keep separate logs.
		hosts.emplace_back(new testkit::Process({ bin_dir() + "/plugin-host", "-s", bus.socket(), "-d", dir },
							bus.dir().file("host-" + std::to_string(hosts.size()) + ".log")));
		// Returns only once the object is on the bus, so callers may call it at once; on timeout
		// the host's log is printed with the failure.
		EXPECT_EQ(bus.ubus({ "-t", std::to_string(fb_scaled(20)), "wait_for", object }).status, 0) << hosts.back()->log();
		return hosts.back().get();
	}

	testkit::Bus bus;
	std::vector<std::unique_ptr<testkit::Process>> hosts;
};

TEST_F(HostTest, PublishesGoodPluginsAndLogsTheOthers)
{
	std::string dir = plugin_dir("plugins", { "host_test_plugin.so", "host_nodesc_plugin.so",
						  "host_nullinit_plugin.so" });
	// broken.so passes the host's ".so" name filter and then fails in dlopen, while README is
	// never opened; the check below looks only for the path because the dlerror text varies.
	std::ofstream(dir + "/broken.so") << "not an ELF file\n";
	std::ofstream(dir + "/README") << "not a library\n";

	auto *h = host(dir, "host.test");
	auto list = bus.ubus({ "list" });
	EXPECT_EQ(list.out, "host.test\n");

	auto call = bus.ubus({ "call", "host.test", "echo", "{\"text\":\"via host\"}" });
	EXPECT_EQ(call.status, 0);
	EXPECT_EQ(call.out, "{\n\t\"text\": \"via host\"\n}\n");

	// SIGTERM goes through the host's signal pipe, ends the loop and lets the host exit with
	// status 0.
	EXPECT_EQ(h->stop(SIGTERM), 0);
	std::string log = h->log();
	EXPECT_NE(log.find(dir + "/broken.so"), std::string::npos) << log;
	EXPECT_NE(log.find(dir + "/host_nodesc_plugin.so has no plug-in descriptor, skipped"), std::string::npos)
		<< log;
	EXPECT_NE(log.find("plug-in nullinit (" + dir + "/host_nullinit_plugin.so) offers no object, skipped"),
		  std::string::npos)
		<< log;
	EXPECT_NE(log.find("plug-in host.test: published host.test"), std::string::npos) << log;
	// Once the host has exited, its object is gone from the bus, and the ubus command answers
	// status 4.
	EXPECT_EQ(bus.ubus({ "list", "host.test" }).status, 4);
}

TEST_F(HostTest, PluginForwardsToAPluginOfAnotherHost)
{
	host(plugin_dir("a", { "host_test_plugin.so" }), "host.test");
	host(plugin_dir("b", { "host_target_plugin.so" }), "host.target");

	// -S prints each reply message as one compact line, so both messages of the forwarded call
	// appear in order.
	auto r = bus.ubus({ "-S", "call", "host.test", "forward",
			    "{\"object\":\"host.target\",\"method\":\"multi\",\"data\":{\"count\":2}}" });
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "{\"i\":0}\n{\"i\":1}\n");
}

TEST_F(HostTest, DeferredHandlersLeaveTheHostServing)
{
	auto *h = host(plugin_dir("p", { "host_test_plugin.so" }), "host.test");

	auto deferred = bus.ubus({ "-S", "call", "host.test", "defer", "{\"ms\":50,\"token\":\"d\"}" });
	EXPECT_EQ(deferred.status, 0);
	EXPECT_EQ(deferred.out, "{\"deferred\":true,\"token\":\"d\",\"order\":1}\n");

	EXPECT_EQ(bus.ubus({ "call", "host.test", "echo" }).status, 0);
	// The pending deferred reply did not keep the host's single loop from serving the next call.
	EXPECT_TRUE(h->running());
	EXPECT_EQ(h->stop(SIGINT), 0);
}

// The host runs its loop once: a nested run that ends with uloop_end() and
// leaves the flag set ends the host too, which is why plug-ins restore it.
TEST_F(HostTest, ANestedRunLeftCancelledEndsTheHost)
{
	auto *h = host(plugin_dir("p", { "host_test_plugin.so" }), "host.test");

	auto nested = bus.ubus({ "-S", "call", "host.test", "nested", "{\"ms\":50,\"token\":\"n\"}" });
	EXPECT_EQ(nested.status, 0);
	EXPECT_EQ(nested.out, "{\"started\":true,\"token\":\"n\"}\n{\"nested\":true,\"token\":\"n\",\"order\":1}\n");
	// No signal is sent: the nested run left the loop cancelled, so uloop_run returns and the host
	// shuts down normally.
	EXPECT_EQ(h->wait(), 0);
	EXPECT_NE(h->log().find("stopped"), std::string::npos) << h->log();
}

TEST_F(HostTest, CallerSeesAnErrorWhenTheHostDiesMidCall)
{
	auto *h = host(plugin_dir("p", { "host_test_plugin.so" }), "host.test");
	std::string log = bus.dir().file("caller.log");
	testkit::Process caller({ bin_dir() + "/ubus", "-s", bus.socket(), "call", "host.test", "hang" }, log);

	// The caller runs alongside; waiting for "started" in its log ensures the call is in flight
	// before the kill.
	ASSERT_TRUE(testkit::wait_until([&] { return testkit::read_file(log).find("started") != std::string::npos; }));
	// SIGKILL gives the host no shutdown, so the call is left without a reply.
	h->stop(SIGKILL);
	EXPECT_EQ(caller.wait(), 5);
	EXPECT_NE(caller.log().find("Command failed: No response"), std::string::npos);
}

TEST_F(HostTest, ExitsWithAnErrorWithoutABus)
{
	auto *h = host(plugin_dir("p", { "host_test_plugin.so" }), "host.test");

	EXPECT_EQ(bus.daemon().stop(SIGTERM), 0);
	// Stopping the daemon fires the host's connection_lost callback, which sets status 1 and ends
	// the loop.
	EXPECT_EQ(h->wait(), 1);
	EXPECT_NE(h->log().find("connection to the bus lost"), std::string::npos);

	// No socket exists at this path, so ubus_connect fails before any plug-in is loaded.
	auto nobus = testkit::run({ bin_dir() + "/plugin-host", "-s", bus.dir().file("none.sock"), "-d", bus.dir().path() });
	EXPECT_EQ(nobus.status, 1);
	auto usage = testkit::run({ bin_dir() + "/plugin-host", "-s", bus.socket() });
	EXPECT_EQ(usage.status, 1);
	EXPECT_NE(usage.err.find("Usage:"), std::string::npos);
}

} // namespace
