// Answers that say what was wrong: `ubus call` into the plug-in in a real host
// with arguments out of range, values the engine replaces, repeated QOIs and
// reads, device paths that are no terminal, and a configured device that is
// absent.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "test-e2e-env.h"
#include "test-tags-env.h"

namespace {

using e2e::Server104;
using tags_env::count;

// A global section with only the debug level. It is placed before client sections written to the
// plug-in's configuration.
const std::string GLOBAL = "config global 'global'\n\toption debug_level '4'\n\n";
const std::string PARSE = "Failed to parse client section from blobmsg";

// The text in more is spliced just before the closing brace, so it must start with a comma.
std::string ip104(int port, const std::string &more = "")
{
	return "{\"proto\":104,\"ip\":\"127.0.0.1\",\"port\":" + std::to_string(port) + more + "}";
}

// The whole expected stdout, trailing newline included; it is compared exactly.
std::string refused(const std::string &detail)
{
	return "{\"error\":\"" + PARSE + "\",\"detail\":\"" + detail + "\"}\n";
}

class Arguments : public ::testing::Test {
protected:
	void SetUp() override { ASSERT_TRUE(dev.published) << dev.host->log(); }
	// The host must stop with status 0 after every test, so a crash during any case fails that
	// test.
	void TearDown() override
	{
		EXPECT_EQ(dev.stop_host(), 0) << testkit::read_file(dev.bus.dir().file("host.log"));
	}

	e2e::Device dev;
};

TEST_F(Arguments, NumbersOutOfRangeAreRefusedByName)
{
	// A real terminal lets the 101 cases pass the device check and fail only on the field under
	// test.
	e2e::PtyPair line(dev.bus.dir());
	ASSERT_TRUE(line.ready);
	const std::string tty = "{\"proto\":101,\"device\":\"" + line.master + "\"";
	// Each case gives the method, the arguments and the exact detail expected. Note that sa and
	// link_layer_address share the upper bound 65519.
	struct Case {
		std::string method, args, detail;
	} cases[] = {
		{ "test", ip104(96537), "port: 96537 is outside 0 to 65535" },
		{ "test", ip104(2404, ",\"timeout\":-5"), "timeout: -5 is outside 0 to 60" },
		{ "test", ip104(2404, ",\"timeout\":100000"), "timeout: 100000 is outside 0 to 60" },
		{ "test", ip104(2404, ",\"oa\":256"), "oa: 256 is outside 0 to 255" },
		{ "test", ip104(2404, ",\"timeout\":\"ten\""), "timeout: 'ten' is not a whole number" },
		{ "test", ip104(2404, ",\"cmd\":5"), "cmd: 5 is unknown (100 interrogation or 102 read)" },
		{ "test", ip104(2404, ",\"cmd\":101"), "cmd: 101 is not implemented (100 interrogation or 102 read)" },
		{ "test", "{\"ip\":\"127.0.0.1\"}", "proto: missing (101 or 104)" },
		{ "test", "{\"proto\":102,\"ip\":\"127.0.0.1\"}", "proto: 102 is not implemented (101 or 104)" },
		{ "test", "{\"proto\":104}", "ip: missing" },
		{ "scan", "{\"proto\":104,\"ip\":\"127.0.0.1\",\"port\":70000}", "port: 70000 is outside 0 to 65535" },
		{ "test", tty + ",\"sa\":65520}", "sa: 65520 is outside 0 to 65519" },
		{ "test", tty + ",\"link_layer_address\":65535}", "link_layer_address: 65535 is outside 0 to 65519" },
		{ "test", tty + ",\"stopbits\":0}", "serial settings: stop bits 0: must be 1 or 2" },
		{ "test", tty + ",\"parity\":\"bogus\"}",
		  "serial settings: unknown parity 'bogus' (none, even, odd, mark, space)" },
		{ "test", ip104(2404, ",\"io\":[\":16777216:1\"]"),
		  "io: ':16777216:1': IOA is not a number from 0 to 16777215" },
		{ "test", ip104(2404, ",\"io\":[\":1:0\"]"), "io: ':1:0': CA is not a number from 1 to 65535" },
	};
	for (const auto &c : cases) {
		auto r = dev.call(c.method, c.args);
		// Every refusal exits with status 9 and prints exactly the expected JSON.
		EXPECT_EQ(r.status, 9) << c.args << "\n" << r.err;
		EXPECT_EQ(r.out, refused(c.detail)) << c.args;
	}
	EXPECT_TRUE(dev.host->running());
}

TEST_F(Arguments, DevicesThatAreNoTerminalAreRefused)
{
	std::string file = dev.bus.dir().file("plain-file");
	std::ofstream(file) << "x";
	// A character device, a regular file and a missing path all get the same "not a terminal
	// device" detail.
	for (const std::string &path : { std::string("/dev/null"), file, dev.bus.dir().file("missing") }) {
		auto r = dev.call("test", "{\"proto\":101,\"device\":\"" + path + "\"}");
		EXPECT_EQ(r.status, 9) << path;
		EXPECT_EQ(r.out, refused("device: " + path + " is not a terminal device")) << path;
	}
}

TEST_F(Arguments, ReplacedValuesAreAnsweredAsWarnings)
{
	// The server has two single-point objects (type 1), which the scan must find under CA 1.
	Server104 s(dev.bus.dir(), { "--type", "1", "--count", "2" });
	ASSERT_TRUE(s.ready);

	// CA 70000 reads CA 1, as the engine defines, and the answer says so
	auto scan = dev.call("scan", ip104(s.port, ",\"ca\":[70000]"));
	ASSERT_EQ(scan.status, 0) << scan.err;
	EXPECT_EQ(count(scan.out, "\"ca\":1,"), 2u) << scan.out;
	EXPECT_NE(scan.out.find("],\"warnings\":[\"ca: '70000' is not 1 to 65535, 1 used\"]}"), std::string::npos)
		<< scan.out;

	// a valid call carries no warnings, nor does a read, which has no use
	// for QOIs or CAs
	auto plain = dev.call("scan", ip104(s.port, ",\"ca\":[1]"));
	ASSERT_EQ(plain.status, 0) << plain.err;
	EXPECT_EQ(plain.out.find("warnings"), std::string::npos) << plain.out;
	// A read uses neither CAs nor QOIs, so CA 70000 and QOI 99 draw no warning here.
	auto read = dev.call("test", ip104(s.port, ",\"cmd\":102,\"io\":[\":100:1\"],\"ca\":[70000],\"qoi\":[99]"));
	ASSERT_EQ(read.status, 0) << read.err;
	EXPECT_EQ(count(read.out, "\"cot\":\"REQUEST\""), 1u) << read.out;
	EXPECT_EQ(read.out.find("warnings"), std::string::npos) << read.out;
}

// A QOI asked twice for one CA cannot be told apart in the answers: it is
// asked once, and the interrogation completes instead of running into its
// time-out. QOIs outside 20..36 become 20, so they repeat it too.
TEST_F(Arguments, RepeatedQoisAreInterrogatedOnce)
{
	Server104 s(dev.bus.dir(), { "--type", "1", "--count", "2" });
	ASSERT_TRUE(s.ready);
	struct Case {
		std::string qoi, warnings;
	} cases[] = {
		{ "[20,20]", "[\"qoi: 20 repeated, interrogated once\"]" },
		{ "[-1,20]", "[\"qoi: '-1' is not 20 to 36, 20 used\",\"qoi: 20 repeated, interrogated once\"]" },
		{ "[256,70000]", "[\"qoi: '256' is not 20 to 36, 20 used\",\"qoi: '70000' is not 20 to 36, 20 used\","
				 "\"qoi: 20 repeated, interrogated once\"]" },
	};
	for (const auto &c : cases) {
		auto r = dev.call("test", ip104(s.port, ",\"timeout\":20,\"qoi\":" + c.qoi), 40);
		EXPECT_EQ(r.status, 0) << c.qoi << " " << r.err;
		// Exactly two objects means the repeated QOI was asked once; the warnings keep the order
		// of the QOIs given, with the repeat last.
		EXPECT_EQ(count(r.out, "\"type\":\"M_SP_NA_1\""), 2u) << c.qoi << " " << r.out;
		EXPECT_NE(r.out.find("\"warnings\":" + c.warnings + "}"), std::string::npos) << c.qoi << " " << r.out;
	}
}

TEST_F(Arguments, OneIoaReadOnTwoCasAnswersBoth)
{
	// Two CAs, each holding IOA 1300, with every answer delayed by 100 ms. The reads are still
	// waiting while both answers arrive.
	Server104 s(dev.bus.dir(), { "--type", "13", "--count", "2", "--ca", "1", "--ca", "2", "--fault", "delay=100" });
	ASSERT_TRUE(s.ready);
	auto r = dev.call("test", ip104(s.port, ",\"cmd\":102,\"timeout\":20,\"io\":[\":1300:1\",\":1300:2\"]"));
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_NE(r.out.find("\"ca\":1,\"ioa\":1300,\"cot\":\"REQUEST\""), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("\"ca\":2,\"ioa\":1300,\"cot\":\"REQUEST\""), std::string::npos) << r.out;
}

// An absent serial device belongs to its channel's opening: the rest of the
// package (IEC 104 tags included) loads and reads.
TEST_F(Arguments, AbsentConfiguredDeviceFailsOnlyItsOwnReads)
{
	Server104 s(dev.bus.dir(), { "--type", "13", "--count", "2" });
	ASSERT_TRUE(s.ready);
	std::string absent = dev.bus.dir().file("ttyGone");
	// Client 4 is a disabled 101 client on serial line 'line', whose device path does not exist.
	// Client 3 stays a working 104 client.
	dev.write_uci(GLOBAL + tags_env::client104(3, s.port) +
		      "config serial 'line'\n\toption device '" + absent + "'\n\n" +
		      tags_env::client101(4, "unused", "\toption serial_device_id 'line'\n\toption enabled '0'\n"));
	// Both clients' tags are listed, although client 4's device is absent.
	auto tags = dev.call("get_tags", "{}");
	ASSERT_EQ(tags.status, 0) << tags.err;
	EXPECT_NE(tags.out.find("\"id\":\"3.1301.1\""), std::string::npos) << tags.out;
	EXPECT_NE(tags.out.find("\"id\":\"4.1301.1\""), std::string::npos) << tags.out;

	auto good = dev.call("get_tag_value", "{\"id\":\"3.1301.1\"}");
	EXPECT_EQ(good.status, 0) << good.err;
	EXPECT_EQ(good.out, "{\"id\":\"3.1301.1\",\"type\":10,\"index\":0,\"values\":[1.500000]}\n");
	// Only the read on the absent device fails, and it carries no values.
	auto gone = dev.call("get_tag_value", "{\"id\":\"4.1301.1\"}");
	EXPECT_NE(gone.status, 0) << gone.out;
	EXPECT_EQ(gone.out.find("values"), std::string::npos) << gone.out;
}

TEST_F(Arguments, UnknownTagIdSaysSo)
{
	auto r = dev.call("get_tag_value", "{\"id\":\"9.1.1\"}");
	// The exit status is the call's -3 as one unsigned byte: 256 - 3 = 253.
	EXPECT_EQ(r.status, 253); // -3
	EXPECT_EQ(r.out, "{\"error\":\"Tag not found\"}\n");
}

} // namespace
