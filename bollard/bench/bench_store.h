// What the store benchmarks share: a store opened through db_init with
// bulk settings that never flush by age, and a scratch folder for the run's
// files, removed afterwards.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <benchmark/benchmark.h>

#include "config.h"
#include "db.h"
#include "logger.h"

namespace bench_store {

inline std::string &dir()
{
	static std::string d;
	return d;
}

// Opens the store at path through db_init; a failure ends the program.
inline void open(const std::string &path, uint32_t bulk)
{
	g_cfg = iec_config{};
	g_cfg.db_path = strdup(path.c_str());
	g_cfg.db_timeout = 30000;
	g_cfg.db_delete_percent = 0.1f;
	g_cfg.db_bulk_max_size = bulk;
	g_cfg.db_bulk_max_age = 3600;
	g_cfg.db_bulk_watch_period = 3600;
	if (db_init(path.c_str()) != 0) {
		fprintf(stderr, "db_init failed for %s\n", path.c_str());
		exit(1);
	}
}

// Runs the benchmarks with their files in a fresh folder under TMPDIR.
inline int main(int argc, char **argv, const char *name)
{
	benchmark::Initialize(&argc, argv);
	const char *base = getenv("TMPDIR");
	std::string tmpl = std::string(base && *base ? base : "/tmp") + "/bollard-" + name + "-XXXXXX";
	if (!mkdtemp(tmpl.data())) {
		perror("mkdtemp");
		return 1;
	}
	dir() = tmpl;
	logger_init(4, 0, name);

	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();

	std::error_code ec;
	std::filesystem::remove_all(dir(), ec);
	return ec ? 1 : 0;
}

} // namespace bench_store
