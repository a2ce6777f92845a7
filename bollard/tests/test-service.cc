// Local "test" and "scan" runs end to end: `ubus call` into the plug-in in a
// real host, against the IEC 104 server on loopback; bad arguments; faults of
// the outstation; the host's loop around the runs.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "test-e2e-env.h"

namespace {

using e2e::Server104;

std::string ip104(const Server104 &s, const std::string &more = "")
{
	return "{\"proto\":104,\"ip\":\"127.0.0.1\",\"port\":" + std::to_string(s.port) + more + "}";
}

// Counts occurrences that do not overlap, because the search resumes after each match: "aa" in
// "aaaa" counts 2 and in "aaa" counts 1. `what` must not be empty, since with size zero pos never
// advances.
size_t count(const std::string &text, const std::string &what)
{
	size_t n = 0;
	for (size_t pos = 0; (pos = text.find(what, pos)) != std::string::npos; pos += what.size())
		n++;
	return n;
}

// Whether a TCP connection to this loopback port is established (the host's).
bool established_to(int port)
{
	// Reads only the IPv4 table. Each row holds the slot, the local and remote addresses as hex
	// IP:PORT, and the state; state 01 is ESTABLISHED.
	std::ifstream in("/proc/net/tcp");
	std::string line;
	// Room for ":" plus four hex digits and the terminator, which is enough for any port up to
	// 65535.
	char want[8];
	// Ports are written as four upper-case hex digits, so port 2404 becomes ":0964". It is matched
	// against the last five characters of the remote address only, whatever the remote IP.
	snprintf(want, sizeof(want), ":%04X", port);
	while (std::getline(in, line)) {
		std::istringstream f(line);
		std::string sl, local, remote, state;
		f >> sl >> local >> remote >> state;
		if (state == "01" && remote.size() > 5 && remote.substr(remote.size() - 5) == want)
			return true;
	}
	return false;
}

// Each test gets its own e2e::Device. SetUp stops the test before any call if the plug-in's object
// was not published.
class ServiceTest : public ::testing::Test {
protected:
	void SetUp() override { ASSERT_TRUE(dev.published) << dev.host->log(); }
	// every run leaves a host that exits cleanly: no sanitizer report, no hang
	void TearDown() override { EXPECT_EQ(dev.stop_host(), 0) << testkit::read_file(dev.bus.dir().file("host.log")); }

	e2e::Device dev;
};

TEST_F(ServiceTest, BadArgumentsAreRefusedBeforeTheRun)
{
	std::string file = dev.bus.dir().file("plain-file");
	std::ofstream(file) << "x";
	// Builds 38 values, one more than the 37 that the expected "qoi" refusal allows.
	std::string qoi38 = "[20";
	for (int i = 1; i < 38; i++)
		qoi38 += ",20";
	qoi38 += "]";
	// every refusal names the argument and why
	auto parse = [](const std::string &detail) {
		return "{\"error\":\"Failed to parse client section from blobmsg\",\"detail\":\"" + detail + "\"}\n";
	};
	const std::string proto_missing = "proto: missing (101 or 104)";
	// The leading space is needed because the cmd value is prepended to this text.
	const std::string cmd_not_impl = " is not implemented (100 interrogation or 102 read)";
	// The path is never created, so it takes the same "not a terminal device" refusal as the plain
	// file.
	const std::string missing = dev.bus.dir().file("missing");
	struct Case {
		std::string method, args, out;
		int status;
	} cases[] = {
		{ "test", "{}", parse(proto_missing), 9 },
		{ "test", "{\"proto\":102,\"ip\":\"127.0.0.1\"}", parse("proto: 102 is not implemented (101 or 104)"), 9 },
		{ "test", "{\"proto\":103,\"ip\":\"127.0.0.1\"}", parse("proto: 103 is not implemented (101 or 104)"), 9 },
		{ "test", "{\"proto\":104}", parse("ip: missing"), 9 },
		{ "test", "{\"proto\":104,\"ip\":\"127.0.0.1\",\"qoi\":" + qoi38 + "}", parse("qoi: more than 37 values"), 9 },
		{ "test", "{\"proto\":104,\"ip\":\"" + std::string(300, 'h') + "\"}",
		  parse("ip: empty or longer than 64 characters"), 9 },
		{ "test", "{\"proto\":101,\"device\":\"" + file + "\"}", parse("device: " + file + " is not a terminal device"), 9 },
		{ "test", "{\"proto\":101,\"device\":\"" + missing + "\"}", parse("device: " + missing + " is not a terminal device"), 9 },
		{ "test", "{\"proto\":104,\"ip\":\"127.0.0.1\",\"cmd\":101}", parse("cmd: 101" + cmd_not_impl), 9 },
		{ "test", "{\"proto\":104,\"ip\":\"127.0.0.1\",\"cmd\":107}", parse("cmd: 107" + cmd_not_impl), 9 },
		{ "scan", "{\"proto\":102,\"ip\":\"127.0.0.1\"}", parse("proto: 102 is not implemented (101 or 104)"), 9 },
		{ "scan", "{\"ip\":\"127.0.0.1\"}", parse(proto_missing), 9 },
		// reads without objects to read: nothing to wait for
		{ "test", "{\"proto\":104,\"ip\":\"127.0.0.1\",\"cmd\":102}",
		  "{\"error\":\"No commands to send\"}\n", 9 },
	};
	// The argument text is cut to 100 characters in failure messages because one case carries a
	// 300-character ip.
	for (const auto &c : cases) {
		auto r = dev.call(c.method, c.args);
		EXPECT_EQ(r.status, c.status) << c.method << " " << c.args.substr(0, 100) << "\n" << r.err;
		EXPECT_EQ(r.out, c.out) << c.method << " " << c.args.substr(0, 100);
	}

	// every malformed "io" token fails the section, and says how
	const std::string no_ioa = "no IOA", no_ca = "no CA";
	const std::string bad_ioa = "IOA is not a number from 0 to 16777215";
	const std::string bad_ca = "CA is not a number from 1 to 65535";
	struct Io {
		const char *io;
		std::string why;
	} ios[] = {
		{ "x", no_ioa }, { ":", no_ioa }, { "name", no_ioa }, { "name:1", no_ca }, { ":1", no_ca },
		{ ":1:0", bad_ca }, { ":1:65536", bad_ca }, { ":1:70000", bad_ca }, { ":-1:1", bad_ioa },
		{ ":+1:1", bad_ioa }, { ":1:+1", bad_ca }, { ":1:-1", bad_ca }, { ":a:1", bad_ioa },
		{ ":1:b", bad_ca }, { "n:1:2x", bad_ca }, { "n:1x:2", bad_ioa },
	};
	for (const auto &c : ios) {
		auto r = dev.call("test", std::string("{\"proto\":104,\"ip\":\"127.0.0.1\",\"io\":[\"") + c.io + "\"]}");
		EXPECT_EQ(r.status, 9) << c.io;
		EXPECT_EQ(r.out, parse(std::string("io: '") + c.io + "': " + c.why)) << c.io;
	}
	// Sixteen more refusals in a row must leave the host serving.
	EXPECT_TRUE(dev.host->running());
}

TEST_F(ServiceTest, RefusedConnectionFailsAtOnce)
{
	// No server is started on this port, so the connect is refused and the call fails at once with
	// status 9.
	int port = e2e::free_port();
	auto r = dev.call("test", "{\"proto\":104,\"ip\":\"127.0.0.1\",\"port\":" + std::to_string(port) + "}");
	EXPECT_EQ(r.status, 9);
	EXPECT_EQ(r.out, "{\"error\":\"Failed to connect IEC client\"}\n");
}

TEST_F(ServiceTest, InterrogationAnswersEveryObjectInArrivalOrder)
{
	// Two types with three objects each give six objects. The checks below expect IOAs 1300 to
	// 1302 among them.
	Server104 s(dev.bus.dir(), { "--type", "13", "--type", "1", "--count", "3" });
	ASSERT_TRUE(s.ready);

	auto all = dev.call("test", ip104(s, ",\"cmd\":100,\"qoi\":[20],\"oa\":7"));
	ASSERT_EQ(all.status, 0) << all.err;
	EXPECT_EQ(all.out.find("{\"data\":[{\"type\":\"M_"), 0u) << all.out;
	EXPECT_EQ(count(all.out, "\"ioa\":"), 6u) << all.out;
	EXPECT_EQ(count(all.out, "\"cot\":\"INTERROGATED_BY_STATION\",\"cotid\":20"), 6u) << all.out;
	// IOA 1300 must come before IOA 1302, so entries keep the order in which they arrived.
	EXPECT_LT(all.out.find("\"ioa\":1300"), all.out.find("\"ioa\":1302")) << all.out;
	EXPECT_EQ(all.out.find("negative"), std::string::npos) << all.out;

	// a client's IO table keeps only its objects
	auto some = dev.call("test", ip104(s, ",\"io\":[\"temp:1301:1:13\",\":101:1\"]"));
	ASSERT_EQ(some.status, 0) << some.err;
	EXPECT_EQ(count(some.out, "\"ioa\":"), 2u) << some.out;
	EXPECT_NE(some.out.find("\"ioa\":1301"), std::string::npos) << some.out;
	EXPECT_NE(some.out.find("\"ioa\":101"), std::string::npos) << some.out;

	// scan: CA 1 with QOI 20, random originator address
	auto scan = dev.call("scan", ip104(s));
	ASSERT_EQ(scan.status, 0) << scan.err;
	EXPECT_EQ(count(scan.out, "\"ioa\":"), 6u) << scan.out;

	// CAs out of range fall back to CA 1, once; the answer says so
	auto bad_ca = dev.call("scan", ip104(s, ",\"ca\":[0,70000]"));
	ASSERT_EQ(bad_ca.status, 0) << bad_ca.err;
	ASSERT_GT(scan.out.size(), 2u);
	EXPECT_EQ(bad_ca.out, scan.out.substr(0, scan.out.size() - 2) +
				      ",\"warnings\":[\"ca: '0' is not 1 to 65535, 1 used\","
				      "\"ca: '70000' is not 1 to 65535, 1 used\"]}\n");

	// a number given as text is read as the number; an address given as a
	// number is text that reaches no outstation, answered with an error
	auto text_port = dev.call("test", "{\"proto\":104,\"ip\":\"127.0.0.1\",\"port\":\"" + std::to_string(s.port) + "\"}");
	ASSERT_EQ(text_port.status, 0) << text_port.err;
	EXPECT_EQ(count(text_port.out, "\"ioa\":"), 6u) << text_port.out;
	// The ip given as the integer 5 becomes text that reaches nothing. The short timeout bounds
	// the wait, and the answer starts with an error.
	auto int_ip = dev.call("test", "{\"proto\":104,\"ip\":5,\"port\":" + std::to_string(s.port) + ",\"timeout\":5}");
	EXPECT_EQ(int_ip.out.find("{\"error\":"), 0u) << int_ip.out;
}

TEST_F(ServiceTest, ReadsCompleteOnTheirAnswersOrTheirRefusal)
{
	Server104 s(dev.bus.dir(), { "--type", "13", "--count", "3" });
	ASSERT_TRUE(s.ready);

	// Each of the two read objects is answered with cotid 5, REQUEST.
	auto r = dev.call("test", ip104(s, ",\"cmd\":102,\"io\":[\":1300:1\",\":1302:1\"]"));
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(count(r.out, "\"cotid\":5"), 2u) << r.out;

	// unknown IOA: a negative confirmation (47) ends that read at once
	auto neg = dev.call("test", ip104(s, ",\"cmd\":102,\"timeout\":30,\"io\":[\":1300:1\",\":4242:1\"]"));
	ASSERT_EQ(neg.status, 0) << neg.err;
	EXPECT_EQ(count(neg.out, "\"cotid\":5"), 1u) << neg.out;
	EXPECT_NE(neg.out.find("\"ioa\":4242,\"cot\":\"UNKNOWN_INFORMATION_OBJECT_ADDRESS\",\"cotid\":47,\"negative\":true"),
		  std::string::npos) << neg.out;

	// unknown CA: refused with 46, the read ends there too
	auto ca = dev.call("test", ip104(s, ",\"cmd\":102,\"timeout\":30,\"io\":[\":1301:9\"]"));
	ASSERT_EQ(ca.status, 0) << ca.err;
	EXPECT_EQ(ca.out, "{\"data\":[{\"type\":\"C_RD_NA_1\",\"typeid\":102,\"ca\":9,\"ioa\":1301,"
			  "\"cot\":\"UNKNOWN_COMMON_ADDRESS_OF_ASDU\",\"cotid\":46,\"negative\":true,\"data\":{}}]}\n");
}

TEST_F(ServiceTest, ScanOfSeveralCommonAddresses)
{
	// The server answers CAs 1 and 2 with two objects each. CA 9 is asked as well but is unknown
	// to it.
	Server104 s(dev.bus.dir(), { "--type", "1", "--count", "2", "--ca", "1", "--ca", "2" });
	ASSERT_TRUE(s.ready);

	auto r = dev.call("scan", ip104(s, ",\"ca\":[1,2,9]"));
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(count(r.out, "\"ca\":1,"), 2u) << r.out;
	EXPECT_EQ(count(r.out, "\"ca\":2,"), 2u) << r.out;
	// CA 9 is unknown: its negative confirmation is an entry and ends it
	EXPECT_NE(r.out.find("\"ca\":9,\"ioa\":0,\"cot\":\"ACTIVATION_CON\",\"cotid\":7,\"negative\":true"),
		  std::string::npos) << r.out;

	// 100 interrogations do not fit the 104 window (k 12): sends wait for room
	std::string cas = "[1";
	for (int ca = 2; ca <= 100; ca++)
		cas += "," + std::to_string(ca);
	auto many = dev.call("scan", ip104(s, ",\"timeout\":60,\"ca\":" + cas + "]"), 90);
	ASSERT_EQ(many.status, 0) << many.err;
	EXPECT_EQ(count(many.out, "\"negative\":true"), 98u) << many.out.substr(0, 500);
	EXPECT_EQ(count(many.out, "\"cotid\":20"), 4u) << many.out.substr(0, 500);
}

// Faults of the outstation end with status 0 and an error in the body, unlike refused arguments,
// which end with status 9. A timeout of 0 times out even against a healthy server.
TEST_F(ServiceTest, OutstationFaultsEndInAnAnswer)
{
	struct Case {
		std::vector<std::string> server;
		std::string more, out;
	} cases[] = {
		{ { "--fault", "silence" }, ",\"timeout\":1", "{\"error\":\"Timeout\"}\n" },
		{ { "--fault", "no-termination" }, ",\"timeout\":1", "{\"error\":\"Timeout\"}\n" },
		{ { "--fault", "drop=1" }, ",\"timeout\":20", "{\"error\":\"Connection closed\"}\n" },
		{ { "--fault", "garbage" }, ",\"timeout\":20", "{\"error\":\"Connection closed\"}\n" },
		{ {}, ",\"timeout\":0", "{\"error\":\"Timeout\"}\n" },
	};
	for (const auto &c : cases) {
		std::vector<std::string> args = { "--type", "1", "--count", "2" };
		args.insert(args.end(), c.server.begin(), c.server.end());
		Server104 s(dev.bus.dir(), args);
		ASSERT_TRUE(s.ready);
		auto r = dev.call("test", ip104(s, c.more));
		EXPECT_EQ(r.status, 0) << c.more << " " << r.err;
		EXPECT_EQ(r.out, c.out) << c.more;
	}

	// a slow outstation is waited for
	Server104 slow(dev.bus.dir(), { "--type", "1", "--count", "2", "--fault", "delay=300" });
	ASSERT_TRUE(slow.ready);
	auto r = dev.call("test", ip104(slow, ",\"timeout\":20"));
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(count(r.out, "\"ioa\":"), 2u) << r.out;
}

TEST_F(ServiceTest, SpontaneousPeriodicAndForeignDataStayOut)
{
	// The server also sends periodic data, spontaneous data and data for originator address 9
	// while the answers are delayed 2.5 s. Only the two interrogated objects may reach the reply.
	Server104 s(dev.bus.dir(), { "--type", "1", "--count", "2", "--periodic", "1", "--spontaneous", "1",
				     "--spontaneous-oa", "9", "--fault", "delay=2500" });
	ASSERT_TRUE(s.ready);
	auto r = dev.call("test", ip104(s, ",\"timeout\":20,\"oa\":5"));
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(count(r.out, "\"ioa\":"), 2u) << r.out;
	EXPECT_EQ(r.out.find("PERIODIC"), std::string::npos) << r.out;
	EXPECT_EQ(r.out.find("SPONTANEOUS"), std::string::npos) << r.out;
}

TEST_F(ServiceTest, ReplyAboveTheBusLimitIsRefusedAndTheHostStays)
{
	// 9000 objects make a reply too large for the bus. The host must answer with an error and stay
	// up.
	Server104 s(dev.bus.dir(), { "--type", "13", "--count", "9000", "--sequence" });
	ASSERT_TRUE(s.ready);
	auto r = dev.call("test", ip104(s, ",\"timeout\":60"), 90);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out, "{\"error\":\"Reply too large\"}\n");
	EXPECT_TRUE(dev.host->running());
	// A follow-up read of IOA 1300000 on the same server must succeed, which shows that the
	// refused reply left nothing stuck.
	auto next = dev.call("test", ip104(s, ",\"cmd\":102,\"io\":[\":1300000:1\"]"));
	EXPECT_EQ(next.status, 0) << next.err;
	EXPECT_NE(next.out.find("\"ioa\":1300000,\"cot\":\"REQUEST\""), std::string::npos) << next.out;
}

TEST_F(ServiceTest, OverlappingCallersAreEachAnswered)
{
	// Three callers start at once with originator addresses 10, 11 and 12. The 200 ms delay keeps
	// their runs overlapping.
	Server104 s(dev.bus.dir(), { "--type", "1", "--count", "2", "--fault", "delay=200" });
	ASSERT_TRUE(s.ready);
	std::vector<std::unique_ptr<testkit::Process>> callers;
	for (int i = 0; i < 3; i++)
		callers.emplace_back(new testkit::Process(
			{ testkit::bin_dir() + "/ubus", "-s", dev.bus.socket(), "-S", "-t", "60", "call",
			  "iec60870_client.rpc", "test", ip104(s, ",\"timeout\":20,\"oa\":" + std::to_string(10 + i)) },
			dev.bus.dir().file("caller-" + std::to_string(i) + ".log")));
	for (auto &c : callers) {
		EXPECT_EQ(c->wait(), 0) << c->log();
		EXPECT_EQ(count(c->log(), "\"ioa\":"), 2u) << c->log();
	}
	EXPECT_TRUE(dev.host->running());
}

// The host's loop ends at once: the run is dropped with the bus connection,
// not waited for (it would answer "Timeout"), and nothing answers in its name.
TEST_F(ServiceTest, StopRequestDuringARunStopsTheHost)
{
	// A silent server keeps the run pending until SIGTERM arrives.
	Server104 s(dev.bus.dir(), { "--fault", "silence" });
	ASSERT_TRUE(s.ready);
	testkit::Process caller({ testkit::bin_dir() + "/ubus", "-s", dev.bus.socket(), "-S", "-t", "60", "call",
				  "iec60870_client.rpc", "test", ip104(s, ",\"timeout\":30") },
				dev.bus.dir().file("caller.log"));
	// Waits until the host's TCP connection to the server is established, so the signal lands
	// during the run and not before it connects.
	ASSERT_TRUE(testkit::wait_until([&] { return established_to(s.port); }, fb_scaled(10000)));

	kill(dev.host->pid(), SIGTERM);
	EXPECT_EQ(dev.host->wait(), 0) << dev.host->log();
	// the bus tells the caller its call went with the host
	EXPECT_NE(caller.wait(), 0);
	// The caller's output holds no JSON at all, neither data nor an error reply.
	EXPECT_EQ(caller.log().find("{"), std::string::npos) << caller.log();
}

TEST_F(ServiceTest, TheHostGoesOnServingAfterLocalRuns)
{
	Server104 s(dev.bus.dir(), { "--type", "1", "--count", "1" });
	ASSERT_TRUE(s.ready);
	// Three runs in a row against the same server each get their one object.
	for (int i = 0; i < 3; i++) {
		auto r = dev.call("test", ip104(s));
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(count(r.out, "\"ioa\":"), 1u) << r.out;
	}
	EXPECT_TRUE(dev.host->running());
	// The host still exits with status 0 on SIGTERM after the runs.
	EXPECT_EQ(dev.host->stop(SIGTERM), 0);
}

} // namespace
