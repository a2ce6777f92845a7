// The plug-in's bus entry in a real host: the object and its policies, the
// forwarding to "iec60870_client.app", the tag methods and the host's loop.
#include <gtest/gtest.h>

#include "test-e2e-env.h"

namespace {

class RpcTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(dev.published) << dev.host->log();
	}
	// every run leaves a host that exits cleanly: no sanitizer report, no hang
	void TearDown() override { EXPECT_EQ(dev.stop_host(), 0) << testkit::read_file(dev.bus.dir().file("host.log")); }

	// The forwarding target, registered before the call that needs it.
	void start_app()
	{
		app = std::make_unique<testkit::Process>(
			std::vector<std::string>{ testkit::bin_dir() + "/bollard-test-app" }, dev.bus.dir().file("app.log"),
			std::vector<std::string>{ "UBUS_SOCKET=" + dev.bus.socket() });
		ASSERT_EQ(dev.bus.ubus({ "-t", "20", "wait_for", "iec60870_client.app" }).status, 0) << app->log();
	}

	e2e::Device dev;
	std::unique_ptr<testkit::Process> app;
};

TEST_F(RpcTest, PublishesFourMethodsWithTheirPolicies)
{
	auto r = dev.bus.ubus({ "-v", "list", "iec60870_client.rpc" });
	ASSERT_EQ(r.status, 0) << r.err;
	// one line per method, in table order, each policy in its own order
	std::vector<std::string> lines;
	for (size_t pos = 0, next; (next = r.out.find('\n', pos)) != std::string::npos; pos = next + 1)
		lines.push_back(r.out.substr(pos, next - pos));
	ASSERT_EQ(lines.size(), 5u) << r.out;
	EXPECT_EQ(lines[0].find("'iec60870_client.rpc'"), 0u) << r.out;
	// the command shows 64-bit integers as "(unknown)", as upstream's does
	EXPECT_EQ(lines[1],
		  "\t\"test\":{\"name\":\"String\",\"proto\":\"(unknown)\",\"ip\":\"String\",\"port\":\"(unknown)\","
		  "\"timeout\":\"(unknown)\",\"cmd\":\"(unknown)\",\"qoi\":\"Array\",\"io\":\"Array\","
		  "\"device\":\"String\",\"baudrate\":\"(unknown)\",\"databits\":\"(unknown)\","
		  "\"stopbits\":\"(unknown)\",\"parity\":\"String\",\"flowcontrol\":\"String\","
		  "\"sa\":\"(unknown)\",\"balanced\":\"(unknown)\",\"link_layer_address\":\"(unknown)\","
		  "\"oa\":\"(unknown)\"}");
	EXPECT_EQ(lines[2],
		  "\t\"scan\":{\"proto\":\"Integer\",\"ip\":\"String\",\"port\":\"Integer\",\"ca\":\"Array\","
		  "\"device\":\"String\",\"baudrate\":\"Integer\",\"databits\":\"Integer\",\"stopbits\":\"Integer\","
		  "\"parity\":\"String\",\"flowcontrol\":\"String\",\"sa\":\"Integer\",\"balanced\":\"Integer\","
		  "\"link_layer_address\":\"Integer\",\"timeout\":\"Integer\",\"oa\":\"Integer\"}");
	EXPECT_EQ(lines[3], "\t\"get_tag_value\":{\"id\":\"String\",\"index\":\"Integer\",\"count\":\"Integer\"}");
	EXPECT_EQ(lines[4], "\t\"get_tags\":{}");
}

TEST_F(RpcTest, ForwardsToTheApplicationAndRelaysItsAnswer)
{
	start_app();
	struct Case {
		const char *method, *args, *out;
		int status;
	} cases[] = {
		{ "test", "{\"proto\":104,\"ip\":\"192.0.2.1\",\"io\":[\":1:1\"]}",
		  "{\"app\":\"test\",\"args\":{\"proto\":104,\"ip\":\"192.0.2.1\",\"io\":[\":1:1\"]}}\n", 0 },
		{ "scan", "{\"proto\":101,\"device\":\"/dev/null\",\"ca\":[1,2]}",
		  "{\"app\":\"scan\",\"args\":{\"proto\":101,\"device\":\"/dev/null\",\"ca\":[1,2]}}\n", 0 },
		// the message goes on unchanged, even what the policies would not accept
		{ "test", "{\"port\":\"not a number\"}", "{\"app\":\"test\",\"args\":{\"port\":\"not a number\"}}\n", 0 },
		// the application's status comes back as the call's, with nothing added
		{ "test", "{\"status\":5}", "", 5 },
		{ "scan", "{\"status\":2}", "", 2 },
	};
	for (const auto &c : cases) {
		auto r = dev.call(c.method, c.args);
		EXPECT_EQ(r.status, c.status) << c.method << " " << c.args << "\n" << r.err;
		EXPECT_EQ(r.out, c.out) << c.method << " " << c.args;
	}

	// gone again: the plug-in does the work itself, here refusing the arguments
	app->stop();
	ASSERT_TRUE(testkit::wait_until([&] { return !dev.bus.has_object("iec60870_client.app"); }));
	auto local = dev.call("test", "{\"status\":5}");
	EXPECT_EQ(local.status, 9);
	EXPECT_EQ(local.out, "{\"error\":\"Failed to parse client section from blobmsg\","
			     "\"detail\":\"proto: missing (101 or 104)\"}\n");
}

// A forwarded call that the application answers late holds nothing: other
// calls are answered meanwhile, and the late answer is still relayed.
TEST_F(RpcTest, SlowApplicationDoesNotHoldOtherCalls)
{
	start_app();
	testkit::Process slow({ testkit::bin_dir() + "/ubus", "-s", dev.bus.socket(), "-S", "-t", "60", "call",
				"iec60870_client.rpc", "test", "{\"hold\":3000}" },
			      dev.bus.dir().file("slow.log"));
	// the application holds the call: its reply is due later
	ASSERT_TRUE(testkit::wait_until([&] { return app->log().find("holding test") != std::string::npos; }))
		<< app->log();
	auto quick = dev.call("scan", "{\"ca\":[1]}");
	EXPECT_EQ(quick.status, 0) << quick.err;
	EXPECT_EQ(quick.out, "{\"app\":\"scan\",\"args\":{\"ca\":[1]}}\n");
	auto tags = dev.call("get_tags", "{}");
	EXPECT_EQ(tags.status, 0) << tags.err;
	EXPECT_TRUE(slow.running()) << "answered while the slow call was pending: " << slow.log();
	EXPECT_EQ(slow.wait(), 0) << slow.log();
	EXPECT_EQ(slow.log(), "{\"app\":\"test\",\"args\":{\"hold\":3000}}\n");
}

// Without configured clients: an empty tag list, and a read without an id
// refused with -1 (the tag methods themselves are tested in test-tags).
TEST_F(RpcTest, TagMethodsAnswerWithoutClients)
{
	auto r = dev.call("get_tags", "{}");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "{\"tags\":[]}\n");
	r = dev.call("get_tag_value", "{}");
	EXPECT_EQ(r.status, 255);
	EXPECT_EQ(r.out.find("values"), std::string::npos) << r.out;
	EXPECT_TRUE(dev.host->running());
}

} // namespace
