// Cost of a trace above the threshold (flag, clock check, compare) against
// one that is formatted and written.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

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

} // namespace

BENCHMARK_MAIN();
