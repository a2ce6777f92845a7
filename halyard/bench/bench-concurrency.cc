// Calls side by side through `ubus call`: throughput and answer times of
// "tcp.test" with 1, 4 and 16 callers at once (each caller reads its own
// outstation, which answers after 200 ms), and "get_tags" answered idle and
// while 4 runs wait on silent outstations. Reported as counters c1/c4/c16 (calls/s, p50, p99) and
// get_tags_idle / get_tags_busy, measured in one run.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "package_text.h"
#include "plugin_env.h"

using clock_type = std::chrono::steady_clock;

namespace {

constexpr int kCallsPerCaller = 12;
constexpr int kGetTags = 30;
bool g_failed;

double ms_since(clock_type::time_point start)
{
	return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

double percentile(std::vector<double> v, double p)
{
	std::sort(v.begin(), v.end());
	return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

std::string tcp_args(int port, int timeout)
{
	return "{\"name\":\"bench\",\"local_addr\":1,\"remote_addr\":10,\"timeout\":" + std::to_string(timeout) +
	       ",\"data_type\":30,\"index\":0,\"count\":9,\"ip\":\"127.0.0.1\",\"port\":" + std::to_string(port) + "}";
}

void find_programs(const char *argv0)
{
	char self[4096];
	ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
	std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(argv0);
	dir = dir.substr(0, dir.rfind('/'));
	setenv("FB_BIN_DIR", dir.c_str(), 0);
	setenv("HALYARD_PLUGIN", (dir + "/../plugins/halyard.so").c_str(), 0);
}

bool fail(benchmark::State &state, const std::string &what)
{
	fprintf(stderr, "%s\n", what.c_str());
	g_failed = true;
	state.SkipWithError(what.c_str());
	return false;
}

// callers threads, each making kCallsPerCaller calls in a row on its own outstation.
bool callers_at_once(benchmark::State &state, PluginHost &host, const std::vector<std::unique_ptr<Outstation>> &os,
		     int callers)
{
	std::vector<std::vector<double>> times(callers);
	std::atomic<bool> ok{ true };
	std::vector<std::thread> threads;
	auto start = clock_type::now();

	for (int c = 0; c < callers; c++)
		threads.emplace_back([&, c] {
			for (int i = 0; i < kCallsPerCaller; i++) {
				auto t0 = clock_type::now();
				auto r = host.call("tcp.test", tcp_args(os[c]->port(), 5));
				times[c].push_back(ms_since(t0));
				if (r.status || r.out.find("\"index\":9") == std::string::npos)
					ok = false;
			}
		});
	for (auto &t : threads)
		t.join();
	double elapsed_s = ms_since(start) / 1000;
	if (!ok)
		return fail(state, "tcp.test failed with " + std::to_string(callers) + " callers");

	std::vector<double> all;
	for (auto &t : times)
		all.insert(all.end(), t.begin(), t.end());
	std::string c = "c" + std::to_string(callers);
	double rate = static_cast<double>(all.size()) / elapsed_s;
	state.counters[c + "_calls/s"] = rate;
	state.counters[c + "_p50_ms"] = percentile(all, 0.5);
	state.counters[c + "_p99_ms"] = percentile(all, 0.99);
	printf("tcp.test, %2d callers at once: %6.1f calls/s, p50 %.1f ms, p99 %.1f ms\n", callers, rate,
	       percentile(all, 0.5), percentile(all, 0.99));
	return true;
}

bool get_tags_times(benchmark::State &state, PluginHost &host, std::vector<double> &times)
{
	for (int i = 0; i < kGetTags; i++) {
		auto t0 = clock_type::now();
		auto r = host.call("get_tags", "{}");
		times.push_back(ms_since(t0));
		if (r.status)
			return fail(state, "get_tags failed: " + r.out);
	}
	return true;
}

void BM_CallsSideBySide(benchmark::State &state)
{
	for (auto _ : state) {
		std::vector<std::unique_ptr<Outstation>> live, silent;
		// each answer comes 200 ms after its request, as from a field device
		// behind a slow link: a call then waits more than it computes, and
		// what callers at once gain is the waiting they share
		for (int i = 0; i < 16; i++)
			live.push_back(std::make_unique<Outstation>(
				std::vector<std::string>{ "--address", "10", "--master", "1", "--fault", "delay", "200" }));
		for (int i = 0; i < 4; i++)
			silent.push_back(std::make_unique<Outstation>(
				std::vector<std::string>{ "--address", "10", "--master", "1", "--fault", "silence" }));
		PluginHost host("config global 'global'\n\toption rpc_debug_level '0'\n\n" +
				section("tcp_client", "1", with(kTcp, { { "port", std::to_string(live[0]->port()) } })) +
				section("instance", "r1", instance("1")));

		for (int callers : { 1, 4, 16 })
			if (!callers_at_once(state, host, live, callers))
				return;

		std::vector<double> idle, busy;
		if (!get_tags_times(state, host, idle))
			return;
		// four runs that wait out their 10 s on silent outstations
		int threads_before = process_usage(host.pid()).threads;
		std::vector<std::thread> slow;
		for (auto &os : silent)
			slow.emplace_back([&host, &os] { host.call("tcp.test", tcp_args(os->port(), 10)); });
		bool under_way = testkit::wait_until(
			[&] { return process_usage(host.pid()).threads >= threads_before + 4; }, 10000);
		bool measured = under_way && get_tags_times(state, host, busy);
		for (auto &t : slow)
			t.join();
		if (!under_way)
			return (void)fail(state, "slow runs did not start");
		if (!measured)
			return;

		state.counters["get_tags_idle_ms"] = percentile(idle, 0.5);
		state.counters["get_tags_busy_ms"] = percentile(busy, 0.5);
		printf("get_tags: idle p50 %.2f ms, during 4 slow runs p50 %.2f ms\n", percentile(idle, 0.5),
		       percentile(busy, 0.5));
	}
}
BENCHMARK(BM_CallsSideBySide)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
	find_programs(argv[0]);
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return g_failed ? 1 : 0;
}
