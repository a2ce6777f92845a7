// The soak: halyard and bollard in one plugin-host, FB_SOAK_CALLS calls (200
// when unset) through `ubus call`, one at a time or FB_SOAK_CALLERS at once,
// every method of both objects, local and forwarded, mixed with calls to
// faulty outstations.
// Every call must bring the answer its method gives, within its own
// time-out; the host must end with the descriptors and threads it had after
// the warm-up, resident memory flat, and stop cleanly on SIGTERM.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "faulty_peer.h"
#include "iec_app.h"
#include "package_text.h"
#include "plugin_env.h"
#include "soak_host.h"
#include "test-e2e-env.h"
#include "test-tags-env.h"
#include "time_scale.h"
#include "timed_call.h"

namespace {

using soak::Answer;
using soak::Fault;
using clock_type = std::chrono::steady_clock;

constexpr int kPhase = 50;       // calls between starting and stopping the forwarders
constexpr int kFaultEvery = 10;  // in local phases one call in ten is faulty: 5 % of all calls
constexpr int kRssFrom = 200;    // memory is judged from this call on (or from the warm-up's end)
constexpr long kRssGrowthKb = 2048;

int soak_calls()
{
	const char *s = std::getenv("FB_SOAK_CALLS");
	return s && *s ? std::atoi(s) : 200;
}

// Callers at once: 1 unless FB_SOAK_CALLERS says more.
int soak_callers()
{
	const char *s = std::getenv("FB_SOAK_CALLERS");
	return s && *s ? std::max(1, std::atoi(s)) : 1;
}

// Start and connect of the `ubus` command itself on a shared, busy machine.
int allowance_ms()
{
	return fb_scaled(1000);
}

// A protocol time-out in seconds, stretched like every other but within
// the 60 s that the plug-ins accept.
int secs(int s)
{
	return std::min(fb_scaled(s), 60);
}

struct Kind {
	std::string label;
	std::string object, method, args;
	int timeout_ms;  // the call's own time-out
	bool faulty;
	std::function<std::string(const Answer &)> check; // "" when the answer is the method's
};

std::string shown(const Answer &a)
{
	std::string out = a.out.size() > 300 ? a.out.substr(0, 300) + "..." : a.out;
	return "status " + std::to_string(a.status) + ", reply " + out + (a.err.empty() ? "" : " stderr " + a.err);
}

std::function<std::string(const Answer &)> exactly(int status, const std::string &out)
{
	return [=](const Answer &a) {
		return a.status == status && a.out == out ? "" : "want status " + std::to_string(status) + " and " + out;
	};
}

// Status 0 and n objects in the reply's "data" arrays.
std::function<std::string(const Answer &)> objects(size_t n)
{
	return [=](const Answer &a) {
		auto reply = parse_json(a.out);
		return a.status == 0 && reply_objects(reply.get()).size() == n ?
			       "" : "want status 0 and " + std::to_string(n) + " objects";
	};
}

std::function<std::string(const Answer &)> holding(int status, const std::vector<std::string> &parts)
{
	return [=](const Answer &a) {
		for (const auto &p : parts)
			if (a.out.find(p) == std::string::npos)
				return "want " + p;
		return a.status == status ? std::string() : "want status " + std::to_string(status);
	};
}

// The "values" of a tag read.
std::function<std::string(const Answer &)> values(const std::vector<double> &want)
{
	return [=](const Answer &a) {
		std::vector<double> got;
		auto reply = parse_json(a.out);
		json_object *list = nullptr;
		if (reply && json_object_object_get_ex(reply.get(), "values", &list))
			for (size_t i = 0; i < json_object_array_length(list); i++)
				got.push_back(json_object_get_double(json_object_array_get_idx(list, i)));
		return a.status == 0 && got == want ? "" : "want status 0 and the tag's values";
	};
}

// What "test" and "scan" give when the outstation sends nothing usable:
// status 0 and one error reply. Garbage may end the link or leave a frame
// unfinished until the time-out.
std::function<std::string(const Answer &)> no_iec_data(Fault f)
{
	return [=](const Answer &a) {
		const std::string timeout = "{\"error\":\"Timeout\"}\n", closed = "{\"error\":\"Connection closed\"}\n";
		bool ok = a.status == 0 && ((f != Fault::dropped && a.out == timeout) ||
					    (f != Fault::silent && a.out == closed));
		return ok ? "" : "want status 0 and the error reply of a " + std::string(soak::fault_name(f)) +
					 " outstation";
	};
}

std::string dnp3_tcp(int port, int timeout_s)
{
	return "{\"local_addr\":1,\"remote_addr\":10,\"timeout\":" + std::to_string(timeout_s) +
	       ",\"data_type\":30,\"index\":0,\"count\":9,\"ip\":\"127.0.0.1\",\"port\":" + std::to_string(port) + "}";
}

// Parity none: a reopened pty refuses the even setting its first open took.
std::string dnp3_serial(const std::string &device, int timeout_s)
{
	return "{\"local_addr\":1,\"remote_addr\":10,\"timeout\":" + std::to_string(timeout_s) +
	       ",\"data_type\":30,\"index\":0,\"count\":4,\"device\":\"" + device +
	       "\",\"baudrate\":9600,\"databits\":8,\"stopbits\":1,\"parity\":\"none\"}";
}

std::string iec104(const std::string &what, int port, int timeout_s)
{
	return "{\"proto\":104,\"ip\":\"127.0.0.1\",\"port\":" + std::to_string(port) + ",\"timeout\":" +
	       std::to_string(timeout_s) + what + "}";
}

const std::string kGi = ",\"cmd\":100,\"qoi\":[20]";
const std::string kRead = ",\"cmd\":102,\"io\":[\":1301:1\"]";
const std::string kScan = ",\"ca\":[1]";
const std::string kReadReply = "{\"data\":[{\"type\":\"M_ME_NC_1\",\"typeid\":13,\"ca\":1,\"ioa\":1301,\"cot\":"
			       "\"REQUEST\",\"cotid\":5,\"data\":{\"quality\":\"GOOD\",\"value\":1.500000}}]}\n";
// The stand-in DNP3 application's answer: every point of tag 1.r1, i * 2.5.
std::string stub_answer()
{
	std::string entries;
	for (int i = 0; i < 10; i++)
		entries += std::string(i ? "," : "") + "{\"index\":" + std::to_string(i) +
			   ",\"data_type\":\"ANALOG\",\"time\":1,\"flags\":1,\"value\":" + std::to_string(i * 2.5) + "}";
	return "{\"data\":[" + entries + "]}";
}
const std::string kStubAnswer = stub_answer();

std::string iec_tag_reply(const std::string &id)
{
	return "{\"id\":\"" + id + "\",\"type\":10,\"index\":0,\"values\":[1.500000]}\n";
}

// Figures of one kind of call.
struct Figures {
	int calls = 0, expected = 0, unexpected = 0;
	double max_ms = 0;
	int timeout_ms = 0;
};

class Tally {
public:
	void add(const Kind &k, const Answer &a, const std::string &problem, int index)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		Figures &f = by_label_[k.label];
		f.calls++;
		f.timeout_ms = k.timeout_ms;
		f.max_ms = std::max(f.max_ms, a.ms);
		if (!problem.empty()) {
			f.unexpected++;
			problems_.push_back("call " + std::to_string(index) + " " + k.label + " " + k.args + ": " +
					    problem + "; got " + shown(a) + " after " + std::to_string(int(a.ms)) + " ms");
		} else if (k.faulty) {
			f.expected++;
		}
	}

	void print() const
	{
		printf("%-34s %6s %9s %11s %8s %10s\n", "call", "calls", "expected", "unexpected", "max ms", "time-out");
		Figures sum;
		for (const auto &[label, f] : by_label_) {
			printf("%-34s %6d %9d %11d %8.0f %10d\n", label.c_str(), f.calls, f.expected, f.unexpected,
			       f.max_ms, f.timeout_ms);
			sum.calls += f.calls;
			sum.expected += f.expected;
			sum.unexpected += f.unexpected;
		}
		printf("%-34s %6d %9d %11d\n", "all", sum.calls, sum.expected, sum.unexpected);
	}

	const std::vector<std::string> &problems() const { return problems_; }

private:
	std::mutex mutex_; // callers at once add their answers
	std::map<std::string, Figures> by_label_; // by label: each method's variants side by side
	std::vector<std::string> problems_;
};

TEST(Soak, BothPluginsInOneHostAnswerEveryCallAndStayFlat)
{
	const int calls = soak_calls();
	ASSERT_GT(calls, 0) << "FB_SOAK_CALLS";
	const auto soak_start = clock_type::now();
	testkit::TempDir work;

	// outstations: DNP3 on TCP and on a pty, IEC 104 for local calls and
	// another for the IEC application, IEC 101 on two ptys
	const std::vector<std::string> still = { "--address", "10", "--master", "1", "--change-ms", "3600000" };
	Outstation dnp3_tcp_os(still);
	PtyPair dnp3_line;
	Outstation dnp3_serial_os(dnp3_line.b(), still);
	const std::vector<std::string> iec_points = { "--type", "1", "--type", "11", "--type", "13", "--count", "3" };
	e2e::Server104 sim_local(work, iec_points), sim_app(work, iec_points);
	ASSERT_TRUE(sim_local.ready && sim_app.ready);
	e2e::PtyPair line_u(work, "unbalanced"), line_b(work, "balanced");
	ASSERT_TRUE(line_u.ready && line_b.ready);
	const std::vector<std::string> line_points = { "--parity", "N", "--type", "13", "--count", "3" };
	auto slave_u = e2e::slave101(work, line_u, false, line_points);
	auto slave_b = e2e::slave101(work, line_b, true, line_points);

	const Fault faults[] = { Fault::silent, Fault::garbage, Fault::dropped };
	std::vector<std::unique_ptr<soak::FaultyPeer>> peers;
	for (Fault f : faults)
		peers.push_back(std::make_unique<soak::FaultyPeer>(f));

	// tags: DNP3 1.r1 and IEC 3.1301.1 local, IEC 5.1301.1 on the
	// application's simulator, and one of each on every faulty peer
	const int fault_s = secs(1);
	std::string dnp3_pkg = "config global 'global'\n\toption rpc_debug_level '0'\n\n" +
			       section("tcp_client", "1", with(kTcp, { { "port", std::to_string(dnp3_tcp_os.port()) } })) +
			       section("instance", "r1", instance("1"));
	std::string iec_pkg = "config global 'global'\n\toption debug_level '4'\n\n" +
			      tags_env::client104(3, sim_local.port, "\toption timeout '5'\n") +
			      tags_env::client104(5, sim_app.port, "\toption timeout '5'\n");
	for (size_t i = 0; i < peers.size(); i++) {
		const std::string id = std::to_string(2 + i), port = std::to_string(peers[i]->port());
		dnp3_pkg += section("tcp_client", id, with(kTcp, { { "port", port }, { "timeout", std::to_string(fault_s) } })) +
			    section("instance", soak::fault_name(faults[i]), instance(id));
		iec_pkg += tags_env::client104(6 + i, peers[i]->port(), "\toption timeout '" + std::to_string(fault_s) + "'\n");
	}
	soak::SoakHost host(dnp3_pkg, iec_pkg);
	ASSERT_TRUE(host.published()) << host.log();

	const int t = secs(5), t_ms = t * 1000, fault_ms = fault_s * 1000;
	const std::string d = "dnp3_client.rpc", i = "iec60870_client.rpc";
	const Kind dnp3_tags{ "dnp3 get_tags", d, "get_tags", "{}", 5000, false,
			      holding(0, { "\"id\":\"1.r1\"", "\"id\":\"2.silent\"" }) };
	const Kind iec_tags{ "iec get_tags", i, "get_tags", "{}", 5000, false,
			     holding(0, { "\"id\":\"3.1301.1\"", "\"id\":\"5.1301.1\"", "\"id\":\"6.1301.1\"" }) };
	const std::vector<Kind> local = {
		{ "dnp3 tcp.test", d, "tcp.test", dnp3_tcp(dnp3_tcp_os.port(), t), t_ms, false, objects(10) },
		{ "dnp3 serial.test", d, "serial.test", dnp3_serial(dnp3_line.a(), t), t_ms, false, objects(5) },
		dnp3_tags,
		{ "dnp3 get_tag_value", d, "get_tag_value", "{\"id\":\"1.r1\"}", 5000, false,
		  [](const Answer &a) {
			  auto reply = parse_json(a.out);
			  json_object *list = nullptr;
			  bool ok = a.status == 0 && reply && json_object_object_get_ex(reply.get(), "values", &list) &&
				    json_object_array_length(list) == 10;
			  return ok ? "" : "want status 0 and ten values";
		  } },
		{ "iec test 104 GI", i, "test", iec104(kGi, sim_local.port, t), t_ms, false, objects(9) },
		{ "iec test 104 read", i, "test", iec104(kRead, sim_local.port, t), t_ms, false, exactly(0, kReadReply) },
		{ "iec test 101 GI unbalanced", i, "test",
		  "{\"proto\":101,\"device\":\"" + line_u.master + "\",\"sa\":1,\"cmd\":100,\"qoi\":[20],\"timeout\":" +
			  std::to_string(t) + "}",
		  t_ms, false, objects(3) },
		{ "iec test 101 GI balanced", i, "test",
		  "{\"proto\":101,\"device\":\"" + line_b.master + "\",\"sa\":1,\"balanced\":1,\"cmd\":100,\"qoi\":[20],"
		  "\"timeout\":" + std::to_string(t) + "}",
		  t_ms, false, objects(3) },
		{ "iec scan 104", i, "scan", iec104(kScan, sim_local.port, t), t_ms, false, objects(9) },
		iec_tags,
		{ "iec get_tag_value", i, "get_tag_value", "{\"id\":\"3.1301.1\"}", 5000, false,
		  exactly(0, iec_tag_reply("3.1301.1")) },
	};
	// The IEC 104 simulator serves one connection at a time and the
	// application holds it: these calls are answered only through the
	// application's link. The DNP3 stand-in records what reaches it.
	const std::vector<Kind> forwarded = {
		{ "dnp3 tcp.test forwarded", d, "tcp.test", dnp3_tcp(dnp3_tcp_os.port(), t), 5000, false,
		  exactly(0, kStubAnswer + "\n") },
		{ "dnp3 serial.test forwarded", d, "serial.test", dnp3_serial(dnp3_line.a(), t), 5000, false,
		  exactly(0, kStubAnswer + "\n") },
		dnp3_tags,
		{ "dnp3 get_tag_value forwarded", d, "get_tag_value", "{\"id\":\"1.r1\"}", 5000, false,
		  values({ 0, 2.5, 5, 7.5, 10, 12.5, 15, 17.5, 20, 22.5 }) },
		{ "iec test 104 GI forwarded", i, "test", iec104(kGi, sim_app.port, t), t_ms, false, objects(9) },
		{ "iec test 104 read forwarded", i, "test", iec104(kRead, sim_app.port, t), t_ms, false,
		  exactly(0, kReadReply) },
		{ "iec scan 104 forwarded", i, "scan", iec104(kScan, sim_app.port, t), t_ms, false, objects(9) },
		iec_tags,
		// the reply buffer of the call itself, an empty table, follows the relayed answer
		{ "iec get_tag_value forwarded", i, "get_tag_value", "{\"id\":\"5.1301.1\"}", 5000, false,
		  exactly(0, iec_tag_reply("5.1301.1") + "{}\n") },
	};
	const int kFaultyMethods = 5;
	std::vector<Kind> faulty; // [fault][method]
	for (size_t n = 0; n < peers.size(); n++) {
		const Fault f = faults[n];
		const std::string name = soak::fault_name(f), port = std::to_string(peers[n]->port());
		// no point, and the reason: no connection, or no response
		faulty.push_back({ "dnp3 tcp.test " + name, d, "tcp.test", dnp3_tcp(peers[n]->port(), fault_s), fault_ms,
				   true, [](const Answer &a) {
					   return a.status == 0 && a.out.rfind("{\"error\":\"No ", 0) == 0 ?
							  "" : "want status 0 and the reason of an empty reply";
				   } });
		faulty.push_back({ "dnp3 get_tag_value " + name, d, "get_tag_value",
				   "{\"id\":\"" + std::to_string(2 + n) + "." + name + "\"}", fault_ms, true,
				   exactly(4, "{}\n") });
		faulty.push_back({ "iec test 104 GI " + name, i, "test", iec104(kGi, peers[n]->port(), fault_s), fault_ms,
				   true, no_iec_data(f) });
		faulty.push_back({ "iec scan 104 " + name, i, "scan", iec104(kScan, peers[n]->port(), fault_s), fault_ms,
				   true, no_iec_data(f) });
		faulty.push_back({ "iec get_tag_value " + name, i, "get_tag_value",
				   "{\"id\":\"" + std::to_string(6 + n) + ".1301.1\"}", fault_ms, true,
				   [](const Answer &a) {
					   // -1: the read's test failed, no values
					   return a.status == 255 && a.out.find("values") == std::string::npos ?
							  "" : "want status 255 (-1) and no values";
				   } });
	}

	const int callers = soak_callers();
	// each caller's `ubus` writes its output files in a folder of its own
	std::vector<std::string> scratch;
	for (int c = 0; c < callers; c++) {
		scratch.push_back(work.file("caller" + std::to_string(c)));
		ASSERT_EQ(mkdir(scratch.back().c_str(), 0755), 0);
	}
	auto run_in = [&](const Kind &k, Tally &tally, int index, const std::string &dir) {
		const int limit_ms = k.timeout_ms + allowance_ms();
		Answer a = soak::timed_call(host.socket(), k.object, k.method, k.args, limit_ms / 1000 + 5, dir);
		std::string problem = k.check(a);
		if (problem.empty() && a.ms > limit_ms)
			problem = "answered after its time-out of " + std::to_string(k.timeout_ms) + " ms";
		tally.add(k, a, problem, index);
		return k.object == d && k.label.find("forwarded") != std::string::npos;
	};
	auto run = [&](const Kind &k, Tally &tally, int index) { return run_in(k, tally, index, scratch[0]); };
	// The calls of one phase, `callers` at once; the number that reached the DNP3 stand-in.
	auto run_batch = [&](const std::vector<const Kind *> &kinds, int first, Tally &tally) {
		std::atomic<size_t> next{ 0 };
		std::atomic<int> forwarded_calls{ 0 };
		std::vector<std::thread> threads;
		for (int c = 0; c < callers; c++)
			threads.emplace_back([&, c] {
				for (size_t j; (j = next++) < kinds.size();)
					forwarded_calls += run_in(*kinds[j], tally, first + static_cast<int>(j), scratch[c]);
			});
		for (auto &t : threads)
			t.join();
		return forwarded_calls.load();
	};

	// Forwarders: the DNP3 stand-in and the IEC application, on the bus for
	// the forwarded phases only.
	std::unique_ptr<AppStub> stub;
	std::unique_ptr<soak::IecApp> app;
	int stub_calls = 0;
	auto start_forwarders = [&] {
		stub = std::make_unique<AppStub>(host.bus(), std::vector<std::string>{ "--reply", kStubAnswer });
		app = std::make_unique<soak::IecApp>(host.bus(), work.path(), sim_app.port);
		stub_calls = 0;
		return app->linked();
	};
	auto stop_forwarders = [&] {
		if (!stub)
			return;
		const std::string record = stub->record();
		EXPECT_EQ(tags_env::count(record, "\n"), size_t(stub_calls)) << "calls that reached the DNP3 stand-in";
		stub.reset();
		EXPECT_EQ(app->stop(), 0) << app->log();
		app.reset();
	};

	// Warm-up: the first calls open what a process keeps for good.
	Tally warm;
	int warm_calls = 0;
	for (int round = 0; round < 2; round++)
		for (const auto &k : local)
			run(k, warm, warm_calls++);
	for (const auto &k : faulty)
		run(k, warm, warm_calls++);
	ASSERT_TRUE(start_forwarders());
	for (int round = 0; round < 2; round++)
		for (const auto &k : forwarded)
			stub_calls += run(k, warm, warm_calls++);
	stop_forwarders();
	for (const auto &p : warm.problems())
		ADD_FAILURE() << "warm-up " << p;
	ASSERT_TRUE(warm.problems().empty());
	const double warm_s = std::chrono::duration<double>(clock_type::now() - soak_start).count();

	const soak::HostUsage before = soak::host_usage(host.pid());
	long rss_from = before.rss_kb;
	Tally tally;
	size_t next_local = 0, next_forwarded = 0, next_fault = 0;
	const auto loop_start = clock_type::now();
	// Phase by phase: the forwarders come and go only between phases, when
	// no call is in flight; within a phase the calls go `callers` at once.
	for (int first = 0; first < calls; first += kPhase) {
		const bool forwarding = (first / kPhase) % 2 == 1;
		stop_forwarders();
		if (forwarding) {
			ASSERT_TRUE(start_forwarders()) << app->log();
		}
		std::vector<const Kind *> kinds;
		for (int n = first; n < calls && n < first + kPhase; n++) {
			if (!forwarding && n % kFaultEvery == kFaultEvery - 1) {
				// every faulty method meets every kind of fault in turn
				size_t j = next_fault++;
				kinds.push_back(&faulty[(j % peers.size()) * kFaultyMethods + j % kFaultyMethods]);
			} else if (forwarding) {
				kinds.push_back(&forwarded[next_forwarded++ % forwarded.size()]);
			} else {
				kinds.push_back(&local[next_local++ % local.size()]);
			}
		}
		stub_calls += run_batch(kinds, first, tally);
		if (first < kRssFrom && first + kPhase >= kRssFrom && calls > kRssFrom)
			rss_from = soak::host_usage(host.pid()).rss_kb;
	}
	stop_forwarders();
	const double loop_s = std::chrono::duration<double>(clock_type::now() - loop_start).count();

	// a link may close just after its answer went out
	soak::HostUsage after;
	testkit::wait_until([&] {
		after = soak::host_usage(host.pid());
		return after.fds == before.fds && after.threads == before.threads;
	}, fb_scaled(10000));

	printf("\nsoak: %d calls, %d at once, in %.1f s (%.1f calls/s), after a warm-up of %d calls in %.1f s\n",
	       calls, callers, loop_s, calls / loop_s, warm_calls, warm_s);
	tally.print();
	printf("faulty peers: ");
	for (const auto &p : peers)
		printf("%s %d connections  ", soak::fault_name(p->fault()), p->accepted());
	printf("\nhost after warm-up: %d fds (+%d log sockets), %d threads, %ld kB resident\n", before.fds,
	       before.log_sockets, before.threads, before.rss_kb);
	printf("host at the end:    %d fds (+%d log sockets), %d threads, %ld kB resident\n", after.fds,
	       after.log_sockets, after.threads, after.rss_kb);
	printf("resident memory from %s: %ld kB -> %ld kB (%+ld kB, at most %+ld)\n",
	       calls > kRssFrom ? "call 200" : "the warm-up's end", rss_from, after.rss_kb, after.rss_kb - rss_from,
	       kRssGrowthKb);

	// a host that died would fail every later call: the first ones tell
	const auto &problems = tally.problems();
	for (size_t n = 0; n < problems.size() && n < 20; n++)
		ADD_FAILURE() << problems[n];
	EXPECT_EQ(problems.size(), 0u) << "calls without the answer of their method";
	EXPECT_EQ(after.fds, before.fds);
	EXPECT_EQ(after.threads, before.threads);
	EXPECT_LE(after.rss_kb - rss_from, kRssGrowthKb);
	for (const auto &p : peers)
		EXPECT_GT(p->accepted(), 0) << soak::fault_name(p->fault()) << " peer never reached";

	const auto stop_start = clock_type::now();
	const int status = host.stop_within(fb_scaled(10000));
	const double stop_ms = std::chrono::duration<double, std::milli>(clock_type::now() - stop_start).count();
	printf("host stopped on SIGTERM with status %d after %.0f ms\n", status, stop_ms);
	printf("soak time: %.1f s\n", std::chrono::duration<double>(clock_type::now() - soak_start).count());
	EXPECT_EQ(status, 0) << host.log();
}

} // namespace
