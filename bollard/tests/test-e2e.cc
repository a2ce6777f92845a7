// IEC 101 end to end: `ubus call` into the plug-in in a real host, against
// the 101 slave simulator on a socat pty pair, balanced and unbalanced, link
// address sizes 1 and 2; and the raw frame dump in the system log.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "test-e2e-env.h"

namespace {

size_t count(const std::string &text, const std::string &what)
{
	size_t n = 0;
	for (size_t pos = 0; (pos = text.find(what, pos)) != std::string::npos; pos += what.size())
		n++;
	return n;
}

class E2eTest : public ::testing::Test {
protected:
	void SetUp() override { ASSERT_TRUE(dev.published) << dev.host->log(); }
	// every run leaves a host that exits cleanly: no sanitizer report, no hang
	void TearDown() override { EXPECT_EQ(dev.stop_host(), 0) << testkit::read_file(dev.bus.dir().file("host.log")); }

	e2e::Device dev;
};

// One pty pair per call: the line settings of each open start afresh.
TEST_F(E2eTest, Iec101InterrogationInBothLinkModes)
{
	struct Case {
		const char *name;
		bool balanced;
		std::vector<std::string> slave;
		std::string args;
	} cases[] = {
		{ "unbalanced", false, {}, "\"sa\":1" },
		{ "balanced", true, {}, "\"sa\":1,\"balanced\":1" },
		{ "unbalanced, 1-octet link address", false, { "--link-address-size", "1", "--address", "7" },
		  "\"sa\":7,\"llp_address_length\":1" },
		{ "balanced, 1-octet link address", true, { "--link-address-size", "1", "--peer-address", "42" },
		  "\"sa\":1,\"balanced\":1,\"link_layer_address\":42,\"llp_address_length\":1" },
	};
	for (const auto &c : cases) {
		e2e::PtyPair line(dev.bus.dir(), std::string("tty") + std::to_string(&c - cases));
		ASSERT_TRUE(line.ready) << c.name;
		std::vector<std::string> slave = { "--type", "13", "--count", "30" };
		slave.insert(slave.end(), c.slave.begin(), c.slave.end());
		auto sim = e2e::slave101(dev.bus.dir(), line, c.balanced, slave);

		auto r = dev.call("test", "{\"proto\":101,\"device\":\"" + line.master + "\",\"parity\":\"even\"," + c.args +
						  ",\"timeout\":30}");
		EXPECT_EQ(r.status, 0) << c.name << " " << r.err;
		EXPECT_EQ(count(r.out, "\"type\":\"M_ME_NC_1\""), 30u) << c.name << " " << r.out << "\n" << sim->log();
	}
	EXPECT_TRUE(dev.host->running());
}

TEST_F(E2eTest, Iec101ScanAndReadOnTheUnbalancedLine)
{
	e2e::PtyPair line(dev.bus.dir());
	ASSERT_TRUE(line.ready);
	auto sim = e2e::slave101(dev.bus.dir(), line, false, { "--type", "1", "--count", "4", "--ca", "1", "--ca", "2" });

	auto r = dev.call("scan", "{\"proto\":101,\"device\":\"" + line.master +
					  "\",\"parity\":\"even\",\"sa\":1,\"ca\":[1,2],\"timeout\":30}");
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(count(r.out, "\"ca\":1,"), 4u) << r.out;
	EXPECT_EQ(count(r.out, "\"ca\":2,"), 4u) << r.out;
}

// Each call opens the line afresh (a new pool per call); the previous run's
// channel must have let go of it.
TEST_F(E2eTest, Iec101RepeatedCallsOnOneLine)
{
	e2e::PtyPair line(dev.bus.dir());
	ASSERT_TRUE(line.ready);
	auto sim = e2e::slave101(dev.bus.dir(), line, false, { "--type", "1", "--count", "3", "--parity", "N" });
	for (int i = 0; i < 3; i++) {
		auto r = dev.call("test", "{\"proto\":101,\"device\":\"" + line.master + "\",\"sa\":1,\"timeout\":20}");
		EXPECT_EQ(r.status, 0) << i << " " << r.err;
		EXPECT_EQ(count(r.out, "\"type\":\"M_SP_NA_1\""), 3u) << i << " " << r.out;
	}
}

TEST_F(E2eTest, Iec101SilentLineTimesOut)
{
	e2e::PtyPair line(dev.bus.dir());
	ASSERT_TRUE(line.ready);
	for (const char *mode : { "0", "1" }) {
		auto r = dev.call("test", "{\"proto\":101,\"device\":\"" + line.master +
						  "\",\"parity\":\"none\",\"sa\":1,\"timeout\":1,\"balanced\":" + mode + "}");
		EXPECT_EQ(r.status, 0) << mode;
		EXPECT_EQ(r.out, "{\"error\":\"Timeout\"}\n") << mode;
	}
}

TEST_F(E2eTest, HexDumpAndTraceReachTheSystemLog)
{
	const char *file = getenv("FB_SYSLOG_FILE");
	ASSERT_NE(file, nullptr);
	dev.write_uci("config global 'global'\n\toption debug_level '0'\n\toption hex_dump '1'\n");
	e2e::Server104 s(dev.bus.dir(), { "--type", "1", "--count", "1" });
	ASSERT_TRUE(s.ready);
	auto r = dev.call("test", "{\"proto\":104,\"ip\":\"127.0.0.1\",\"port\":" + std::to_string(s.port) + "}");
	ASSERT_EQ(r.status, 0) << r.err;

	std::string label = "Channel 127.0.0.1:" + std::to_string(s.port);
	auto lines = [&](const std::string &re) {
		return testkit::run({ testkit::bin_dir() + "/logread", "-F", file, "-p", std::to_string(dev.host->pid()),
				      "-e", re }).out;
	};
	// STARTDT act as the first frame sent, its confirmation among those received
	EXPECT_TRUE(testkit::wait_until([&] { return lines("^68 04 07 00 00 00 $").size() > 0; }, fb_scaled(10000)))
		<< lines(".");
	EXPECT_NE(lines(label + " SEND:").size(), 0u);
	EXPECT_NE(lines("^68 04 0B 00 00 00 $").size(), 0u);
	EXPECT_NE(lines("UBUS pipe freed, exiting uloop").size(), 0u);

	// back to the default level: no trace lines from the next call
	dev.write_uci("config global 'global'\n\toption debug_level '4'\n");
	size_t before = lines("UBUS test callback called").size();
	ASSERT_EQ(dev.call("test", "{\"proto\":104,\"ip\":\"127.0.0.1\",\"port\":" + std::to_string(s.port) + "}").status, 0);
	EXPECT_EQ(lines("UBUS test callback called").size(), before);
}

} // namespace
