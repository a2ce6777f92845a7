// The measurement store on real SQLite files in temporary directories: bulk
// and age flushes, the page limit and SQLITE_FULL, clock jumps, file modes,
// iteration seeding, closing, and pushes from several threads at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "ubox.h"

#include "config.h"
#include "db.h"
#include "test-sqlite-query.h"
#include "time_scale.h"

namespace {

// The store reads time only through this value once SetUp installs test_clock, so tests move it to
// choose row timestamps and bulk ages; it is atomic because PushesFromSeveralThreadsAllArrive
// pushes from four threads at once.
std::atomic<int64_t> g_test_now{ 1000000 };

// Takes a reference so a temporary from record() can be passed; the tests treat a return of 0 as
// stored or buffered and 1 as refused.
int push(const db_record &r)
{
	return db_push(&r);
}

int64_t test_clock()
{
	return g_test_now.load();
}

// Each test gets a fresh temporary directory, a reset g_cfg and the fake clock; a test that
// reopens the store must set the g_cfg fields it relies on again.
class Db : public ::testing::Test {
protected:
	void SetUp() override
	{
		char tmpl[] = "/tmp/bollard-db-XXXXXX";
		// mkdtemp rewrites the XXXXXX in tmpl in place, so tmpl then names the created directory.
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir = tmpl;
		path = dir + "/store.db";
		g_cfg = iec_config{};
		// A heap copy, because tests free and replace it before a second db_init and TearDown
		// hands g_cfg to config_free.
		g_cfg.db_path = strdup(path.c_str());
		g_cfg.db_timeout = 1000;
		g_cfg.db_delete_percent = 0.1f;
		// With a bulk of three and an hour of age under a clock that stands still, rows reach the
		// file only when a bulk fills or db_close runs, unless a test changes these.
		g_cfg.db_bulk_max_size = 3;
		g_cfg.db_bulk_max_age = 3600;
		g_cfg.db_bulk_watch_period = 1;
		g_cfg.db_max_page_count = 0;
		g_test_now = 1000000;
		db_set_clock(test_clock);
		// The watch timer is a uloop timer, so the loop must exist before db_init; loop_until
		// serves it.
		uloop_init();
	}

	void TearDown() override
	{
		// IterationIsSeededFromStoredRows points clients at a stack array, which must not reach
		// config_free.
		g_cfg.clients = nullptr;
		g_cfg.client_count = 0;
		config_free(&g_cfg);
		db_set_clock(nullptr);
		uloop_done();
		std::string cmd = "rm -rf '" + dir + "'";
		ASSERT_EQ(system(cmd.c_str()), 0);
	}

	// Reads the file through its own connection, so it sees only rows already written and never
	// those still waiting in the bulk.
	long long query(const std::string &sql) { return bollard_test::query(path, sql); }

	long long rows() { return query("SELECT count(*) FROM iec60870_data"); }

	static db_record record(int ioa, const std::string &data = "{\"value\":1}", uint16_t client = 3,
				uint64_t iteration = 7)
	{
		// snprintf cuts data to fit r.data and always ends it with a nul.
		db_record r{};
		snprintf(r.data, sizeof(r.data), "%s", data.c_str());
		r.client_id = client;
		r.type = 13;
		r.ca = 1;
		r.ioa = ioa;
		r.cot = 20;
		r.iteration = iteration;
		return r;
	}

	// Serves the loop until cond holds or the deadline passes.
	static bool loop_until(const std::function<bool()> &cond, int timeout_ms)
	{
		// cond is checked before each round, so a condition that already holds returns true
		// without serving the loop; each round serves timers for up to 50 ms.
		auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
		while (!cond()) {
			if (std::chrono::steady_clock::now() >= end)
				return false;
			uloop_run_timeout(50);
		}
		return true;
	}

	std::string dir, path;
};

TEST_F(Db, BulkIsWrittenWhenFullWithTheRowFormat)
{
	ASSERT_EQ(db_init(path.c_str()), 0);
	EXPECT_EQ(push(record(100)), 0);
	EXPECT_EQ(push(record(101)), 0);
	EXPECT_EQ(rows(), 0) << "two of three records stay in the bulk";
	// The first two records were pushed at 1000000, yet all three rows carry 1000042, so a row's
	// timestamp is the time its bulk is written.
	g_test_now = 1000042;
	EXPECT_EQ(push(record(102)), 0);
	EXPECT_EQ(rows(), 3);
	EXPECT_EQ(g_cfg.bulk_count, 0u);

	EXPECT_EQ(query("SELECT count(*) FROM iec60870_data WHERE timestamp = 1000042 AND "
			"data = '{\"value\":1}' AND client_id = 3 AND type = 13 AND ca = 1 AND cot = 20 AND "
			"iteration = 7"), 3);
	// ids grow in push order, so the lowest id holds the first record pushed.
	EXPECT_EQ(query("SELECT ioa FROM iec60870_data WHERE id = (SELECT min(id) FROM iec60870_data)"), 100);
	EXPECT_EQ(query("SELECT ioa FROM iec60870_data WHERE id = (SELECT max(id) FROM iec60870_data)"), 102);
}

TEST_F(Db, BulkOfOneWritesEveryPushAndCloseFlushesTheRest)
{
	g_cfg.db_bulk_max_size = 1;
	ASSERT_EQ(db_init(path.c_str()), 0);
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(push(record(i)), 0);
		EXPECT_EQ(rows(), i + 1);
	}
	ASSERT_EQ(db_close(), 0);

	free(g_cfg.db_path);
	g_cfg.db_path = strdup(path.c_str());
	g_cfg.db_bulk_max_size = 10;
	g_cfg.db_bulk_watch_period = 1;
	ASSERT_EQ(db_init(path.c_str()), 0);
	// With a bulk of ten this record waits, and the armed watch timer shows it is still pending.
	EXPECT_EQ(push(record(50)), 0);
	EXPECT_EQ(rows(), 4);
	EXPECT_TRUE(g_cfg.db_watch_timer.pending);
	EXPECT_EQ(db_close(), 0);
	EXPECT_EQ(rows(), 5) << "db_close writes the pending records";
	EXPECT_FALSE(g_cfg.db_watch_timer.pending) << "a closed store leaves no timer armed";
	EXPECT_EQ(g_cfg.db, nullptr);
	EXPECT_EQ(g_cfg.bulk, nullptr);
	EXPECT_EQ(push(record(51)), 1) << "a closed store refuses records";
}

TEST_F(Db, WatchTimerFlushesAnAgedBulk)
{
	g_cfg.db_bulk_max_size = 100;
	// An age of 0 makes every watch tick write whatever waits.
	g_cfg.db_bulk_max_age = 0;
	ASSERT_EQ(db_init(path.c_str()), 0);
	EXPECT_EQ(push(record(1)), 0);
	EXPECT_EQ(push(record(2)), 0);
	EXPECT_EQ(rows(), 0);
	EXPECT_TRUE(loop_until([&] { return rows() == 2; }, fb_scaled(5000)));
	EXPECT_EQ(g_cfg.bulk_count, 0u);
	EXPECT_TRUE(g_cfg.db_watch_timer.pending) << "the timer re-arms itself";
}

TEST_F(Db, ClockJumpsResetTheAgeAndFlushOnlyForward)
{
	g_cfg.db_bulk_max_size = 100;
	g_cfg.db_bulk_max_age = 10;
	ASSERT_EQ(db_init(path.c_str()), 0);

	// backward by more than twice the larger of period and age: reset, no flush
	EXPECT_EQ(push(record(1)), 0);
	// Age 10 and period 1 give a bound of 2 × 10 = 20 seconds; going back 100 exceeds it, so
	// bulk_time restarts at 999900 and the record stays in the bulk.
	g_test_now = 1000000 - 100;
	EXPECT_TRUE(loop_until([&] { return g_cfg.bulk_time == 1000000 - 100; }, fb_scaled(5000)));
	EXPECT_EQ(rows(), 0);
	EXPECT_EQ(g_cfg.bulk_count, 1u);

	// forward: reset and flush in the same tick
	g_test_now = 1000000 + 1000;
	// Going forward 1000 also restarts the age, yet the record is written in that same tick with
	// the new time.
	EXPECT_TRUE(loop_until([&] { return rows() == 1; }, fb_scaled(5000)));
	EXPECT_EQ(g_cfg.bulk_time, 1000000 + 1000);
	EXPECT_EQ(query("SELECT timestamp FROM iec60870_data"), 1000000 + 1000);
}

TEST_F(Db, FullDatabaseDeletesTheOldestRowsAndRetries)
{
	// deleting a third frees whole pages for a bulk of two
	g_cfg.db_bulk_max_size = 2;
	// With 0.34 about a third of the oldest rows is deleted each time the twelve-page limit is
	// hit, enough for the next bulk of two 400-byte records.
	g_cfg.db_delete_percent = 0.34f;
	g_cfg.db_max_page_count = 12;
	ASSERT_EQ(db_init(path.c_str()), 0);
	std::string big(400, 'x');
	int refused = 0;
	for (int i = 0; i < 400; i++)
		refused += push(record(i, "\"" + big + "\""));
	EXPECT_EQ(refused, 0) << "every bulk found room after deleting old rows";
	EXPECT_GT(query("SELECT min(ioa) FROM iec60870_data"), 0) << "the oldest rows were deleted";
	EXPECT_EQ(query("SELECT max(ioa) FROM iec60870_data"), 399) << "the newest rows are kept";
	EXPECT_LE(query("PRAGMA page_count"), 12);
}

TEST_F(Db, FullEmptyDatabaseDiscardsTheBulk)
{
	// a limit that leaves no room beyond the schema: nothing to delete
	g_cfg.db_bulk_max_size = 20;
	// Three pages hold only the schema, so the twentieth push fills the bulk, finds no old row to
	// delete and drops the whole bulk.
	g_cfg.db_max_page_count = 3;
	ASSERT_EQ(db_init(path.c_str()), 0);
	std::string big(500, 'y');
	int result = 0;
	for (int i = 0; i < 20; i++)
		result = push(record(i, "\"" + big + "\""));
	EXPECT_EQ(result, 1);
	EXPECT_EQ(g_cfg.bulk_count, 0u);
	EXPECT_EQ(rows(), 0) << "no row of a failed bulk stays";
}

TEST_F(Db, OversizedFileIsShrunkToTheLimitAtStart)
{
	g_cfg.db_bulk_max_size = 50;
	ASSERT_EQ(db_init(path.c_str()), 0);
	std::string big(400, 'z');
	for (int i = 0; i < 500; i++)
		ASSERT_EQ(push(record(i, "\"" + big + "\"")), 0);
	ASSERT_EQ(db_close(), 0);
	ASSERT_GT(query("PRAGMA page_count"), 40);

	free(g_cfg.db_path);
	g_cfg.db_path = strdup(path.c_str());
	g_cfg.db_timeout = 1000;
	g_cfg.db_delete_percent = 0.5f;
	g_cfg.db_bulk_max_size = 5;
	g_cfg.db_bulk_watch_period = 1;
	// The first run left more than 40 pages; the reopen with a limit of 40 and a delete share of
	// one half must trim the oldest rows while keeping ioa 499.
	g_cfg.db_max_page_count = 40;
	ASSERT_EQ(db_init(path.c_str()), 0);
	EXPECT_LE(query("PRAGMA page_count"), 40);
	EXPECT_EQ(query("SELECT max(ioa) FROM iec60870_data"), 499);
	EXPECT_GT(query("SELECT min(ioa) FROM iec60870_data"), 0);
}

TEST_F(Db, CreatedFileHasItsModeWithoutTouchingTheUmask)
{
	// Under umask 077 an ordinary create would give 0700, so 0770 shows the mode is set apart from
	// the umask, and the second umask call shows the mask came back unchanged.
	mode_t old = umask(077);
	int rc = db_init(path.c_str());
	mode_t seen = umask(old);
	ASSERT_EQ(rc, 0);
	EXPECT_EQ(seen, 077u) << "the process umask is left as it was";
	struct stat st;
	ASSERT_EQ(stat(path.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0770u);
}

TEST_F(Db, ExistingFileWithoutRwxIsRefusedAndSettingsCleared)
{
	int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
	ASSERT_GE(fd, 0);
	close(fd);
	// 0660 lacks execute bits, which the test name counts as lacking rwx; the store refuses the
	// file, clears its settings and refuses pushes.
	ASSERT_EQ(chmod(path.c_str(), 0660), 0);
	EXPECT_EQ(db_init(path.c_str()), 1);
	EXPECT_EQ(g_cfg.db, nullptr);
	EXPECT_EQ(g_cfg.db_path, nullptr);
	EXPECT_EQ(g_cfg.db_bulk_max_size, 0u);
	EXPECT_FALSE(g_cfg.db_watch_timer.pending);
	EXPECT_EQ(push(record(1)), 1);
}

TEST_F(Db, IterationIsSeededFromStoredRows)
{
	g_cfg.db_bulk_max_size = 1;
	ASSERT_EQ(db_init(path.c_str()), 0);
	ASSERT_EQ(push(record(1, "{}", 7, 41)), 0);
	ASSERT_EQ(push(record(2, "{}", 7, 42)), 0);
	ASSERT_EQ(push(record(3, "{}", 8, 99)), 0);
	ASSERT_EQ(db_close(), 0);

	iec_client clients[3] = {};
	clients[0].id = 7;
	// Only the low 16 bits match stored client ids, so this client also receives 42, the highest
	// iteration stored for client 7.
	clients[1].id = 0x10007;        // the same 16-bit client id
	clients[2].id = 9;              // nothing stored
	// Client 9 has no rows, so its preset 5 is replaced by 0.
	clients[2].iteration = 5;
	g_cfg.clients = clients;
	g_cfg.client_count = 3;
	free(g_cfg.db_path);
	g_cfg.db_path = strdup(path.c_str());
	g_cfg.db_bulk_max_size = 1;
	g_cfg.db_bulk_watch_period = 1;
	g_cfg.db_timeout = 1000;
	ASSERT_EQ(db_init(path.c_str()), 0);
	EXPECT_EQ(clients[0].iteration, 42u);
	EXPECT_EQ(clients[1].iteration, 42u);
	EXPECT_EQ(clients[2].iteration, 0u);
	EXPECT_EQ(db_find_client_iteration(nullptr), 0u);
}

TEST_F(Db, LongestRecordIsStoredWhole)
{
	g_cfg.db_bulk_max_size = 1;
	ASSERT_EQ(db_init(path.c_str()), 0);
	// The wrapping {"s":" and "} add 8 characters to DB_RECORD_DATA_LEN - 9, giving
	// DB_RECORD_DATA_LEN - 1, the longest text r.data holds with its nul.
	std::string text = "{\"s\":\"" + std::string(DB_RECORD_DATA_LEN - 9, 'q') + "\"}";
	ASSERT_EQ(text.size(), (size_t) DB_RECORD_DATA_LEN - 1);
	ASSERT_EQ(push(record(1, text)), 0);
	EXPECT_EQ(query("SELECT length(data) FROM iec60870_data"), DB_RECORD_DATA_LEN - 1);
	EXPECT_EQ(query("SELECT json_valid(data) FROM iec60870_data"), 1);
}

TEST_F(Db, PushesFromSeveralThreadsAllArrive)
{
	g_cfg.db_bulk_max_size = 50;
	ASSERT_EQ(db_init(path.c_str()), 0);
	// The four threads use disjoint ioa ranges, giving 1200 distinct values, so the DISTINCT count
	// shows no record was lost or written twice; db_close writes what still waits.
	constexpr int THREADS = 4, EACH = 300;
	std::atomic<int> refused{ 0 };
	std::vector<std::thread> threads;
	for (int t = 0; t < THREADS; t++)
		threads.emplace_back([&, t] {
			for (int i = 0; i < EACH; i++)
				refused += push(record(t * EACH + i));
		});
	for (auto &th : threads)
		th.join();
	EXPECT_EQ(refused.load(), 0);
	ASSERT_EQ(db_close(), 0);
	EXPECT_EQ(rows(), THREADS * EACH);
	EXPECT_EQ(query("SELECT count(DISTINCT ioa) FROM iec60870_data"), THREADS * EACH);
}

} // namespace
