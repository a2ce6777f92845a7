// "tcp.test" run locally by the plug-in inside plugin-host, against
// dnp3-outstation on loopback, called with `ubus call`.
#include <syslog.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <algorithm>
#include <string>
#include <thread>

#include "plugin_env.h"
#include "syslog_capture.h"
#include "time_scale.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FB_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define FB_SANITIZED 1
#endif
#endif
#ifndef FB_SANITIZED
#define FB_SANITIZED 0
#endif

namespace {

// A read's time-out in seconds, stretched like every other but within what the plug-in accepts.
int dnp3_timeout(int seconds)
{
	return std::min(fb_scaled(seconds), 60);
}

std::string tcp_args(int port, int group = 30, int index = 0, int count = 9, int timeout = 5,
		     const std::string &extra = "")
{
	return "{\"local_addr\":1,\"remote_addr\":10,\"timeout\":" + std::to_string(dnp3_timeout(timeout)) +
	       ",\"data_type\":" + std::to_string(group) + ",\"index\":" + std::to_string(index) +
	       ",\"count\":" + std::to_string(count) + ",\"ip\":\"127.0.0.1\",\"port\":" + std::to_string(port) +
	       extra + "}";
}

// A text as JSON writes it inside quotes.
std::string json_escaped(const std::string &text)
{
	std::string out;
	for (char c : text)
		out += c == '"' ? std::string("\\\"") : std::string(1, c);
	return out;
}

// Entries by index; every index must come once.
std::map<int, json_object *> by_index(const std::vector<json_object *> &objects)
{
	std::map<int, json_object *> out;
	for (auto *o : objects) {
		int index = std::stoi(member(o, "index"));
		EXPECT_TRUE(out.emplace(index, o).second) << "index " << index << " twice";
	}
	return out;
}

const std::vector<std::string> kStill = { "--address", "10", "--master", "1", "--change-ms", "3600000" };

std::vector<std::string> still(std::vector<std::string> more)
{
	std::vector<std::string> args = kStill;
	args.insert(args.end(), more.begin(), more.end());
	return args;
}

// The system log from before the host starts.
struct LogFromNow {
	LogFromNow() { EXPECT_EQ(syslog_capture_begin(&cap, nullptr), 0); }
	struct syslog_capture cap;
};

class TcpTest : public ::testing::Test {
protected:
	LogFromNow log;
	PluginHost host;
	struct syslog_capture &cap = log.cap;
};

TEST_F(TcpTest, PublishesFourMethodsWithTheirPolicies)
{
	struct syslog_entry e;
	ASSERT_EQ(syslog_capture_wait(&cap, host.pid(), "^rpc_init_dnp_test_functions -> Initializing DNP3 RPC functions$",
				      fb_scaled(5000), &e), 0);
	EXPECT_EQ(e.priority & 7, LOG_DEBUG);

	auto r = host.bus().ubus({ "list", "-v", "dnp3_client.rpc" });
	ASSERT_EQ(r.status, 0);
	const std::string common = "\"name\":\"String\",\"local_addr\":\"Integer\",\"remote_addr\":\"Integer\","
				   "\"timeout\":\"Integer\",\"data_type\":\"Integer\",\"index\":\"Integer\","
				   "\"count\":\"Integer\"";
	std::string methods = r.out.substr(r.out.find('\n') + 1);
	EXPECT_EQ(methods, "\t\"get_tags\":{}\n"
			   "\t\"get_tag_value\":{\"id\":\"String\",\"index\":\"Integer\",\"count\":\"Integer\"}\n"
			   "\t\"tcp.test\":{" + common + ",\"ip\":\"String\",\"port\":\"Integer\"}\n"
			   "\t\"serial.test\":{" + common + ",\"device\":\"String\",\"baudrate\":\"Integer\","
			   "\"databits\":\"Integer\",\"flowcontrol\":\"String\",\"parity\":\"String\","
			   "\"stopbits\":\"Integer\",\"time_duration\":\"Integer\"}\n");
}

TEST_F(TcpTest, ReadsTheRequestedAnalogInputs)
{
	Outstation os(kStill);
	auto r = host.call("tcp.test", tcp_args(os.port()));
	ASSERT_EQ(r.status, 0) << r.err;

	auto reply = parse_json(r.out);
	ASSERT_TRUE(reply) << r.out;
	EXPECT_EQ(data_arrays(reply.get()), 1);
	auto points = by_index(reply_objects(reply.get()));
	ASSERT_EQ(points.size(), 10u) << r.out;
	for (auto &[index, o] : points) {
		EXPECT_EQ(member(o, "data_type"), "ANALOG");
		EXPECT_EQ(member(o, "flags"), "1");
		// 32-bit analog inputs: the outstation's i * 1.5, rounded when it encodes them
		EXPECT_EQ(member(o, "value"), std::to_string(static_cast<long>(std::lround(index * 1.5))));
	}
	// without "name" the run goes on under the default master name
	EXPECT_EQ(syslog_capture_wait(&cap, host.pid(), "^rpc_parse_app_layer_ops -> Missing request name$",
				      fb_scaled(5000), nullptr), 0);
}

TEST_F(TcpTest, FloatingPointVariationAndTwoByteRange)
{
	Outstation os(still({ "--points", "300", "--variation", "30", "5" }));
	// fields the method does not know are ignored
	auto r = host.call("tcp.test", tcp_args(os.port(), 30, 250, 260, 5,
						",\"name\":\"bench master\",\"unknown\":{\"x\":[1]},\"parity\":7"));
	ASSERT_EQ(r.status, 0) << r.err;
	auto reply = parse_json(r.out);
	auto points = by_index(reply_objects(reply.get()));
	ASSERT_EQ(points.size(), 11u) << r.out;
	EXPECT_EQ(points.begin()->first, 250);
	EXPECT_DOUBLE_EQ(std::stod(member(points[251], "value")), 251 * 1.5);
}

TEST_F(TcpTest, RefusesBadArguments)
{
	const std::string common = "\"local_addr\":1,\"remote_addr\":10,\"timeout\":5,\"data_type\":30,"
				   "\"index\":0,\"count\":9";
	auto with_value = [&](const std::string &name, const std::string &value) {
		std::string args = "{" + common + ",\"ip\":\"127.0.0.1\",\"port\":20000}";
		size_t at = args.find("\"" + name + "\":");
		size_t end = args.find_first_of(",}", at);
		return args.substr(0, at) + "\"" + name + "\":" + value + args.substr(end);
	};
	const struct {
		std::string args;
		std::string error;
		std::string detail; // "" when the answer has none
	} cases[] = {
		{ "{" + common + ",\"port\":20000}", "Missing IP address", "" },
		{ "{" + common + ",\"ip\":17,\"port\":20000}", "Missing IP address", "" },
		{ "{" + common + ",\"ip\":\"127.0.0.1\"}", "Missing port number", "" },
		{ "{" + common + ",\"ip\":\"127.0.0.1\",\"port\":\"20000\"}", "Missing port number", "" },
		{ "{\"remote_addr\":10,\"timeout\":5,\"data_type\":30,\"index\":0,\"count\":9,\"ip\":\"h\",\"port\":1}",
		  "Failed to parse DNP3 parameters", "" },
		{ "{\"local_addr\":1,\"timeout\":5,\"data_type\":30,\"index\":0,\"count\":9,\"ip\":\"h\",\"port\":1}",
		  "Failed to parse DNP3 parameters", "" },
		{ "{\"local_addr\":1,\"remote_addr\":10,\"data_type\":30,\"index\":0,\"count\":9,\"ip\":\"h\",\"port\":1}",
		  "Failed to parse DNP3 parameters", "" },
		{ "{\"local_addr\":1,\"remote_addr\":10,\"timeout\":5,\"index\":0,\"count\":9,\"ip\":\"h\",\"port\":1}",
		  "Failed to parse DNP3 parameters", "" },
		{ "{\"local_addr\":1,\"remote_addr\":10,\"timeout\":5,\"data_type\":30,\"count\":9,\"ip\":\"h\",\"port\":1}",
		  "Failed to parse DNP3 parameters", "" },
		{ "{\"local_addr\":1,\"remote_addr\":10,\"timeout\":5,\"data_type\":30,\"index\":0,\"ip\":\"h\",\"port\":1}",
		  "Failed to parse DNP3 parameters", "" },
		{ "{\"local_addr\":\"1\",\"remote_addr\":10,\"timeout\":5,\"data_type\":30,\"index\":0,\"count\":9,"
		  "\"ip\":\"h\",\"port\":1}",
		  "Failed to parse DNP3 parameters", "" },
		{ "{}", "Failed to parse TCP parameters", "" },
		// the host's only event-loop thread must never wait longer than a configured read may
		{ with_value("timeout", "61"), "Failed to parse DNP3 parameters", "\"timeout\" 61 is outside 0 to 60" },
		{ with_value("timeout", "-1"), "Failed to parse DNP3 parameters", "\"timeout\" -1 is outside 0 to 60" },
		// numbers the stack would cut to another value are refused, never wrapped
		{ with_value("local_addr", "65520"), "Failed to parse DNP3 parameters",
		  "\"local_addr\" 65520 is outside 0 to 65519" },
		{ with_value("remote_addr", "70000"), "Failed to parse DNP3 parameters",
		  "\"remote_addr\" 70000 is outside 0 to 65519" },
		{ with_value("remote_addr", "-1"), "Failed to parse DNP3 parameters",
		  "\"remote_addr\" -1 is outside 0 to 65519" },
		{ with_value("data_type", "286"), "Failed to parse DNP3 parameters",
		  "\"data_type\" 286 is outside 0 to 255" },
		{ with_value("index", "65536"), "Failed to parse DNP3 parameters", "\"index\" 65536 is outside 0 to 65535" },
		{ with_value("count", "70009"), "Failed to parse DNP3 parameters", "\"count\" 70009 is outside 0 to 65535" },
		{ with_value("port", "96537"), "Invalid port number", "\"port\" 96537 is outside 1 to 65535" },
		{ with_value("port", "0"), "Invalid port number", "\"port\" 0 is outside 1 to 65535" },
		{ with_value("port", "-20000"), "Invalid port number", "\"port\" -20000 is outside 1 to 65535" },
	};
	for (const auto &c : cases) {
		auto r = host.call("tcp.test", c.args);
		EXPECT_EQ(r.status, 2) << c.args;
		std::string want = "{\"error\":\"" + c.error + "\"";
		if (!c.detail.empty())
			want += ",\"detail\":\"" + json_escaped(c.detail) + "\"";
		EXPECT_EQ(r.out, want + "}\n") << c.args;
	}
	EXPECT_EQ(syslog_capture_wait(&cap, host.pid(), "^rpc_parse_app_layer_ops -> Missing instance data type$",
				      fb_scaled(5000), nullptr), 0);
}

// Outstations that never answer usefully: status 0 once the time-out is
// over, no point, and an "error" that says why.
TEST_F(TcpTest, NoAnswerSaysWhy)
{
	const int t = dnp3_timeout(2);
	const std::string no_response = "No response within " + std::to_string(t) + " s";
	const struct {
		const char *what;
		std::vector<std::string> fault;
		int group, index, count;
		std::string error;
	} cases[] = {
		{ "silent", { "--fault", "silence" }, 30, 0, 9, no_response },
		{ "wrong address", { "--address", "11" }, 30, 0, 9, no_response },
		// every response is cut in half and the connection closed
		{ "disconnect mid-fragment", { "--fault", "disconnect-mid" }, 30, 0, 9, no_response },
		{ "unknown group", {}, 99, 0, 9, "Outstation rejected the request with IIN bits OBJECT_UNKNOWN" },
		{ "range beyond the points", {}, 30, 1000, 1009,
		  "Outstation rejected the request with IIN bits PARAM_ERROR" },
	};
	for (const auto &c : cases) {
		Outstation os(still(c.fault));
		auto r = host.call("tcp.test", tcp_args(os.port(), c.group, c.index, c.count, 2));
		EXPECT_EQ(r.status, 0) << c.what;
		EXPECT_EQ(r.out, "{\"error\":\"" + c.error + "\"}\n") << c.what;
	}

	// nothing listening at all
	int port = free_tcp_port();
	auto r = host.call("tcp.test", tcp_args(port, 30, 0, 9, 2));
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "{\"error\":\"No connection to 127.0.0.1:" + std::to_string(port) + " within " +
				 std::to_string(t) + " s\"}\n");

	// a time-out of 0 waits for nothing
	Outstation os(kStill);
	r = host.call("tcp.test", tcp_args(os.port(), 30, 0, 9, 0));
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "{\"error\":\"No response within 0 s\"}\n");
}

TEST_F(TcpTest, SlowOrNoisyAnswerWithinTheTimeOutArrives)
{
	for (auto fault : { std::vector<std::string>{ "--fault", "delay", "700" },
			    std::vector<std::string>{ "--fault", "garbage" } }) {
		Outstation os(still(fault));
		auto r = host.call("tcp.test", tcp_args(os.port(), 30, 0, 9, 5));
		ASSERT_EQ(r.status, 0);
		auto reply = parse_json(r.out);
		EXPECT_EQ(reply_objects(reply.get()).size(), 10u) << fault[1] << ": " << r.out;
	}
}

TEST_F(TcpTest, InvalidPointsBecomeErrorEntries)
{
	Outstation os(still({ "--fault", "comm-lost", "30", "3", "--fault", "tag-error", "2" }));

	auto r = host.call("tcp.test", tcp_args(os.port(), 30, 0, 9));
	auto reply = parse_json(r.out);
	auto objects = reply_objects(reply.get());
	ASSERT_EQ(objects.size(), 10u) << r.out;
	int failed = 0;
	for (auto *o : objects)
		failed += member(o, "error") == "Test failed";
	EXPECT_EQ(failed, 1) << r.out;
	EXPECT_EQ(member(objects[3], "error"), "Test failed");
	EXPECT_EQ(json_object_object_length(objects[3]), 1);

	r = host.call("tcp.test", tcp_args(os.port(), 110, 0, 3));
	reply = parse_json(r.out);
	objects = reply_objects(reply.get());
	ASSERT_EQ(objects.size(), 4u) << r.out;
	EXPECT_EQ(member(objects[2], "error"), "Test failed");
	EXPECT_EQ(member(objects[1], "value"), "pt1");
	EXPECT_EQ(member(objects[1], "flags"), "0");
}

TEST_F(TcpTest, ResponseOfSeveralFragmentsComesWhole)
{
	Outstation os(still({ "--points", "200", "--fragment", "256" }));
	auto r = host.call("tcp.test", tcp_args(os.port(), 30, 0, 199, 10));
	ASSERT_EQ(r.status, 0);
	auto reply = parse_json(r.out);
	EXPECT_GT(data_arrays(reply.get()), 1) << r.out;
	auto points = by_index(reply_objects(reply.get()));
	EXPECT_EQ(points.size(), 200u);
}

TEST_F(TcpTest, UnsolicitedDataStaysOutOfTheReply)
{
	// events of every kind, sent unsolicited while the read runs
	Outstation os({ "--address", "10", "--master", "1", "--change-ms", "20", "--unsol-ms", "20",
			"--unsol-always" });
	for (int i = 0; i < 3; i++) {
		auto r = host.call("tcp.test", tcp_args(os.port(), 20, 0, 4));
		ASSERT_EQ(r.status, 0);
		auto reply = parse_json(r.out);
		auto points = by_index(reply_objects(reply.get()));
		EXPECT_EQ(points.size(), 5u) << r.out;
		for (auto &[index, o] : points)
			EXPECT_EQ(member(o, "data_type"), "COUNTER") << r.out;
	}
}

TEST_F(TcpTest, ChannelThatOpensLateStillGetsItsRead)
{
	int port = free_tcp_port();
	testkit::Run r;
	std::thread call([&] { r = host.call("tcp.test", tcp_args(port, 30, 0, 9, 10)); });

	// the master is enabled and waits for its channel, which cannot connect yet
	EXPECT_EQ(syslog_capture_wait(&cap, host.pid(), "Waiting for response", fb_scaled(10000), nullptr), 0);
	Outstation os(kStill, port);
	call.join();
	EXPECT_EQ(r.status, 0);
	auto reply = parse_json(r.out);
	EXPECT_EQ(reply_objects(reply.get()).size(), 10u) << r.out;
}

// The points of an answer too large for the bus are not gathered whole
// before it is refused: gathering stops at the first point that no longer
// fits, and the host's peak memory stays near where it was.
TEST_F(TcpTest, ReplyTooLargeForTheBusIsRefused)
{
	Outstation os(still({ "--points", "65535" }));
	auto r = host.call("tcp.test", tcp_args(os.port(), 30, 0, 9));
	ASSERT_EQ(r.status, 0);
	long peak_before = process_usage(host.pid()).peak_rss_kb;

	r = host.call("tcp.test", tcp_args(os.port(), 30, 0, 65534, 60));
	EXPECT_EQ(r.status, 9);
	EXPECT_EQ(r.out, "{\"error\":\"Reply too large\"}\n");
	struct syslog_entry e;
	ASSERT_EQ(syslog_capture_wait(&cap, host.pid(), "Reply full at index [0-9]+", fb_scaled(5000), &e), 0);
	EXPECT_LT(std::atoi(strstr(e.message, "index ") + strlen("index ")), 65534) << e.message;
#if !FB_SANITIZED
	// the whole answer would be some 7 MB of entries; the bus carries 1 MB
	long grown = process_usage(host.pid()).peak_rss_kb - peak_before;
	EXPECT_LT(grown, 4096) << "peak resident memory grew by " << grown << " kB";
#else
	(void)peak_before; // a sanitizer's allocator keeps what is freed: memory tells nothing there
#endif

	// the host is still on the bus and serving
	r = host.call("tcp.test", tcp_args(os.port(), 30, 0, 9));
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(reply_objects(parse_json(r.out).get()).size(), 10u);
}

// A one-shot run tries a closed port again within a fraction of a second,
// not after the growing back-off of a long-lived channel, so an outstation
// that starts listening late is read soon after.
TEST_F(TcpTest, ClosedPortIsTriedAgainSoon)
{
	const int t = dnp3_timeout(3);
	auto r = host.call("tcp.test", tcp_args(free_tcp_port(), 30, 0, 9, t));
	EXPECT_EQ(r.status, 0);
	struct syslog_entry e;
	ASSERT_EQ(syslog_capture_wait(&cap, host.pid(), "failed to open [0-9]+ times", fb_scaled(5000), &e), 0);
	int attempts = std::atoi(strstr(e.message, "failed to open ") + strlen("failed to open "));
	EXPECT_GE(attempts, 2 * t) << "connection attempts in " << t << " s";
}

} // namespace
