// "tcp.test" run locally by the plug-in inside plugin-host, against
// dnp3-outstation on loopback, called with `ubus call`.
#include <syslog.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <algorithm>
#include <string>
#include <thread>

#include "plugin_env.h"
#include "syslog_capture.h"
#include "time_scale.h"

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
	const struct {
		std::string args;
		std::string error;
	} cases[] = {
		{ "{" + common + ",\"port\":20000}", "Missing IP address" },
		{ "{" + common + ",\"ip\":17,\"port\":20000}", "Missing IP address" },
		{ "{" + common + ",\"ip\":\"127.0.0.1\"}", "Missing port number" },
		{ "{" + common + ",\"ip\":\"127.0.0.1\",\"port\":\"20000\"}", "Missing port number" },
		{ "{\"remote_addr\":10,\"timeout\":5,\"data_type\":30,\"index\":0,\"count\":9,\"ip\":\"h\",\"port\":1}",
		  "Failed to parse DNP3 parameters" },
		{ "{\"local_addr\":1,\"timeout\":5,\"data_type\":30,\"index\":0,\"count\":9,\"ip\":\"h\",\"port\":1}",
		  "Failed to parse DNP3 parameters" },
		{ "{\"local_addr\":1,\"remote_addr\":10,\"data_type\":30,\"index\":0,\"count\":9,\"ip\":\"h\",\"port\":1}",
		  "Failed to parse DNP3 parameters" },
		{ "{\"local_addr\":1,\"remote_addr\":10,\"timeout\":5,\"index\":0,\"count\":9,\"ip\":\"h\",\"port\":1}",
		  "Failed to parse DNP3 parameters" },
		{ "{\"local_addr\":1,\"remote_addr\":10,\"timeout\":5,\"data_type\":30,\"count\":9,\"ip\":\"h\",\"port\":1}",
		  "Failed to parse DNP3 parameters" },
		{ "{\"local_addr\":1,\"remote_addr\":10,\"timeout\":5,\"data_type\":30,\"index\":0,\"ip\":\"h\",\"port\":1}",
		  "Failed to parse DNP3 parameters" },
		{ "{\"local_addr\":\"1\",\"remote_addr\":10,\"timeout\":5,\"data_type\":30,\"index\":0,\"count\":9,"
		  "\"ip\":\"h\",\"port\":1}",
		  "Failed to parse DNP3 parameters" },
		// the host's only event-loop thread must never wait longer than a configured read may
		{ "{\"local_addr\":1,\"remote_addr\":10,\"timeout\":61,\"data_type\":30,\"index\":0,\"count\":9,"
		  "\"ip\":\"h\",\"port\":1}",
		  "Failed to parse DNP3 parameters" },
		{ "{\"local_addr\":1,\"remote_addr\":10,\"timeout\":-1,\"data_type\":30,\"index\":0,\"count\":9,"
		  "\"ip\":\"h\",\"port\":1}",
		  "Failed to parse DNP3 parameters" },
		{ "{}", "Failed to parse TCP parameters" },
	};
	for (const auto &c : cases) {
		auto r = host.call("tcp.test", c.args);
		EXPECT_EQ(r.status, 2) << c.args;
		EXPECT_EQ(r.out, "{\"error\":\"" + c.error + "\"}\n") << c.args;
	}
	EXPECT_EQ(syslog_capture_wait(&cap, host.pid(), "^rpc_parse_app_layer_ops -> Missing instance data type$",
				      fb_scaled(5000), nullptr), 0);
}

// Outstations that never answer usefully: status 0 and an empty reply once the time-out is over.
TEST_F(TcpTest, NoAnswerGivesAnEmptyReply)
{
	const struct {
		const char *what;
		std::vector<std::string> fault;
	} cases[] = {
		{ "silent", { "--fault", "silence" } },
		{ "wrong address", { "--address", "11" } },
		// every response is cut in half and the connection closed
		{ "disconnect mid-fragment", { "--fault", "disconnect-mid" } },
	};
	for (const auto &c : cases) {
		Outstation os(still(c.fault));
		auto r = host.call("tcp.test", tcp_args(os.port(), 30, 0, 9, 2));
		EXPECT_EQ(r.status, 0) << c.what;
		EXPECT_EQ(r.out, "{}\n") << c.what;
	}

	// nothing listening at all
	auto r = host.call("tcp.test", tcp_args(free_tcp_port(), 30, 0, 9, 2));
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "{}\n");

	// a time-out of 0 waits for nothing
	Outstation os(kStill);
	r = host.call("tcp.test", tcp_args(os.port(), 30, 0, 9, 0));
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "{}\n");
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

TEST_F(TcpTest, ReplyTooLargeForTheBusIsRefused)
{
	Outstation os(still({ "--points", "30000" }));
	auto r = host.call("tcp.test", tcp_args(os.port(), 30, 0, 29999, 30));
	EXPECT_EQ(r.status, 9);
	EXPECT_EQ(r.out, "{\"error\":\"Reply too large\"}\n");

	// the host is still on the bus and serving
	r = host.call("tcp.test", tcp_args(os.port(), 30, 0, 9));
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(reply_objects(parse_json(r.out).get()).size(), 10u);
}

} // namespace
