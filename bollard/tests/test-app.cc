// iec60870-client-app on a private bus beside the plug-in host: its clients
// poll their own IEC 104 server into the SQLite store, "status" reports
// them, subscribers see each stored bulk, and the plug-in forwards tag reads
// and tests to it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>

#include "test-e2e-env.h"
#include "test-sqlite-query.h"
#include "test-tags-env.h"

using bollard_test::query;
using tags_env::count;

namespace {

// Each test gets a Device (bus plus plug-in host), its own IEC 104 server and a store path in the
// bus directory. The application itself is started per test by start_app.
class App : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(dev.published) << dev.host->log();
		ASSERT_TRUE(sim.ready);
		// The application's UCI directory, apart from the plug-in's. The result of mkdir is
		// ignored, so an existing directory is fine.
		mkdir(dev.bus.dir().file("app-uci").c_str(), 0755);
		db = dev.bus.dir().file("app.db");
	}

	// db_path is spliced between single quotes without escaping, so the path must hold no single
	// quote.
	std::string global(const std::string &db_path) const
	{
		return "config global 'global'\n\toption debug_level '4'\n\toption db_path '" + db_path +
		       "'\n\toption db_bulk_max_size '1'\n\n";
	}

	// by_option: the bus is named by -s alone, the environment names none
	void start_app(const std::string &uci, bool by_option = false)
	{
		// Written under the name iec60870_client in the directory that UCI_CONFIG_DIR points the
		// application to.
		std::ofstream(dev.bus.dir().file("app-uci/iec60870_client")) << uci;
		std::vector<std::string> argv{ testkit::bin_dir() + "/iec60870-client-app" };
		std::vector<std::string> env{ "UCI_CONFIG_DIR=" + dev.bus.dir().file("app-uci") };
		// With by_option, UBUS_SOCKET is removed here before the process starts, so only -s names
		// the bus to it. The variable is set again just after the start, for the test's own bus
		// calls.
		if (by_option) {
			argv.insert(argv.end(), { "-s", dev.bus.socket() });
			unsetenv("UBUS_SOCKET");   // the bus sets it for this process
		} else {
			env.push_back("UBUS_SOCKET=" + dev.bus.socket());
		}
		app = std::make_unique<testkit::Process>(argv, dev.bus.dir().file("app.log"), env);
		setenv("UBUS_SOCKET", dev.bus.socket().c_str(), 1);
	}

	bool app_on_bus()
	{
		// False once the scaled 10 s pass without the object appearing on the bus.
		return testkit::wait_until([&] { return dev.bus.has_object("iec60870_client.app"); },
					   fb_scaled(10000));
	}

	testkit::Run status()
	{
		// The -t argument is whole seconds from the scaled millisecond time-out: 10000 ms gives
		// "10". -S asks for single-line output, which the literal JSON searched for below relies
		// on.
		return dev.bus.ubus({ "-S", "-t", std::to_string(fb_scaled(10000) / 1000), "call",
				      "iec60870_client.app", "status" });
	}

	e2e::Device dev;
	// Members are built in declaration order, and sim uses dev.bus.dir(), so dev must stay
	// declared above sim.
	e2e::Server104 sim{ dev.bus.dir() };   // the application's own server
	std::unique_ptr<testkit::Process> app;
	std::string db;
};

TEST_F(App, ClientsPollIntoTheStoreAndStatusReportsThem)
{
	start_app(global(db) + tags_env::client104(3, sim.port, "\toption period '1'\n"));
	ASSERT_TRUE(app_on_bus()) << app->log();

	std::string out;
	// The link comes up only after the object is on the bus, so the state text is polled instead
	// of read once.
	EXPECT_TRUE(testkit::wait_until([&] {
		out = status().out;
		return out.find("Connected, STARTDT CON received") != std::string::npos;
	}, fb_scaled(10000))) << out;
	EXPECT_NE(out.find("{\"uptime\":"), std::string::npos) << out;
	// The literal prefix fixes the field order status_cb writes (id, proto, state, last_updated)
	// and the name given to protocol 104.
	EXPECT_NE(out.find("\"clients\":[{\"id\":3,\"proto\":\"IEC 60870-5-104\",\"state\":\"Connected, "
			   "STARTDT CON received\",\"last_updated\":"), std::string::npos) << out;

	// every configured object of an interrogation becomes a row
	EXPECT_TRUE(testkit::wait_until([&] { return query(db, "SELECT count(DISTINCT ioa) FROM iec60870_data") == 3; },
					fb_scaled(10000))) << app->log();
	// Every row for IOA 1301 must match all of these fields, including the server's value 1.5. The
	// count check just below rules out the empty case, where both sides would be 0.
	EXPECT_EQ(query(db, "SELECT count(*) FROM iec60870_data WHERE client_id = 3 AND type = 13 AND ca = 1 AND "
			    "ioa = 1301 AND cot = 20 AND json_extract(data, '$.value') = 1.5"),
		  query(db, "SELECT count(*) FROM iec60870_data WHERE ioa = 1301"));
	EXPECT_GE(query(db, "SELECT count(*) FROM iec60870_data WHERE ioa = 1301"), 1);
	EXPECT_EQ(app->stop(SIGTERM), 0) << app->log();
}

TEST_F(App, PluginForwardsTagReadsAndTestsToTheApplication)
{
	start_app(global(db) + tags_env::client104(3, sim.port));
	ASSERT_TRUE(app_on_bus()) << app->log();
	EXPECT_TRUE(testkit::wait_until([&] {
		return status().out.find("STARTDT CON received") != std::string::npos;
	}, fb_scaled(10000)));
	// The plug-in gets the same client 3 plus IOA 1399, which the server does not serve. This
	// gives a read that is forwarded but answered with no value.
	dev.write_uci("config global 'global'\n\toption debug_level '4'\n\n" +
		      tags_env::client104(3, sim.port, "\tlist io 'missing:1399:1:13'\n"));

	// the server takes one connection, the application's: every answer
	// below came through the application's link
	auto r = dev.call("get_tag_value", "{\"id\":\"3.1301.1\"}");
	EXPECT_EQ(r.status, 0) << r.err << app->log();
	// A find result of 0 means the output begins with exactly this reply.
	EXPECT_EQ(r.out.find("{\"id\":\"3.1301.1\",\"type\":10,\"index\":0,\"values\":[1.500000]}\n"), 0u) << r.out;

	r = dev.call("get_tag_value", "{\"id\":\"3.1399.1\"}");
	// The exit status is the call's -9 as one unsigned byte: 256 - 9 = 247.
	EXPECT_EQ(r.status, 247) << "-9: the forwarded answer gave no value " << r.out;
	EXPECT_EQ(r.out.find("values"), std::string::npos) << r.out;

	// A read (cmd 102) of IOA 1101 on CA 1 with a 10 s time-out. It is forwarded to the
	// application while the application's own link stays up, as the check below confirms.
	r = dev.call("test", "{\"proto\":104,\"ip\":\"127.0.0.1\",\"port\":" + std::to_string(sim.port) +
				     ",\"cmd\":102,\"io\":[\":1101:1\"],\"timeout\":10}");
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_NE(r.out.find("\"ioa\":1101,\"cot\":\"REQUEST\",\"cotid\":5,\"data\":{\"value\":-400}"),
		  std::string::npos) << r.out;

	EXPECT_NE(status().out.find("STARTDT CON received"), std::string::npos) << "the link stays up";
	EXPECT_EQ(app->stop(SIGTERM), 0) << app->log();
	// The plug-in host keeps running after the application stops.
	EXPECT_TRUE(dev.host->running());
}

TEST_F(App, OverlappingForwardedTestsOnOneStationGetTheirOwnObjects)
{
	// every frame is answered after 1 s: both runs wait on the shared link
	// while the other's answers arrive
	e2e::Server104 slow(dev.bus.dir(), { "--type", "1", "--type", "11", "--type", "13", "--count", "3",
					     "--fault", "delay=1000" });
	ASSERT_TRUE(slow.ready);
	start_app(global(db) + tags_env::client104(3, slow.port));
	ASSERT_TRUE(app_on_bus()) << app->log();
	ASSERT_TRUE(testkit::wait_until([&] {
		// Every frame is delayed by 1 s, so the link takes longer to come up and the wait is
		// doubled.
		return status().out.find("STARTDT CON received") != std::string::npos;
	}, fb_scaled(20000))) << app->log();

	// Each caller is its own ubus process, so the two runs overlap. Its 60 s limit exceeds the
	// run's 30 s time-out, so the run ends first.
	auto caller = [&](const std::string &name, const std::string &what) {
		return std::make_unique<testkit::Process>(
			std::vector<std::string>{ testkit::bin_dir() + "/ubus", "-s", dev.bus.socket(), "-S", "-t", "60",
						  "call", "iec60870_client.rpc", "test",
						  "{\"proto\":104,\"ip\":\"127.0.0.1\",\"port\":" +
							  std::to_string(slow.port) + ",\"timeout\":30" + what + "}" },
			dev.bus.dir().file(name + ".log"));
	};
	// the whole station (9 objects), and group 1 (its first object)
	auto station = caller("station", ",\"cmd\":100,\"qoi\":[20]");
	auto group = caller("group", ",\"cmd\":100,\"qoi\":[21]");
	EXPECT_EQ(station->wait(), 0) << station->log();
	EXPECT_EQ(group->wait(), 0) << group->log();
	// Nine objects, all with cause 20, in the station run, and exactly the one group-1 object in
	// the other. So neither run collected the other's answers from the shared link.
	EXPECT_EQ(count(station->log(), "\"ioa\":"), 9u) << station->log() << app->log();
	EXPECT_EQ(count(station->log(), "\"cotid\":20"), 9u) << station->log();
	EXPECT_EQ(group->log(), "{\"data\":[{\"type\":\"M_SP_NA_1\",\"typeid\":1,\"ca\":1,\"ioa\":100,"
				"\"cot\":\"INTERROGATED_BY_GROUP_1\",\"cotid\":21,\"data\":{\"quality\":\"GOOD\","
				"\"value\":false}}]}\n") << app->log();
	EXPECT_NE(status().out.find("STARTDT CON received"), std::string::npos) << "the link stays up";
	EXPECT_EQ(app->stop(SIGTERM), 0) << app->log();
}

TEST_F(App, SubscribersSeeTheRowsOfEveryStoredBulk)
{
	start_app(global(db) + tags_env::client104(3, sim.port, "\toption period '1'\n"));
	ASSERT_TRUE(app_on_bus()) << app->log();
	// The subscriber attaches only once the object is on the bus.
	testkit::Process sub({ testkit::bin_dir() + "/ubus", "-s", dev.bus.socket(), "subscribe", "iec60870_client.app" },
			     dev.bus.dir().file("subscriber.log"));
	const std::string row = "{\"client_id\":3,\"ca\":1,\"ioa\":1301,\"type\":13,\"cot\":20,\"timestamp\":";
	size_t at = std::string::npos;
	std::string log;
	ASSERT_TRUE(testkit::wait_until([&] {
		log = sub.log();
		return (at = log.find(row)) != std::string::npos;
	}, fb_scaled(10000))) << log << app->log();
	EXPECT_EQ(log.find("{ \"data\": {\"rows\":[{\"client_id\":3,"), 0u) << log;
	// stoll reads the timestamp digits that follow the row prefix. The data part is then compared
	// right after those digits; for example, a four-digit timestamp puts it four characters past
	// the prefix.
	long long t = std::stoll(log.substr(at + row.size()));
	const std::string data = ",\"data\":{\"quality\":\"GOOD\",\"value\":1.500000}}";
	EXPECT_EQ(log.compare(at + row.size() + std::to_string(t).size(), data.size(), data), 0) << log;
	// The same timestamp must appear in a stored row, which ties the notification to the store.
	EXPECT_GE(query(db, "SELECT count(*) FROM iec60870_data WHERE ioa = 1301 AND timestamp = " + std::to_string(t)), 1)
		<< "the notified row is in the store";
	EXPECT_EQ(app->stop(SIGTERM), 0) << app->log();
}

TEST_F(App, SocketOptionNamesTheBus)
{
	start_app(global(db) + tags_env::client104(3, sim.port), true);
	ASSERT_TRUE(app_on_bus()) << app->log();
	EXPECT_NE(status().out.find("\"uptime\""), std::string::npos);
	EXPECT_EQ(app->stop(SIGTERM), 0) << app->log();

	// An unknown option makes the application exit with status 2 and print its usage on stderr.
	auto r = testkit::run({ testkit::bin_dir() + "/iec60870-client-app", "-x" });
	EXPECT_EQ(r.status, 2);
	EXPECT_NE(r.err.find("Usage:"), std::string::npos) << r.err;
}

TEST_F(App, StoreThatCannotBeOpenedEndsTheApplication)
{
	// The store's directory does not exist. The application exits with 1 and never registers its
	// object.
	start_app(global(dev.bus.dir().file("no-such-dir/app.db")) + tags_env::client104(3, sim.port));
	EXPECT_EQ(app->wait(), 1) << app->log();
	EXPECT_FALSE(dev.bus.has_object("iec60870_client.app"));
}

} // namespace
