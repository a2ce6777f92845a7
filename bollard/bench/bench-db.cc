// Store throughput: rows per second through db_push (bulks of 100 in one
// transaction each) beside raw prepared inserts into the same table on the
// same disk - one transaction per 100 rows, and all rows in one transaction -
// measured in alternating rounds of one run. Prints the figures and ratios,
// and reports the rates as benchmark counters (--benchmark_out=FILE for JSON).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "bench_store.h"

namespace {

// 20000 is a whole multiple of BULK, so the raw batched path ends on a full batch of 100 rather
// than a short one.
constexpr int ROWS = 20000;
constexpr int BULK = 100;
constexpr int ROUNDS = 3;
// Every row of every path carries this payload; sizeof counts its terminating NUL, which
// via_db_push copies along.
const char DATA[] = "{\"quality\":\"GOOD\",\"value\":1.500000,\"timestamp\":1700000000123}";

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start)
{
	return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Rows per second through db_push into a new store file each round (push0.db, push1.db, ...). Only
// the push loop is timed: opening and releasing the store are not.
double via_db_push(int round)
{
	bench_store::open(bench_store::dir() + "/push" + std::to_string(round) + ".db", BULK);
	db_record r{};
	// r.data must hold at least sizeof(DATA) bytes, the text and its NUL.
	memcpy(r.data, DATA, sizeof(DATA));
	r.client_id = 3;
	r.type = 13;
	r.ca = 1;
	r.cot = 20;
	auto start = clock_type::now();
	for (int i = 0; i < ROWS; i++) {
		// Each row gets its own ioa. iteration steps up once per BULK rows: 0 for rows 0 to 99, 1
		// for 100 to 199, and so on up to 199.
		r.ioa = i;
		r.iteration = (uint64_t) i / BULK;
		if (db_push(&r) != 0) {
			fprintf(stderr, "db_push failed\n");
			exit(1);
		}
	}
	double s = seconds_since(start);
	// bench_store::open works on g_cfg, so the store is released before the next round opens
	// another.
	config_free(&g_cfg);
	// For example, 20000 rows in 0.4 s give 50000 rows/s.
	return ROWS / s;
}

// Prepared inserts straight into the table, per_transaction rows per transaction: BULK matches
// db_push's batching, and ROWS puts every row in one transaction.
double raw_inserts(int round, int per_transaction)
{
	// One file per batch size and round, e.g. raw100-0.db or raw20000-2.db.
	std::string path = bench_store::dir() + "/raw" + std::to_string(per_transaction) + "-" + std::to_string(round) + ".db";
	sqlite3 *db = nullptr;
	sqlite3_stmt *st = nullptr;
	// Opening, creating the table and preparing the statement stay outside the timed part; a
	// failure there ends the process with status 1.
	if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
	    sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS iec60870_data (id INTEGER PRIMARY KEY AUTOINCREMENT, "
			 "timestamp TIMESTAMP, data JSON, client_id INT, type INT, ca INT, ioa INT, cot INT, "
			 "iteration INT)", nullptr, nullptr, nullptr) != SQLITE_OK ||
	    sqlite3_prepare_v2(db, "INSERT INTO iec60870_data(timestamp, data, client_id, type, ca, ioa, cot, "
			       "iteration) VALUES (?,?,?,?,?,?,?,?)", -1, &st, nullptr) != SQLITE_OK) {
		fprintf(stderr, "raw set-up failed: %s\n", sqlite3_errmsg(db));
		exit(1);
	}
	auto start = clock_type::now();
	for (int i = 0; i < ROWS; i++) {
		// With 100 per transaction a transaction begins at rows 0, 100, 200 and so on; with 20000
		// only at row 0.
		if (i % per_transaction == 0)
			sqlite3_exec(db, "BEGIN TRANSACTION", nullptr, nullptr, nullptr);
		sqlite3_bind_int64(st, 1, (sqlite3_int64) time(nullptr));
		// DATA is a static array, so SQLite may use the buffer without copying it.
		sqlite3_bind_text(st, 2, DATA, -1, SQLITE_STATIC);
		sqlite3_bind_int(st, 3, 3);
		sqlite3_bind_int(st, 4, 13);
		sqlite3_bind_int(st, 5, 1);
		sqlite3_bind_int(st, 6, i);
		sqlite3_bind_int(st, 7, 20);
		sqlite3_bind_int64(st, 8, i / BULK);
		if (sqlite3_step(st) != SQLITE_DONE) {
			fprintf(stderr, "raw insert failed: %s\n", sqlite3_errmsg(db));
			exit(1);
		}
		sqlite3_reset(st);
		// Commits after the last row of each batch, or at the very last row; with 20000 per
		// transaction that is only at i = 19999.
		if ((i + 1) % per_transaction == 0 || i + 1 == ROWS)
			sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
	}
	// The clock stops after the last COMMIT, before finalizing and closing.
	double s = seconds_since(start);
	sqlite3_finalize(st);
	sqlite3_close(db);
	return ROWS / s;
}

// The alternating rounds as one benchmark run: the three rates come from the
// same moment on the same disk.
void BM_StoreInsertsBesideRaw(benchmark::State &state)
{
	for (auto _ : state) {
		double push = 0, raw_bulk = 0, raw_one = 0;
		// Each round runs the three paths one after another, so a slow spell on the disk touches
		// all of them; std::max keeps each path's fastest round.
		for (int round = 0; round < ROUNDS; round++) {
			push = std::max(push, via_db_push(round));
			raw_bulk = std::max(raw_bulk, raw_inserts(round, BULK));
			raw_one = std::max(raw_one, raw_inserts(round, ROWS));
		}
		printf("rows per round: %d, bulk: %d, best of %d rounds, files in %s\n", ROWS, BULK, ROUNDS,
		       bench_store::dir().c_str());
		printf("db_push (bulk of %d per transaction): %10.0f rows/s\n", BULK, push);
		// The like-for-like ratio is db_push's best against raw batches of the same size: 40000
		// beside 50000 prints 0.80.
		printf("raw prepared, %d rows per transaction:  %10.0f rows/s   ratio db_push/raw = %.2f (goal >= 0.8)\n",
		       BULK, raw_bulk, push / raw_bulk);
		printf("raw prepared, all rows in one transaction: %7.0f rows/s   ratio db_push/raw = %.2f\n", raw_one,
		       push / raw_one);
		state.counters["db_push_rows/s"] = push;
		state.counters["raw_bulk_rows/s"] = raw_bulk;
		state.counters["raw_one_tx_rows/s"] = raw_one;
		state.counters["rows"] = ROWS;
		state.counters["bulk"] = BULK;
	}
}
// One iteration only, because the loop body is already a whole best-of-three measurement.
BENCHMARK(BM_StoreInsertsBesideRaw)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
	return bench_store::main(argc, argv, "bench-db");
}
