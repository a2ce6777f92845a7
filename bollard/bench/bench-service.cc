// Figures of the local test service, measured side by side in one run:
//  1. "test" GI of 1000 objects over IEC 104 on loopback through `ubus call`
//     (median of 20) beside the stack's own interrogation round trip
//     (lib60870_bench), and their ratio;
//  2. an unbalanced IEC 101 GI of 30 floats at 9600 8E1 on a pty pair beside
//     the line time of the bytes exchanged (counted by socat);
//  3. the host's RSS, descriptors and threads before and after 1000 calls;
//  4. GI "test" calls from 1, 4 and 16 callers at once, each against its own
//     outstation that answers every frame after 50 ms (a slow link): calls
//     per second and p50/p99 answer time, and the 16-caller rate beside the
//     one-caller rate;
//  5. "get_tags" answer time while 4 runs wait on silent outstations, beside
//     the same call on an idle host.
// Prints figures and reports them as benchmark counters (--benchmark_out=FILE
// for JSON); judges nothing. The exit status is 1 when a measurement failed.
#include <dirent.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "test-e2e-env.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Set by main before any benchmark runs; every group reaches the device through it.
e2e::Device *g_dev;
bool g_failed; // a measurement failed: the exit status says so

// Marks this benchmark as errored in its own report and makes the process exit with 1.
void fail(benchmark::State &state, const char *why)
{
	g_failed = true;
	state.SkipWithError(why);
}

double ms_since(clock_type::time_point t0)
{
	return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

// Sorts a copy. For an even count it picks the upper middle, so 20 times give the 11th smallest;
// empty gives 0.
double median(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	return v.empty() ? 0 : v[v.size() / 2];
}

struct HostFigures {
	long rss_kb = 0, threads = 0, fds = 0;
};

// Reads RSS and thread count from /proc/PID/status and counts the entries of /proc/PID/fd; a
// figure that cannot be read stays 0.
HostFigures host_figures(pid_t pid)
{
	HostFigures f;
	std::ifstream st("/proc/" + std::to_string(pid) + "/status");
	std::string line;
	while (std::getline(st, line)) {
		// atol skips the blanks after the label and stops at " kB", so "VmRSS:   5120 kB" gives
		// 5120.
		if (line.rfind("VmRSS:", 0) == 0)
			f.rss_kb = atol(line.c_str() + 6);
		else if (line.rfind("Threads:", 0) == 0)
			f.threads = atol(line.c_str() + 8);
	}
	if (DIR *d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
		// Names starting with '.' are skipped, which leaves out the "." and ".." entries.
		while (struct dirent *e = readdir(d))
			f.fds += e->d_name[0] != '.';
		closedir(d);
	}
	return f;
}

// Real time per interrogation of lib60870_bench, in ms; 0 when unavailable.
double stack_round_trip_ms()
{
	// Takes the first real_time value in the JSON output; 0 when none is found, for instance when
	// the program is missing.
	auto r = testkit::run({ testkit::bin_dir() + "/lib60870_bench", "--benchmark_filter=GeneralInterrogation1000",
				"--benchmark_format=json" });
	std::smatch m;
	std::regex re("\"real_time\": ([0-9.e+-]+)");
	return std::regex_search(r.out, m, re) ? std::stod(m[1]) : 0;
}

// Twenty "test" calls against a local 104 server serving 1000 objects of type 36; each reply's
// objects are counted by their M_ME_TF_1 type names.
void gi_1000(benchmark::State &state, e2e::Device &dev)
{
	e2e::Server104 s(dev.bus.dir(), { "--type", "36", "--count", "1000" });
	std::string args = "{\"proto\":104,\"ip\":\"127.0.0.1\",\"port\":" + std::to_string(s.port) + ",\"oa\":3}";
	std::vector<double> t;
	for (int i = 0; i < 20; i++) {
		auto t0 = clock_type::now();
		auto r = dev.call("test", args);
		t.push_back(ms_since(t0));
		size_t objects = 0;
		// Each search starts one past the previous hit, so every occurrence counts once.
		for (size_t p = 0; (p = r.out.find("\"type\":\"M_ME_TF_1\"", p)) != std::string::npos; p++)
			objects++;
		// One bad reply ends the group with an error, before any figure is printed or reported.
		if (r.status != 0 || objects != 1000) {
			printf("GI 1000 via ubus call: failed (status %d)\n", r.status);
			fail(state, "GI 1000 via ubus call failed");
			return;
		}
	}
	// the same command on a method that answers at once: process start and bus round trip
	std::vector<double> base;
	for (int i = 0; i < 20; i++) {
		auto t0 = clock_type::now();
		dev.call("get_tags", "{}");
		base.push_back(ms_since(t0));
	}
	// The ratio is how many stack round trips one service call costs: 60 ms beside 20 ms prints
	// 3.0.
	double ours = median(t), stack = stack_round_trip_ms();
	printf("ubus call of a method answering at once (get_tags), median of 20: %.1f ms\n", median(base));
	printf("GI of 1000 M_ME_TF_1 over 104, \"test\" through ubus call, median of 20: %.1f ms\n", ours);
	printf("lib60870 interrogation round trip, same objects:                   %.1f ms\n", stack);
	if (stack > 0)
		printf("ratio:                                                              %.1f\n", ours / stack);
	else
		fail(state, "no lib60870_bench figure");
	state.counters["get_tags_ms"] = median(base);
	state.counters["test_gi_ms"] = ours;
	state.counters["stack_gi_ms"] = stack;
	state.counters["objects"] = 1000;
}

// A serial 101 GI over a pty pair made by socat; socat's hex dump of the relayed bytes gives the
// line time to compare against.
void gi_101_unbalanced(benchmark::State &state, e2e::Device &dev)
{
	std::string dir = dev.bus.dir().file("");
	std::string master = dev.bus.dir().file("ser-master"), slave = dev.bus.dir().file("ser-slave");
	std::string hex = dev.bus.dir().file("socat-hex.log");
	// socat links the two pty ends at ser-master and ser-slave; the service opens the master and
	// the simulated outstation opens the slave.
	testkit::Process socat({ "/usr/bin/socat", "-x", "pty,raw,echo=0,link=" + master, "pty,raw,echo=0,link=" + slave }, hex);
	// The outstation starts only once both links exist, so its device path is there.
	testkit::wait_until([&] { return access(master.c_str(), F_OK) == 0 && access(slave.c_str(), F_OK) == 0; });
	testkit::Process sim({ testkit::bin_dir() + "/iec101-slave", "--serial", slave, "--address", "1",
			       "--link-address-size", "2", "--type", "13", "--count", "30", "--baud", "9600",
			       "--parity", "E" },
			     dev.bus.dir().file("sim101.log"));
	// The call waits until the outstation has logged "serving".
	testkit::wait_until([&] { return sim.log().find("serving") != std::string::npos; });

	std::string args = "{\"proto\":101,\"device\":\"" + master +
			   "\",\"baudrate\":9600,\"parity\":\"even\",\"sa\":1,\"timeout\":60}";
	auto t0 = clock_type::now();
	auto r = dev.call("test", args, 90);
	double took = ms_since(t0);
	size_t objects = 0;
	for (size_t p = 0; (p = r.out.find("\"ioa\":", p)) != std::string::npos; p++)
		objects++;

	// socat -x writes every relayed byte as two hex digits and a blank
	std::string dump = testkit::read_file(hex);
	size_t bytes = 0;
	// Multiline makes ^ and $ match at every line, so two hex digits count as a byte when a blank
	// or a line edge sits on each side.
	std::regex byte_re("(^| )[0-9a-f]{2}(?= |$)", std::regex::multiline);
	for (std::sregex_iterator it(dump.begin(), dump.end(), byte_re), end; it != end; ++it)
		bytes++;
	// At 8E1 each byte takes 11 bits (start, 8 data, parity, stop): 400 bytes give 400 * 11 * 1000
	// / 9600, about 458 ms.
	double line_ms = bytes * 11 * 1000.0 / 9600;
	printf("101 unbalanced GI of 30 floats at 9600 8E1: %.0f ms for %zu objects (status %d)\n", took, objects,
	       r.status);
	printf("line time of the %zu bytes exchanged (11 bits each):  %.0f ms\n", bytes, line_ms);
	// A non-zero status, an object count other than 30, or an empty dump marks the group failed,
	// but the figures are still reported.
	if (r.status != 0 || objects != 30 || bytes == 0)
		fail(state, "101 GI failed");
	state.counters["serial_gi_ms"] = took;
	state.counters["line_time_ms"] = line_ms;
	state.counters["line_bytes"] = (double) bytes;
	state.counters["objects"] = (double) objects;
}

void host_flat(benchmark::State &state, e2e::Device &dev)
{
	e2e::Server104 s(dev.bus.dir(), { "--type", "1", "--count", "3" });
	std::string args = "{\"proto\":104,\"ip\":\"127.0.0.1\",\"port\":" + std::to_string(s.port) + "}";
	// This first call is left out of the figures, so one-time allocations are not counted as
	// growth.
	dev.call("test", args); // first call: one-time allocations
	HostFigures before = host_figures(dev.host->pid());
	int failed = 0;
	// Failed calls are counted rather than stopping the loop, so the "after" figures always follow
	// all 1000 calls.
	for (int i = 0; i < 1000; i++)
		failed += dev.call("test", args).status != 0;
	HostFigures after = host_figures(dev.host->pid());
	printf("host after 1 and after 1001 local \"test\" calls (%d failed):\n", failed);
	printf("  RSS %ld kB -> %ld kB, descriptors %ld -> %ld, threads %ld -> %ld\n", before.rss_kb, after.rss_kb,
	       before.fds, after.fds, before.threads, after.threads);
	if (failed)
		fail(state, "local \"test\" calls failed");
	state.counters["rss_before_kb"] = (double) before.rss_kb;
	state.counters["rss_after_kb"] = (double) after.rss_kb;
	state.counters["fds_before"] = (double) before.fds;
	state.counters["fds_after"] = (double) after.fds;
	state.counters["threads_before"] = (double) before.threads;
	state.counters["threads_after"] = (double) after.threads;
	state.counters["calls"] = 1000;
}

// The rank is p * (n - 1) rounded. For 8 times, p = 0.5 picks v[4] and p = 0.99 picks v[7], the
// largest; for 128 times, p = 0.99 picks v[126]. The min guards the last index.
double percentile(std::vector<double> v, double p)
{
	if (v.empty())
		return 0;
	std::sort(v.begin(), v.end());
	size_t i = (size_t) (p * (double) (v.size() - 1) + 0.5);
	return v[std::min(i, v.size() - 1)];
}

struct CallerFigures {
	double calls_per_s = 0, p50_ms = 0, p99_ms = 0;
	int failed = 0;
};

// n callers at once, each making `rounds` GI calls in a row to its own server.
CallerFigures gi_callers(e2e::Device &dev, const std::vector<std::unique_ptr<e2e::Server104>> &servers,
			 size_t n, int rounds)
{
	// All caller threads share these; they change only under the lock.
	std::vector<double> times;
	std::mutex lock;
	int failed = 0;
	auto t0 = clock_type::now();
	std::vector<std::thread> threads;
	for (size_t c = 0; c < n; c++)
		threads.emplace_back([&, c] {
			// Caller c uses servers[c], so n must not exceed servers.size(); c is captured by
			// value, so each thread keeps its own.
			std::string args = "{\"proto\":104,\"ip\":\"127.0.0.1\",\"port\":" +
					   std::to_string(servers[c]->port) + ",\"timeout\":30}";
			for (int i = 0; i < rounds; i++) {
				auto t = clock_type::now();
				auto r = dev.call("test", args, 60);
				double took = ms_since(t);
				bool ok = r.status == 0 && r.out.find("\"type\":\"M_SP_NA_1\"") != std::string::npos;
				// The lock is taken only after the call returns, so the calls themselves overlap.
				std::lock_guard<std::mutex> g(lock);
				times.push_back(took);
				failed += !ok;
			}
		});
	for (auto &t : threads)
		t.join();
	double wall = ms_since(t0);
	CallerFigures f;
	// Calls per second over the wall time of all threads together: 4 callers of 8 rounds finishing
	// in 2000 ms give 32 * 1000 / 2000 = 16.
	f.calls_per_s = wall > 0 ? (double) times.size() * 1000.0 / wall : 0;
	f.p50_ms = percentile(times, 0.5);
	f.p99_ms = percentile(times, 0.99);
	f.failed = failed;
	return f;
}

void gi_side_by_side(benchmark::State &state, e2e::Device &dev)
{
	std::vector<std::unique_ptr<e2e::Server104>> servers;
	// All 16 servers start before any measurement; each answers every frame 50 ms late, and a step
	// with n callers uses the first n servers.
	for (int i = 0; i < 16; i++) {
		servers.push_back(std::make_unique<e2e::Server104>(
			dev.bus.dir(), std::vector<std::string>{ "--type", "1", "--count", "10", "--fault", "delay=50" }));
		if (!servers.back()->ready) {
			fail(state, "an IEC 104 server did not start");
			return;
		}
	}
	double one = 0;
	for (size_t n : { 1, 4, 16 }) {
		// With 8 rounds per caller, the three steps time 8, 32 and 128 calls.
		CallerFigures f = gi_callers(dev, servers, n, 8);
		printf("GI \"test\", %2zu callers at once: %6.1f calls/s, p50 %6.1f ms, p99 %6.1f ms (%d failed)\n", n,
		       f.calls_per_s, f.p50_ms, f.p99_ms, f.failed);
		if (f.failed)
			fail(state, "GI calls failed");
		std::string key = "callers" + std::to_string(n);
		state.counters[key + "_calls/s"] = f.calls_per_s;
		state.counters[key + "_p50_ms"] = f.p50_ms;
		state.counters[key + "_p99_ms"] = f.p99_ms;
		// The one-caller step comes first and is the base of the 4- and 16-caller ratios; no ratio
		// is stored while that rate is 0.
		if (n == 1)
			one = f.calls_per_s;
		else if (one > 0)
			state.counters[key + "_vs_1"] = f.calls_per_s / one;
	}
	// callers16_vs_1 was set, because the 16-caller step ran after a non-zero one-caller rate.
	if (one > 0)
		printf("16 callers beside 1 caller, calls per second: %.1f (goal at least 8)\n",
		       state.counters["callers16_vs_1"].value);
}

void get_tags_during_slow_runs(benchmark::State &state, e2e::Device &dev)
{
	// Median of 20 get_tags calls; a failed call marks the group failed, but its time still
	// counts.
	auto median_get_tags = [&] {
		std::vector<double> t;
		for (int i = 0; i < 20; i++) {
			auto t0 = clock_type::now();
			if (dev.call("get_tags", "{}").status != 0)
				fail(state, "get_tags failed");
			t.push_back(ms_since(t0));
		}
		return median(t);
	};
	// The idle figure is taken before any slow run starts.
	double idle = median_get_tags();

	std::vector<std::unique_ptr<e2e::Server104>> silent;
	std::vector<std::unique_ptr<testkit::Process>> slow;
	for (int i = 0; i < 4; i++) {
		// Each of the 4 runs is a separate ubus process calling "test" against its own silent
		// server; they are started without waiting for an answer.
		silent.push_back(std::make_unique<e2e::Server104>(dev.bus.dir(), std::vector<std::string>{ "--fault", "silence" }));
		slow.push_back(std::make_unique<testkit::Process>(
			std::vector<std::string>{ testkit::bin_dir() + "/ubus", "-s", dev.bus.socket(), "-S", "-t", "30",
						  "call", "iec60870_client.rpc", "test",
						  "{\"proto\":104,\"ip\":\"127.0.0.1\",\"port\":" +
							  std::to_string(silent.back()->port) + ",\"timeout\":10}" },
			dev.bus.dir().file("slow-" + std::to_string(i) + ".log")));
	}
	// the runs hold their links: they are under way
	std::string ports;
	// Waits until /proc/net/tcp shows each silent server's port in hex followed by " 01", the
	// established state, so the busy figure is taken with all four runs under way.
	testkit::wait_until([&] {
		std::ifstream in("/proc/net/tcp");
		std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		for (auto &s : silent) {
			char want[16];
			// For port 2404 this looks for ":0964 01".
			snprintf(want, sizeof(want), ":%04X 01", s->port);
			if (all.find(want) == std::string::npos)
				return false;
		}
		return true;
	});
	double busy = median_get_tags();
	// If every slow run is still alive here, the busy figure was taken while they waited.
	bool still = true;
	for (auto &p : slow)
		still = still && p->running();
	printf("get_tags, median of 20: idle %.1f ms, while 4 runs wait on silent peers %.1f ms, ratio %.2f (goal at most 1.2)%s\n",
	       idle, busy, idle > 0 ? busy / idle : 0, still ? "" : " [a slow run ended early]");
	if (!still)
		fail(state, "a slow run ended before the measurement did");
	// Every slow run is waited for before the servers go away at the end of the scope.
	for (auto &p : slow)
		p->wait();
	state.counters["get_tags_idle_ms"] = idle;
	state.counters["get_tags_busy_ms"] = busy;
	if (idle > 0)
		state.counters["busy_vs_idle"] = busy / idle;
}

// Each figure group runs once: the figures are medians or totals of their own.
void BM_TestGi1000BesideStack(benchmark::State &state)
{
	for (auto _ : state)
		gi_1000(state, *g_dev);
}
BENCHMARK(BM_TestGi1000BesideStack)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Serial101GiBesideLineTime(benchmark::State &state)
{
	for (auto _ : state)
		gi_101_unbalanced(state, *g_dev);
}
BENCHMARK(BM_Serial101GiBesideLineTime)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_HostOver1000Calls(benchmark::State &state)
{
	for (auto _ : state)
		host_flat(state, *g_dev);
}
BENCHMARK(BM_HostOver1000Calls)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_GiCallersAtOnce(benchmark::State &state)
{
	for (auto _ : state)
		gi_side_by_side(state, *g_dev);
}
BENCHMARK(BM_GiCallersAtOnce)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_GetTagsDuringSlowRuns(benchmark::State &state)
{
	for (auto _ : state)
		get_tags_during_slow_runs(state, *g_dev);
}
BENCHMARK(BM_GetTagsDuringSlowRuns)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
	benchmark::Initialize(&argc, argv);
	// The device comes up before any benchmark and is torn down only after all of them have run.
	e2e::Device dev;
	// Without the published rpc object no group can run, so main exits with 1 at once.
	if (!dev.published) {
		fprintf(stderr, "the plug-in host did not publish iec60870_client.rpc\n");
		return 1;
	}
	// Set before the benchmarks run, since each of them dereferences it.
	g_dev = &dev;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	// Returns 1 when any group called fail, even though the benchmark library itself finished
	// normally.
	return g_failed ? 1 : 0;
}
