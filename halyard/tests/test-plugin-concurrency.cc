// Calls served side by side: a DNP3 run waits off the host's loop, so other
// calls are answered meanwhile; runs of one endpoint still go one at a time.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "package_text.h"
#include "plugin_env.h"
#include "syslog_capture.h"
#include "time_scale.h"

namespace {

int dnp3_timeout(int seconds)
{
	return std::min(fb_scaled(seconds), 60);
}

std::string tcp_args(int port, int timeout, int count = 9)
{
	return "{\"name\":\"m\",\"local_addr\":1,\"remote_addr\":10,\"timeout\":" + std::to_string(timeout) +
	       ",\"data_type\":30,\"index\":0,\"count\":" + std::to_string(count) +
	       ",\"ip\":\"127.0.0.1\",\"port\":" + std::to_string(port) + "}";
}

std::vector<std::string> outstation_args(std::vector<std::string> more = {})
{
	std::vector<std::string> args = { "--address", "10", "--master", "1", "--change-ms", "3600000" };
	args.insert(args.end(), more.begin(), more.end());
	return args;
}

size_t points(const testkit::Run &r)
{
	return reply_objects(parse_json(r.out).get()).size();
}

std::vector<double> values(const testkit::Run &r)
{
	std::vector<double> out;
	auto reply = parse_json(r.out);
	json_object *list = nullptr;
	if (!reply || !json_object_object_get_ex(reply.get(), "values", &list))
		return out;
	for (size_t i = 0; i < json_object_array_length(list); i++)
		out.push_back(json_object_get_double(json_object_array_get_idx(list, i)));
	return out;
}

// A call on a thread of its own; done() tells whether its answer came.
class Call {
public:
	Call(PluginHost &host, const std::string &method, const std::string &args, int bus_timeout_s = 90)
		: thread_([this, &host, method, args, bus_timeout_s] {
			  result_ = host.call(method, args, bus_timeout_s);
			  done_ = true;
		  })
	{
	}
	~Call()
	{
		if (thread_.joinable())
			thread_.join();
	}
	bool done() const { return done_; }
	const testkit::Run &result()
	{
		if (thread_.joinable())
			thread_.join();
		return result_;
	}

private:
	std::atomic<bool> done_{ false };
	testkit::Run result_;
	std::thread thread_;
};

constexpr char kWaiting[] = "Waiting for response";

class ConcurrencyTest : public ::testing::Test {
protected:
	ConcurrencyTest() { EXPECT_EQ(syslog_capture_begin(&cap, nullptr), 0); }

	// The host's runs as the log shows them, in order: 'W' a run sent its
	// read and waits, 'A' an answer's fragment came in.
	std::string run_events(PluginHost &host)
	{
		std::string events;
		syslog_capture_foreach(
			&cap, host.pid(), "Waiting for response|Begin Fragment",
			[](const struct syslog_entry *e, void *arg) {
				bool answer = std::string(e->message).find("Begin Fragment") != std::string::npos;
				*static_cast<std::string *>(arg) += answer ? 'A' : 'W';
				return 0;
			},
			&events);
		return events;
	}

	// Blocks until n runs of the host have sent their read and wait for the answer.
	void wait_runs(PluginHost &host, int n)
	{
		ASSERT_EQ(syslog_capture_wait_count(&cap, host.pid(), kWaiting, n, fb_scaled(20000)), 0)
			<< n << " runs never waited at once";
	}

	struct syslog_capture cap;
};

TEST_F(ConcurrencyTest, OtherCallsAreAnsweredWhileRunsWaitOnSilentPeers)
{
	Outstation silent1(outstation_args({ "--fault", "silence" }));
	Outstation silent2(outstation_args({ "--fault", "silence" }));
	Outstation live(outstation_args());
	PluginHost host(std::string(kTracePackage) +
			section("tcp_client", "1", with(kTcp, { { "port", std::to_string(live.port()) } })) +
			section("instance", "r1", instance("1")));

	const int slow = dnp3_timeout(8);
	Call slow1(host, "tcp.test", tcp_args(silent1.port(), slow));
	Call slow2(host, "tcp.test", tcp_args(silent2.port(), slow));
	wait_runs(host, 2);

	auto tags = host.call("get_tags", "{}");
	auto test = host.call("tcp.test", tcp_args(live.port(), dnp3_timeout(5)));
	// both answered before either slow run reached its time-out
	EXPECT_FALSE(slow1.done());
	EXPECT_FALSE(slow2.done());
	EXPECT_EQ(tags.status, 0);
	EXPECT_NE(tags.out.find("\"1.r1\""), std::string::npos) << tags.out;
	EXPECT_EQ(test.status, 0);
	EXPECT_EQ(points(test), 10u) << test.out;

	for (Call *c : { &slow1, &slow2 }) {
		EXPECT_EQ(c->result().status, 0);
		EXPECT_EQ(c->result().out, "{\"error\":\"No response within " + std::to_string(slow) + " s\"}\n");
	}
}

TEST_F(ConcurrencyTest, TwentyOutstationsAreReadSideBySide)
{
	constexpr int kOutstations = 20;
	// each answer held back long enough for every run to be under way
	const std::string delay = std::to_string(fb_scaled(1500));
	std::vector<std::unique_ptr<Outstation>> stations;
	for (int i = 0; i < kOutstations; i++)
		stations.push_back(std::make_unique<Outstation>(outstation_args({ "--fault", "delay", delay })));
	PluginHost host;

	std::vector<std::unique_ptr<Call>> calls;
	for (auto &os : stations)
		calls.push_back(std::make_unique<Call>(host, "tcp.test", tcp_args(os->port(), dnp3_timeout(30))));
	for (auto &c : calls) {
		EXPECT_EQ(c->result().status, 0);
		EXPECT_EQ(points(c->result()), 10u) << c->result().out;
	}

	// runs that had sent their read before the first answer came back
	std::string events = run_events(host);
	ASSERT_NE(events.find('A'), std::string::npos) << events;
	EXPECT_GE(events.find('A'), 4u) << "the runs did not overlap: " << events;
}

// The outstation drops an older master connection when a newer one comes:
// runs that overlapped there would cut each other off.
TEST_F(ConcurrencyTest, RunsOfOneOutstationTakeTurns)
{
	Outstation os(outstation_args({ "--fault", "delay", "300" }));
	PluginHost host;

	std::vector<std::unique_ptr<Call>> calls;
	for (int i = 0; i < 5; i++)
		calls.push_back(std::make_unique<Call>(host, "tcp.test", tcp_args(os.port(), dnp3_timeout(10))));
	for (auto &c : calls) {
		EXPECT_EQ(c->result().status, 0);
		EXPECT_EQ(points(c->result()), 10u) << c->result().out;
	}
	EXPECT_EQ(run_events(host), "WAWAWAWAWA");
}

TEST_F(ConcurrencyTest, RunsOfOneSerialDeviceTakeTurns)
{
	PtyPair pty;
	Outstation os(pty.b(), outstation_args());
	PluginHost host;
	const std::string args = "{\"name\":\"m\",\"local_addr\":1,\"remote_addr\":10,\"timeout\":" +
				 std::to_string(dnp3_timeout(10)) + ",\"data_type\":30,\"index\":0,\"count\":4,"
				 "\"device\":\"" + pty.a() + "\",\"baudrate\":9600,\"databits\":8,\"stopbits\":1}";

	Call first(host, "serial.test", args);
	Call second(host, "serial.test", args);
	for (Call *c : { &first, &second }) {
		EXPECT_EQ(c->result().status, 0);
		EXPECT_EQ(points(c->result()), 5u) << c->result().out;
	}
	EXPECT_EQ(run_events(host), "WAWA");
}

// A reload of the package while a local read still uses what it read.
TEST_F(ConcurrencyTest, ConfigurationReloadsWhileATagIsRead)
{
	Outstation os(outstation_args({ "--fault", "delay", std::to_string(fb_scaled(1000)) }));
	const std::string port = std::to_string(os.port());
	PluginHost host(std::string(kTracePackage) + section("tcp_client", "1", with(kTcp, { { "port", port } })) +
			section("instance", "r1", instance("1")));

	Call read(host, "get_tag_value", "{\"id\":\"1.r1\"}");
	wait_runs(host, 1);
	host.write_package(std::string(kTracePackage) +
			   section("tcp_client", "7", with(kTcp, { { "port", port }, { "name", "other" } })) +
			   section("instance", "q1", instance("7")) + section("instance", "q2", instance("7")));
	auto tags = host.call("get_tags", "{}");
	EXPECT_FALSE(read.done());
	EXPECT_EQ(tags.status, 0);
	EXPECT_NE(tags.out.find("\"7.q2\""), std::string::npos) << tags.out;
	EXPECT_EQ(tags.out.find("\"1.r1\""), std::string::npos) << tags.out;

	EXPECT_EQ(read.result().status, 0) << read.result().out;
	EXPECT_EQ(values(read.result()), (std::vector<double>{ 0, 2, 3, 5, 6, 8, 9, 11, 12, 14 })) << read.result().out;
}

// The host stops at once with runs in flight: their waits end, their threads
// are joined, and the sanitizers have nothing to say.
TEST_F(ConcurrencyTest, HostStopsPromptlyWithRunsInFlight)
{
	std::vector<std::unique_ptr<Outstation>> stations;
	for (int i = 0; i < 10; i++)
		stations.push_back(std::make_unique<Outstation>(outstation_args({ "--fault", "silence" })));
	PluginHost host;
	std::vector<std::unique_ptr<Call>> calls;
	for (auto &os : stations)
		calls.push_back(std::make_unique<Call>(host, "tcp.test", tcp_args(os->port(), 60)));
	wait_runs(host, 10);

	// A host that waited for its runs would still be there when their 60 s
	// time-out ends; it is killed well before that, and the status shows it.
	std::mutex m;
	std::condition_variable cv;
	bool exited = false;
	pid_t pid = host.pid();
	std::thread watchdog([&] {
		std::unique_lock<std::mutex> lock(m);
		if (!cv.wait_for(lock, std::chrono::seconds(45), [&] { return exited; }))
			kill(pid, SIGKILL);
	});
	int status = host.stop();
	{
		std::lock_guard<std::mutex> lock(m);
		exited = true;
	}
	cv.notify_all();
	watchdog.join();
	EXPECT_EQ(status, 0) << host.log();
	EXPECT_EQ(host.log().find("Sanitizer"), std::string::npos) << host.log();
	for (auto &c : calls)
		EXPECT_NE(c->result().status, 0);
}

// A caller that gave up costs nothing once its run has ended.
TEST_F(ConcurrencyTest, CallerThatGaveUpLeavesNothingBehind)
{
	Outstation silent(outstation_args({ "--fault", "silence" }));
	Outstation live(outstation_args());
	PluginHost host;
	ASSERT_EQ(host.call("tcp.test", tcp_args(live.port(), 5)).status, 0);
	ProcessUsage before = process_usage(host.pid());

	auto r = host.bus().ubus({ "-S", "-t", "1", "call", "dnp3_client.rpc", "tcp.test", tcp_args(silent.port(), 3) });
	EXPECT_EQ(r.status, 7);
	// the run goes on to its own time-out and answers nobody
	ASSERT_EQ(syslog_capture_wait_count(&cap, host.pid(), "Sending reply for method tcp.test", 2, fb_scaled(20000)),
		  0);

	auto after_call = host.call("tcp.test", tcp_args(live.port(), 5));
	EXPECT_EQ(after_call.status, 0);
	EXPECT_EQ(points(after_call), 10u);
	ProcessUsage after = process_usage(host.pid());
	EXPECT_EQ(after.fds, before.fds);
	EXPECT_EQ(after.threads, before.threads);
}

} // namespace
