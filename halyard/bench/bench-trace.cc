// Cost of a trace above the threshold (flag, clock check, compare) against
// one that is formatted and written, and of reading a sizeable package.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "config.h"
#include "debug.h"

namespace {

void BM_TraceSuppressed(benchmark::State &state)
{
	g_debug_level = TRACE_ERROR;
	g_debug_syslog = 0;
	for (auto _ : state)
		debug_trace(TRACE_DEBUG, "bench", "%s -> value %d of %s\n", 42, "point");
}
BENCHMARK(BM_TraceSuppressed);

void BM_TraceWritten(benchmark::State &state)
{
	int null = open("/dev/null", O_WRONLY);
	int saved = dup(STDERR_FILENO);

	dup2(null, STDERR_FILENO);
	g_debug_level = TRACE_DEBUG;
	g_debug_syslog = 0;
	for (auto _ : state)
		debug_trace(TRACE_DEBUG, "bench", "%s -> value %d of %s\n", 42, "point");
	dup2(saved, STDERR_FILENO);
	close(saved);
	close(null);
}
BENCHMARK(BM_TraceWritten);

// clients TCP clients with `per` requests each, all in one package.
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
			     "\toption enabled '1'\n\toption data_type '30'\n\toption index '0'\n"
			     "\toption count '9'\n\toption client_id '" + std::to_string(c) + "'\n\n";
	}
	return s;
}

void BM_ReadConfig(benchmark::State &state)
{
	char dir[] = "/tmp/halyard-bench-XXXXXX";
	if (!mkdtemp(dir)) {
		state.SkipWithError("mkdtemp failed");
		return;
	}
	std::string file = std::string(dir) + "/dnp3_client";
	FILE *f = fopen(file.c_str(), "w");
	fputs(package(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))).c_str(), f);
	fclose(f);
	setenv("UCI_CONFIG_DIR", dir, 1);
	g_debug_level = TRACE_ERROR;
	g_debug_syslog = 0;

	for (auto _ : state) {
		dnp3_config cfg{};
		if (uci_mtr_read_config(&cfg) || cfg.client_count != static_cast<size_t>(state.range(0)))
			state.SkipWithError("read failed");
		uci_mtr_free_config(&cfg);
	}
	unlink(file.c_str());
	rmdir(dir);
}
BENCHMARK(BM_ReadConfig)->Args({ 1, 4 })->Args({ 8, 8 })->Args({ 32, 16 })->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
