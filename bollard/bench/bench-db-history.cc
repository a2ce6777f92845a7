// Reading the store back and what its index costs the writer, each beside
// its partner in the same run:
// - "history" of a day holding 10^6 rows of one IOA into 2000 points,
//   beside a plain SELECT of the same rows (timestamp and data) on the same
//   connection, best of 5 alternating rounds;
// - "latest" over the same store (a full scan: the index has no type), as
//   a figure of its own;
// - rows per second through db_push (bulks of 100) into a store with the
//   index, beside one whose index was dropped after opening, best of 3.
// Prints the figures and ratios and reports them as benchmark counters.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

extern "C" {
#include <libubox/blobmsg.h>
}

#include "bench_store.h"
#include "db_history.h"

namespace {

constexpr int64_t T0 = 1700000000;
constexpr int DAY_ROWS = 1000000;
constexpr int READ_ROUNDS = 5;
constexpr int STORE_ROWS = 20000;
constexpr int BULK = 100;
constexpr int STORE_ROUNDS = 3;

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point start)
{
	return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// A day of one IOA, written with a connection of its own.
void fill_day(const std::string &path)
{
	sqlite3 *db = nullptr;
	sqlite3_stmt *st = nullptr;
	if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
	    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
	    sqlite3_prepare_v2(db, "INSERT INTO iec60870_data(timestamp, data, client_id, type, ca, ioa, cot, iteration) "
				   "VALUES (?, ?, 3, 13, 1, 1301, 3, 0)", -1, &st, nullptr) != SQLITE_OK) {
		fprintf(stderr, "fill failed: %s\n", sqlite3_errmsg(db));
		exit(1);
	}
	char data[96];
	for (int i = 0; i < DAY_ROWS; i++) {
		snprintf(data, sizeof(data), "{\"quality\":\"GOOD\",\"value\":%f}", (i % 1000) / 10.0);
		sqlite3_bind_int64(st, 1, T0 + int64_t(i) * 86400 / DAY_ROWS);
		sqlite3_bind_text(st, 2, data, -1, SQLITE_TRANSIENT);
		if (sqlite3_step(st) != SQLITE_DONE) {
			fprintf(stderr, "fill failed: %s\n", sqlite3_errmsg(db));
			exit(1);
		}
		sqlite3_reset(st);
	}
	sqlite3_finalize(st);
	sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
	sqlite3_close(db);
}

double history_ms()
{
	bollard::history_query q{ 3, 1, 1301, -1, T0, T0 + 86400, 2000 };
	blob_buf b = {};
	blob_buf_init(&b, 0);
	auto start = clock_type::now();
	bollard::db_answer a = bollard::db_history(q, &b);
	double ms = ms_since(start);
	blob_buf_free(&b);
	if (a.status != 0) {
		fprintf(stderr, "history failed: %s\n", a.error.c_str());
		exit(1);
	}
	return ms;
}

double latest_ms()
{
	blob_buf b = {};
	blob_buf_init(&b, 0);
	auto start = clock_type::now();
	bollard::db_answer a = bollard::db_latest(-1, &b);
	double ms = ms_since(start);
	blob_buf_free(&b);
	if (a.status != 0) {
		fprintf(stderr, "latest failed: %s\n", a.error.c_str());
		exit(1);
	}
	return ms;
}

// The same rows, each column read, on the store's own connection.
double plain_select_ms(long long *rows)
{
	sqlite3_stmt *st = nullptr;
	auto start = clock_type::now();
	sqlite3_prepare_v2(g_cfg.db, "SELECT timestamp, data FROM iec60870_data WHERE client_id = 3 AND ca = 1 AND "
				     "ioa = 1301 AND timestamp BETWEEN ?1 AND ?2", -1, &st, nullptr);
	sqlite3_bind_int64(st, 1, T0);
	sqlite3_bind_int64(st, 2, T0 + 86400);
	long long n = 0, bytes = 0;
	while (sqlite3_step(st) == SQLITE_ROW) {
		n += sqlite3_column_int64(st, 0) != 0;
		bytes += sqlite3_column_bytes(st, 1);
	}
	sqlite3_finalize(st);
	double ms = ms_since(start);
	benchmark::DoNotOptimize(bytes);
	*rows = n;
	return ms;
}

void BM_HistoryDayBesidePlainSelect(benchmark::State &state)
{
	std::string path = bench_store::dir() + "/day.db";
	bench_store::open(path, BULK);
	fill_day(path);
	for (auto _ : state) {
		double history = 1e300, plain = 1e300, latest = 1e300;
		long long rows = 0;
		for (int round = 0; round < READ_ROUNDS; round++) {
			history = std::min(history, history_ms());
			plain = std::min(plain, plain_select_ms(&rows));
		}
		for (int round = 0; round < 2; round++)
			latest = std::min(latest, latest_ms());
		printf("history of a day, %lld rows of one IOA, into 2000 points: %8.1f ms (goal <= 50 ms)\n", rows,
		       history);
		printf("plain SELECT of the same rows:                          %8.1f ms   ratio history/select = %.2f "
		       "(goal <= 2)\n", plain, history / plain);
		printf("latest over the whole store:                            %8.1f ms\n", latest);
		state.counters["history_ms"] = history;
		state.counters["latest_ms"] = latest;
		state.counters["plain_select_ms"] = plain;
		state.counters["rows"] = static_cast<double>(rows);
	}
	config_free(&g_cfg);
}
BENCHMARK(BM_HistoryDayBesidePlainSelect)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

double store_rate(int round, bool index)
{
	std::string path = bench_store::dir() + "/store-" + (index ? "index" : "plain") + std::to_string(round) + ".db";
	bench_store::open(path, BULK);
	if (!index && sqlite3_exec(g_cfg.db, "DROP INDEX iec60870_data_point", nullptr, nullptr, nullptr) != SQLITE_OK) {
		fprintf(stderr, "DROP INDEX failed: %s\n", sqlite3_errmsg(g_cfg.db));
		exit(1);
	}
	db_record r{};
	snprintf(r.data, sizeof(r.data), "{\"quality\":\"GOOD\",\"value\":1.500000}");
	r.client_id = 3;
	r.type = 13;
	r.ca = 1;
	r.cot = 3;
	auto start = clock_type::now();
	for (int i = 0; i < STORE_ROWS; i++) {
		// a station's worth of points, each written again and again
		r.ioa = 1300 + i % 200;
		if (db_push(&r) != 0) {
			fprintf(stderr, "db_push failed\n");
			exit(1);
		}
	}
	double s = ms_since(start) / 1000;
	config_free(&g_cfg);
	return STORE_ROWS / s;
}

void BM_StoreRateWithIndexBesideWithout(benchmark::State &state)
{
	for (auto _ : state) {
		double with = 0, without = 0;
		for (int round = 0; round < STORE_ROUNDS; round++) {
			with = std::max(with, store_rate(round, true));
			without = std::max(without, store_rate(round, false));
		}
		printf("db_push with the index:    %10.0f rows/s\n", with);
		printf("db_push without the index: %10.0f rows/s   ratio with/without = %.2f (goal >= 0.8)\n", without,
		       with / without);
		state.counters["with_index_rows/s"] = with;
		state.counters["without_index_rows/s"] = without;
	}
}
BENCHMARK(BM_StoreRateWithIndexBesideWithout)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
	return bench_store::main(argc, argv, "bench-db-history");
}
