// iec60870-client-app that cannot start says why on standard error and
// exits 1; with the system log elsewhere, nothing else tells the user.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>

#include "testkit.h"
#include "time_scale.h"

namespace {

std::string global(const std::string &db_path)
{
	return "config global 'global'\n\toption debug_level '4'\n\toption db_path '" + db_path + "'\n\n";
}

class Startup : public ::testing::Test {
protected:
	// The application with this UCI package, on this bus socket.
	std::vector<std::string> env(const std::string &package, const std::string &dir,
				     const std::string &socket) const
	{
		mkdir(bus.dir().file(dir).c_str(), 0755);
		std::ofstream(bus.dir().file(dir + "/iec60870_client")) << package;
		return { "UCI_CONFIG_DIR=" + bus.dir().file(dir), "UBUS_SOCKET=" + socket };
	}

	// Through env(1): this process's own UBUS_SOCKET (the test bus) would
	// come first in the child's environment.
	testkit::Run run(const std::string &package, const std::string &socket)
	{
		std::vector<std::string> argv = { "/usr/bin/env" };
		for (const std::string &e : env(package, "uci", socket))
			argv.push_back(e);
		argv.push_back(testkit::bin_dir() + "/iec60870-client-app");
		return testkit::run(argv);
	}

	testkit::Bus bus;
};

TEST_F(Startup, TellsWhyOnStandardError)
{
	const std::string missing = bus.dir().file("no-such-dir");
	struct Case {
		const char *name;
		std::string package, socket, says;
	} cases[] = {
		{ "store in a missing folder", global(missing + "/app.db"), bus.socket(),
		  "iec60870-client-app: cannot open the measurement store " + missing + "/app.db: folder " + missing +
			  ": No such file or directory\n" },
		{ "no global section", "config client '3'\n\toption proto '104'\n\n", bus.socket(),
		  "Failed to find global section in config\n" // the logging set-up's own line
		  "iec60870-client-app: the UCI package iec60870_client has no global section\n" },
		{ "no bus", global(bus.dir().file("app.db")), bus.dir().file("no-bus.sock"),
		  "iec60870-client-app: cannot connect to the bus\n" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		auto r = run(c.package, c.socket);
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err, c.says);
	}
}

TEST_F(Startup, SecondInstanceSaysTheFirstOwnsTheObject)
{
	testkit::Process first({ testkit::bin_dir() + "/iec60870-client-app" }, bus.dir().file("first.log"),
			       env(global(bus.dir().file("first.db")), "first", bus.socket()));
	ASSERT_TRUE(testkit::wait_until([&] { return bus.has_object("iec60870_client.app"); })) << first.log();

	auto r = run(global(bus.dir().file("second.db")), bus.socket());
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "iec60870-client-app: iec60870_client.app is already on the bus: another instance is "
			 "running\n");
	EXPECT_TRUE(first.running());
	EXPECT_EQ(first.stop(SIGTERM), 0) << first.log();
}

} // namespace
