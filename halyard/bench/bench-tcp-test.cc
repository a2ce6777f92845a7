// "tcp.test" of 10 analog inputs through `ubus call`, beside the DNP3
// stack's own range-scan round trip against the same outstation, measured
// in one run: prints both medians and their ratio, and reports them as the
// counters "tcp_test_ms" and "stack_scan_ms" (--benchmark_out=FILE for JSON).
// Programs and the plug-in are found next to this one (or through FB_BIN_DIR
// and HALYARD_PLUGIN).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <opendnp3/DNP3Manager.h>
#include <opendnp3/master/DefaultMasterApplication.h>

#include "plugin_env.h"

using namespace opendnp3;
using clock_type = std::chrono::steady_clock;

namespace {

// Each measurement takes this many samples, and stack_scans counts as a failure any result that
// has fewer.
constexpr int kRuns = 20;
bool g_failed; // a measurement failed: the exit status says so

// Takes the vector by value, so sorting leaves the caller's order alone; with 20 samples it
// returns index 10, the upper of the two middle values. Callers pass only full sets of kRuns
// samples, never an empty one.
double median(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	return v[v.size() / 2];
}

double ms_since(clock_type::time_point start)
{
	return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// Completion of one task or the channel's opening, whichever is awaited.
class Waiter final : public ITaskCallback, public IChannelListener {
public:
	void OnStart() override {}
	void OnDestroyed() override {}
	// Any completion result, success or not, wakes the waiter for `done`.
	void OnComplete(TaskCompletion) override { set(done); }
	void OnStateChange(ChannelState s) override
	{
		if (s == ChannelState::OPEN)
			set(open);
	}
	// Waits up to 10 s for the flag, then clears it so the next wait needs a new signal; the
	// predicate also catches a signal set before the wait began. Returns false on timeout.
	bool wait(bool &flag)
	{
		std::unique_lock<std::mutex> lock(m);
		bool ok = cv.wait_for(lock, std::chrono::seconds(10), [&] { return flag; });
		flag = false;
		return ok;
	}
	bool done = false, open = false;

private:
	void set(bool &flag)
	{
		std::lock_guard<std::mutex> lock(m);
		flag = true;
		cv.notify_all();
	}
	std::mutex m;
	std::condition_variable cv;
};

// Discards every value received, so a scan's time covers only the round trip.
class Ignore final : public ISOEHandler {
public:
	void BeginFragment(const ResponseInfo &) override {}
	void EndFragment(const ResponseInfo &) override {}
	void Process(const HeaderInfo &, const ICollection<Indexed<Binary>> &) override {}
	void Process(const HeaderInfo &, const ICollection<Indexed<DoubleBitBinary>> &) override {}
	void Process(const HeaderInfo &, const ICollection<Indexed<Analog>> &) override {}
	void Process(const HeaderInfo &, const ICollection<Indexed<Counter>> &) override {}
	void Process(const HeaderInfo &, const ICollection<Indexed<FrozenCounter>> &) override {}
	void Process(const HeaderInfo &, const ICollection<Indexed<BinaryOutputStatus>> &) override {}
	void Process(const HeaderInfo &, const ICollection<Indexed<AnalogOutputStatus>> &) override {}
	void Process(const HeaderInfo &, const ICollection<Indexed<OctetString>> &) override {}
	void Process(const HeaderInfo &, const ICollection<Indexed<TimeAndInterval>> &) override {}
	void Process(const HeaderInfo &, const ICollection<Indexed<BinaryCommandEvent>> &) override {}
	void Process(const HeaderInfo &, const ICollection<Indexed<AnalogCommandEvent>> &) override {}
	void Process(const HeaderInfo &, const ICollection<DNPTime> &) override {}
};

// Scans on one open master, as the stack does them without the plug-in.
std::vector<double> stack_scans(int port)
{
	DNP3Manager manager(1);
	auto waiter = std::make_shared<Waiter>();
	auto channel = manager.AddTCPClient("bench", levels::NOTHING, ChannelRetry::Default(),
					    { IPEndpoint("127.0.0.1", static_cast<uint16_t>(port)) }, "0.0.0.0", waiter);
	MasterStackConfig cfg;
	cfg.link.LocalAddr = 1;
	cfg.link.RemoteAddr = 10;
	// No startup integrity poll, no unsolicited classes and no disable-unsolicited request, so no
	// startup task is queued ahead of the timed scans.
	cfg.master.startupIntegrityClassMask = ClassField::None();
	cfg.master.unsolClassMask = ClassField::None();
	cfg.master.disableUnsolOnStartup = false;
	auto handler = std::make_shared<Ignore>();
	auto master = channel->AddMaster("bench", handler, DefaultMasterApplication::Create(), cfg);
	std::vector<double> times;
	// An empty result, from a failed enable or a channel not open within 10 s, fails the caller's
	// size check.
	if (!master->Enable() || !waiter->wait(waiter->open))
		return times;
	for (int i = 0; i < kRuns; i++) {
		auto start = clock_type::now();
		// Group 30 variation 0 over indices 0 to 9, the same ten analog inputs as tcp.test; the
		// waiter in the task config sets `done` on completion.
		master->ScanRange(GroupVariationID(30, 0), 0, 9, handler, TaskConfig::With(waiter));
		if (!waiter->wait(waiter->done))
			break;
		times.push_back(ms_since(start));
	}
	channel->Shutdown();
	return times;
}

// Takes the directory of the running executable, falling back to argv0 when /proc/self/exe cannot
// be read. Overwrite is 0, so values already in the environment win.
void find_programs(const char *argv0)
{
	char self[4096];
	ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
	std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(argv0);
	dir = dir.substr(0, dir.rfind('/'));
	setenv("FB_BIN_DIR", dir.c_str(), 0);
	setenv("HALYARD_PLUGIN", (dir + "/../plugins/halyard.so").c_str(), 0);
}

// Both measurements as one benchmark run, so that the pair comes from the
// same outstation and the same moment.
void BM_TcpTestBesideStackScan(benchmark::State &state)
{
	for (auto _ : state) {
		// Outstation address 10 and master 1 match the link addresses used by both tcp.test and
		// stack_scans.
		Outstation os({ "--address", "10", "--master", "1" });
		PluginHost host("config global 'global'\n\toption rpc_debug_level '0'\n");
		const std::string args = "{\"local_addr\":1,\"remote_addr\":10,\"timeout\":5,\"data_type\":30,\"index\":0,"
					 "\"count\":9,\"ip\":\"127.0.0.1\",\"port\":" + std::to_string(os.port()) + "}";

		std::vector<double> calls;
		for (int i = 0; i < kRuns; i++) {
			auto start = clock_type::now();
			auto r = host.call("tcp.test", args);
			calls.push_back(ms_since(start));
			// Reply text must contain index 9, the last of the ten points, as well as a zero
			// status.
			if (r.status || r.out.find("\"index\":9") == std::string::npos) {
				fprintf(stderr, "tcp.test failed (%d): %s\n", r.status, r.out.c_str());
				g_failed = true;
				state.SkipWithError("tcp.test failed");
				return;
			}
		}
		// Runs after every plug-in call has finished, against the same outstation port, so the two
		// measurements never overlap.
		std::vector<double> scans = stack_scans(os.port());
		if (scans.size() != kRuns) {
			fprintf(stderr, "stack scans failed\n");
			g_failed = true;
			state.SkipWithError("stack scans failed");
			return;
		}

		double call = median(calls), scan = median(scans);
		printf("tcp.test, 10 analog inputs, through `ubus call`: median %.2f ms of %d\n", call, kRuns);
		printf("stack range scan round trip, open master:       median %.3f ms of %d\n", scan, kRuns);
		// For example, a 12 ms call median against a 0.4 ms scan median prints 30.0.
		printf("ratio: %.1f\n", call / scan);
		state.counters["tcp_test_ms"] = call;
		state.counters["stack_scan_ms"] = scan;
		state.counters["runs"] = kRuns;
	}
}
// One iteration holds all kRuns samples of both measurements; real time is used because the timed
// work runs in other threads and processes.
BENCHMARK(BM_TcpTestBesideStackScan)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
	// Runs before any benchmark, so FB_BIN_DIR and HALYARD_PLUGIN are set when the outstation and
	// plug-in host start.
	find_programs(argv[0]);
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	// Non-zero whenever either measurement failed, even though the benchmark library only records
	// the skip.
	return g_failed ? 1 : 0;
}
