// Reading the package as it grows: clients x requests per client from a
// handful to a large installation. The time per client and per request
// should stay about the same from the smallest package to the largest.
// Loading alone, with the UCI library, is measured beside it: the library's
// load looks up every named section among those before it, so the share of
// the reader is the difference.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <uci.h>

#include "config.h"
#include "debug.h"

namespace {

// `clients` TCP clients with `per` requests each, every client followed by its requests.
std::string package(int clients, int per)
{
	std::string s;
	for (int c = 1; c <= clients; c++) {
		s += "config tcp_client '" + std::to_string(c) + "'\n"
		     "\toption enabled '1'\n\toption save_to_flash '0'\n\toption ip '10.0.0.1'\n"
		     "\toption port '20000'\n\toption local_addr '1'\n\toption remote_addr '2'\n"
		     "\toption timeout '5'\n\n";
		for (int r = 0; r < per; r++)
			s += "config instance 'r" + std::to_string(c) + "_" + std::to_string(r) + "'\n"
			     "\toption name 'point " + std::to_string(r) + "'\n"
			     "\toption enabled '1'\n\toption data_type '30'\n\toption index '0'\n"
			     "\toption count '9'\n\toption client_id '" + std::to_string(c) + "'\n\n";
	}
	return s;
}

// The package in a private configuration folder for the life of the object.
class Package {
public:
	Package(int clients, int per)
	{
		const char *tmp = getenv("TMPDIR");
		dir_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/halyard-bench-XXXXXX";
		if (!mkdtemp(dir_.data())) {
			dir_.clear();
			return;
		}
		file_ = dir_ + "/dnp3_client";
		FILE *f = fopen(file_.c_str(), "w");
		if (!f)
			return;
		ok_ = fputs(package(clients, per).c_str(), f) >= 0;
		ok_ &= fclose(f) == 0;
		setenv("UCI_CONFIG_DIR", dir_.c_str(), 1);
	}
	~Package()
	{
		unsetenv("UCI_CONFIG_DIR");
		if (!file_.empty())
			unlink(file_.c_str());
		if (!dir_.empty())
			rmdir(dir_.c_str());
	}
	bool ok() const { return ok_; }

private:
	std::string dir_, file_;
	bool ok_ = false;
};

// Counters per client and per request of the time since t0.
void per_item(benchmark::State &state, std::chrono::steady_clock::time_point t0, int clients, int per)
{
	double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
	double reads = static_cast<double>(state.iterations());
	state.counters["per_client_us"] = us / (reads * clients);
	state.counters["per_request_us"] = us / (reads * clients * per);
	state.SetItemsProcessed(state.iterations() * clients * per);
}

void BM_ReadConfig(benchmark::State &state)
{
	const int clients = static_cast<int>(state.range(0)), per = static_cast<int>(state.range(1));
	Package pkg(clients, per);
	if (!pkg.ok()) {
		state.SkipWithError("cannot write the package");
		return;
	}
	g_debug_level = TRACE_ERROR;
	g_debug_syslog = 0;

	auto t0 = std::chrono::steady_clock::now();
	for (auto _ : state) {
		dnp3_config cfg{};
		if (uci_mtr_read_config(&cfg) || cfg.client_count != static_cast<size_t>(clients) ||
		    cfg.clients[clients - 1].request_count != static_cast<size_t>(per))
			state.SkipWithError("read failed");
		uci_mtr_free_config(&cfg);
	}
	per_item(state, t0, clients, per);
}

void BM_LoadPackage(benchmark::State &state)
{
	const int clients = static_cast<int>(state.range(0)), per = static_cast<int>(state.range(1));
	Package pkg(clients, per);
	if (!pkg.ok()) {
		state.SkipWithError("cannot write the package");
		return;
	}

	auto t0 = std::chrono::steady_clock::now();
	for (auto _ : state) {
		struct uci_context *ctx = uci_alloc_context();
		struct uci_package *p = nullptr;
		if (!ctx || uci_load(ctx, "dnp3_client", &p) || !p)
			state.SkipWithError("load failed");
		if (ctx)
			uci_free_context(ctx);
	}
	per_item(state, t0, clients, per);
}

BENCHMARK(BM_ReadConfig)->Args({ 8, 8 })->Args({ 32, 16 })->Args({ 128, 32 })->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadPackage)->Args({ 8, 8 })->Args({ 32, 16 })->Args({ 128, 32 })->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
