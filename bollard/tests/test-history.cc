// Reading the store back: "history" of one point (exact rows, buckets,
// booleans, types without a value, argument errors), "latest", a million
// rows of one IOA over a day, and a file written before the index existed.
// Rows are written with a second connection, as an earlier run would have.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

extern "C" {
#include <libubox/blobmsg_json.h>
#include <libubox/uloop.h>
}

#include "config.h"
#include "db.h"
#include "db_history.h"
#include "test-sqlite-query.h"
#include "testkit.h"
#include "time_scale.h"
#include "ubus_status.h"

using bollard::db_history;
using bollard::db_latest;
using bollard::history_query;

namespace {

// The table as it was before the point index: the same columns but no index. On a file made with
// it, db_init has to add iec60870_data_point itself, which the two index tests below rely on.
const char OLD_SCHEMA[] =
	"CREATE TABLE iec60870_data (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TIMESTAMP, data JSON, "
	"client_id INT, type INT, ca INT, ioa INT, cot INT, iteration INT)";

// One stored measurement. t is bound as the timestamp column, and data is the JSON text stored as
// given. insert fixes cot to 20 and iteration to 0 for every row, which is why the latest answers
// show "cot":20.
struct row {
	int64_t t;
	int client, ca, ioa, type;
	std::string data;
};

// A writer beside the store's own connection.
class Writer {
public:
	// A second connection to the same file. The 5 s busy timeout makes its writes wait instead of
	// failing with SQLITE_BUSY while the store's own connection holds a lock.
	explicit Writer(const std::string &path)
	{
		sqlite3_open(path.c_str(), &db_);
		sqlite3_busy_timeout(db_, 5000);
	}
	~Writer() { sqlite3_close(db_); }

	bool exec(const char *sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

	// Writes all rows in one transaction through one prepared statement, reset after each step so
	// it can be bound again. Returns false at once if BEGIN or the prepare fails; otherwise it
	// commits and returns true only if the commit and every step succeeded.
	bool insert(const std::vector<row> &rows)
	{
		sqlite3_stmt *st = nullptr;
		if (!exec("BEGIN") ||
		    sqlite3_prepare_v2(db_, "INSERT INTO iec60870_data(timestamp, data, client_id, type, ca, ioa, cot, "
					    "iteration) VALUES (?,?,?,?,?,?,20,0)", -1, &st, nullptr) != SQLITE_OK)
			return false;
		bool ok = true;
		for (const row &r : rows) {
			sqlite3_bind_int64(st, 1, r.t);
			// SQLITE_STATIC makes SQLite read the text in place, which works because r.data stays
			// alive in rows until after the step and reset.
			sqlite3_bind_text(st, 2, r.data.c_str(), -1, SQLITE_STATIC);
			sqlite3_bind_int(st, 3, r.client);
			sqlite3_bind_int(st, 4, r.type);
			sqlite3_bind_int(st, 5, r.ca);
			sqlite3_bind_int(st, 6, r.ioa);
			// Once a step fails, ok stays false, but the loop goes on and the commit still runs.
			ok = ok && sqlite3_step(st) == SQLITE_DONE;
			sqlite3_reset(st);
		}
		sqlite3_finalize(st);
		return exec("COMMIT") && ok;
	}

private:
	sqlite3 *db_ = nullptr;
};

// The data JSON of a measured value. %f prints six decimals, so 1.5 is stored as 1.500000, exactly
// as the expected answers show it.
std::string measured(double v, const char *quality = "GOOD")
{
	char s[96];
	snprintf(s, sizeof(s), "{\"quality\":\"%s\",\"value\":%f}", quality, v);
	return s;
}

class History : public ::testing::Test {
protected:
	// Each test gets a fresh temporary directory and store file. g_cfg is reset before settings()
	// fills it, and uloop is initialised last.
	void SetUp() override
	{
		char tmpl[] = "/tmp/bollard-history-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir = tmpl;
		path = dir + "/store.db";
		g_cfg = iec_config{};
		settings();
		uloop_init();
	}

	// Frees the configuration, ends the loop and removes the whole directory with the store in it.
	void TearDown() override
	{
		config_free(&g_cfg);
		uloop_done();
		std::string cmd = "rm -rf '" + dir + "'";
		ASSERT_EQ(system(cmd.c_str()), 0);
	}

	// Duplicates the path into db_path and frees the old copy first, so calling this again, as a
	// test does before a second db_init, leaks nothing. max_pages becomes db_max_page_count; the
	// limit tests pass a small page count here.
	void settings(uint32_t max_pages = 0)
	{
		free(g_cfg.db_path);
		g_cfg.db_path = strdup(path.c_str());
		g_cfg.db_timeout = 5000;
		g_cfg.db_delete_percent = 0.1f;
		g_cfg.db_bulk_max_size = 10;
		g_cfg.db_bulk_max_age = 3600;
		g_cfg.db_bulk_watch_period = 3600;
		g_cfg.db_max_page_count = max_pages;
	}

	// A query for client 3, CA 1, IOA 1301. type -1 leaves the choice of type to the store, since
	// and until default to the whole range, and points defaults to 1000.
	static history_query point(int type = -1, int64_t since = INT64_MIN, int64_t until = INT64_MAX,
				   uint32_t points = 1000)
	{
		return history_query{ 3, 1, 1301, type, since, until, points };
	}

	// The answer as JSON text, or "error STATUS: TEXT".
	static std::string history(const history_query &q)
	{
		blob_buf b = {};
		blob_buf_init(&b, 0);
		bollard::db_answer a = db_history(q, &b);
		std::string out = a.status ? "error " + std::to_string(a.status) + ": " + a.error : json(b);
		blob_buf_free(&b);
		return out;
	}

	// The same shape as history, for the newest rows of one client; -1 asks for every client.
	static std::string latest(int client)
	{
		blob_buf b = {};
		blob_buf_init(&b, 0);
		bollard::db_answer a = db_latest(client, &b);
		std::string out = a.status ? "error " + std::to_string(a.status) + ": " + a.error : json(b);
		blob_buf_free(&b);
		return out;
	}

	// An empty string stands in if formatting returns null; the returned buffer is freed after
	// copying.
	static std::string json(blob_buf &b)
	{
		char *s = blobmsg_format_json(b.head, true);
		std::string out = s ? s : "";
		free(s);
		return out;
	}

	std::string dir, path;
};

// Each stray row differs from the point in exactly one of IOA, client, CA or type, so any filter
// the query drops shows up as an extra point.
TEST_F(History, RowsOfOnePointInTheRangeComeExactly)
{
	ASSERT_EQ(db_init(path.c_str()), 0);
	Writer w(path);
	ASSERT_TRUE(w.insert({
		{ 1000, 3, 1, 1301, 13, measured(1.5) },
		{ 1001, 3, 1, 1301, 13, measured(-2.25, "INVALID") },
		{ 1001, 3, 1, 1302, 13, measured(99) },         // another IOA
		{ 1002, 4, 1, 1301, 13, measured(98) },         // another client
		{ 1002, 3, 2, 1301, 13, measured(97) },         // another CA
		{ 1002, 3, 1, 1301, 36, measured(96) },         // another type
		{ 1003, 3, 1, 1301, 13, measured(4) },
		{ 1005, 3, 1, 1301, 13, measured(5.125, "BLOCKED INVALID") },
	}));

	struct {
		history_query q;
		const char *answer;
	} cases[] = {
		{ point(13), "{\"points\":[[1000,1.500000,\"GOOD\"],[1001,-2.250000,\"INVALID\"],[1003,4.000000,"
			     "\"GOOD\"],[1005,5.125000,\"BLOCKED INVALID\"]],\"count\":4,\"type\":13,\"first\":1000,"
			     "\"last\":1005}" },
		// bounds are inclusive
		{ point(13, 1001, 1003), "{\"points\":[[1001,-2.250000,\"INVALID\"],[1003,4.000000,\"GOOD\"]],"
					 "\"count\":2,\"type\":13,\"first\":1001,\"last\":1003}" },
		// without "type": the newest row's type (36 at 1002 is older than 13 at 1005)
		{ point(-1, 1004, 2000), "{\"points\":[[1005,5.125000,\"BLOCKED INVALID\"]],\"count\":1,\"type\":13,"
					 "\"first\":1005,\"last\":1005}" },
		{ point(36), "{\"points\":[[1002,96.000000,\"GOOD\"]],\"count\":1,\"type\":36,\"first\":1002,"
			     "\"last\":1002}" },
		{ point(13, 1006, 2000), "{\"points\":[],\"count\":0,\"type\":13}" },
		{ history_query{ 3, 1, 777, -1, INT64_MIN, INT64_MAX, 10 }, "{\"points\":[],\"count\":0}" },
		// exactly as many rows as points: still exact
		{ point(13, INT64_MIN, INT64_MAX, 4), "{\"points\":[[1000,1.500000,\"GOOD\"],[1001,-2.250000,"
						     "\"INVALID\"],[1003,4.000000,\"GOOD\"],[1005,5.125000,"
						     "\"BLOCKED INVALID\"]],\"count\":4,\"type\":13,\"first\":1000,"
						     "\"last\":1005}" },
	};
	// The streamed since and until tell which case failed.
	for (const auto &c : cases)
		EXPECT_EQ(history(c.q), c.answer) << "since " << c.q.since << " until " << c.q.until;
}

// With more rows than points, each answer point is [bucket start, last value, quality, min, max].
// Row 102 is INVALID, so any bucket holding it reports INVALID even when its last row is GOOD.
TEST_F(History, MoreRowsThanPointsComeAsMinMaxLastBuckets)
{
	ASSERT_EQ(db_init(path.c_str()), 0);
	Writer w(path);
	// Values chosen so the min, max and last of each bucket differ.
	const double values[] = { 5, 1, 7, 3, 9, 2, 8, 4, 6, 0 };
	std::vector<row> rows;
	for (int i = 0; i < 10; i++)
		rows.push_back({ 100 + i, 3, 1, 1301, 13, measured(values[i], i == 2 ? "INVALID" : "GOOD") });
	ASSERT_TRUE(w.insert(rows));

	// 100..109 in 3 points: buckets of 9 / 3 + 1 = 4 s from 100
	EXPECT_EQ(history(point(13, INT64_MIN, INT64_MAX, 3)),
		  "{\"points\":[[100,3.000000,\"INVALID\",1.000000,7.000000],"
		  "[104,4.000000,\"GOOD\",2.000000,9.000000],"
		  "[108,0.000000,\"GOOD\",0.000000,6.000000]],"
		  "\"count\":10,\"type\":13,\"first\":100,\"last\":109,\"aggregate\":\"min/max/last\",\"bucket\":4}");
	// 102..109 in 2: buckets of 7 / 2 + 1 = 4 s from 102; an empty bucket is left out
	ASSERT_TRUE(w.exec("DELETE FROM iec60870_data WHERE timestamp BETWEEN 106 AND 108"));
	// After the delete, rows 102..105 hold 7, 3, 9, 2: last 2, min 2, max 9, INVALID. The bucket
	// from 106 holds only 109 with value 0, and the bucket bound stays 4 s.
	EXPECT_EQ(history(point(13, 102, 200, 2)),
		  "{\"points\":[[102,2.000000,\"INVALID\",2.000000,9.000000],"
		  "[106,0.000000,\"GOOD\",0.000000,0.000000]],"
		  "\"count\":5,\"type\":13,\"first\":102,\"last\":109,\"aggregate\":\"min/max/last\",\"bucket\":4}");
}

// Booleans chart as 1 and 0. A row without quality gives null, and type 15 takes its quality from
// "BCR". Types 20 and 17 are refused. An explicit type 38 or 100 is refused although no such rows
// exist, so the refusal depends on the type alone.
TEST_F(History, ValuesOfEveryKindAndTypesWithoutOne)
{
	ASSERT_EQ(db_init(path.c_str()), 0);
	Writer w(path);
	ASSERT_TRUE(w.insert({
		{ 10, 3, 1, 100, 1, "{\"quality\":\"GOOD\",\"value\":true}" },
		{ 11, 3, 1, 100, 1, "{\"quality\":\"GOOD\",\"value\":false}" },
		{ 10, 3, 1, 1100, 11, "{\"value\":-400}" },     // scaled, no quality
		{ 10, 3, 1, 1500, 15, "{\"sequence_number\":1,\"BCR\":\"CARRY INVALID\",\"value\":77}" },
		{ 10, 3, 1, 3000, 30, "{\"timestamp\":1700000000123,\"quality\":\"GOOD\",\"value\":true}" },
		{ 10, 3, 1, 2000, 20, "{\"quality\":\"GOOD\",\"SCD\":{\"ST\":[true],\"CD\":[false]}}" },
		{ 10, 3, 1, 1700, 17, "{\"CP24Time2a\":{\"milliseconds\":1,\"seconds\":2,\"minutes\":3},"
				      "\"elapsed_time_ms\":5,\"event_state\":\"ON\",\"quality\":\"GOOD\"}" },
	}));
	struct {
		int ioa, type;
		const char *answer;
	} cases[] = {
		{ 100, -1, "{\"points\":[[10,1.000000,\"GOOD\"],[11,0.000000,\"GOOD\"]],\"count\":2,\"type\":1,"
			   "\"first\":10,\"last\":11}" },
		{ 1100, -1, "{\"points\":[[10,-400.000000,null]],\"count\":1,\"type\":11,\"first\":10,\"last\":10}" },
		{ 1500, -1, "{\"points\":[[10,77.000000,\"CARRY INVALID\"]],\"count\":1,\"type\":15,\"first\":10,"
			    "\"last\":10}" },
		{ 3000, 30, "{\"points\":[[10,1.000000,\"GOOD\"]],\"count\":1,\"type\":30,\"first\":10,\"last\":10}" },
		{ 2000, -1, "error 2: Type 20 has no scalar value to chart" },
		{ 1700, -1, "error 2: Type 17 has no scalar value to chart" },
		{ 1700, 38, "error 2: Type 38 has no scalar value to chart" },
		{ 100, 100, "error 2: Type 100 has no scalar value to chart" },
	};
	for (const auto &c : cases) {
		// Each case runs over the whole time range with up to 100 points.
		history_query q{ 3, 1, c.ioa, c.type, INT64_MIN, INT64_MAX, 100 };
		EXPECT_EQ(history(q), c.answer) << "IOA " << c.ioa;
	}
}

// latest gives one row per client, CA, IOA and type: the newest by timestamp, not the last
// inserted. For example, 13 at 12 wins over 13 at 10. Rows come ordered by client, then IOA, then
// type, and data is nested as an object.
TEST_F(History, LatestIsTheNewestRowOfEveryPointAndType)
{
	ASSERT_EQ(db_init(path.c_str()), 0);
	Writer w(path);
	ASSERT_TRUE(w.insert({
		{ 10, 3, 1, 1301, 13, measured(1) },
		{ 12, 3, 1, 1301, 13, measured(2) },
		{ 11, 3, 1, 1301, 36, measured(3) },
		{ 9, 3, 1, 100, 1, "{\"quality\":\"GOOD\",\"value\":true}" },
		{ 20, 4, 2, 1301, 13, measured(4) },
		{ 21, 4, 2, 1301, 13, measured(5) },
	}));
	// IOA 100 comes before 1301, and type 13 before 36 within the same IOA.
	const std::string r3 =
		"{\"client_id\":3,\"ca\":1,\"ioa\":100,\"type\":1,\"cot\":20,\"timestamp\":9,\"data\":{\"quality\":"
		"\"GOOD\",\"value\":true}},"
		"{\"client_id\":3,\"ca\":1,\"ioa\":1301,\"type\":13,\"cot\":20,\"timestamp\":12,\"data\":{\"quality\":"
		"\"GOOD\",\"value\":2.000000}},"
		"{\"client_id\":3,\"ca\":1,\"ioa\":1301,\"type\":36,\"cot\":20,\"timestamp\":11,\"data\":{\"quality\":"
		"\"GOOD\",\"value\":3.000000}}";
	const std::string r4 = "{\"client_id\":4,\"ca\":2,\"ioa\":1301,\"type\":13,\"cot\":20,\"timestamp\":21,"
			       "\"data\":{\"quality\":\"GOOD\",\"value\":5.000000}}";
	EXPECT_EQ(latest(-1), "{\"rows\":[" + r3 + "," + r4 + "]}");
	EXPECT_EQ(latest(3), "{\"rows\":[" + r3 + "]}");
	EXPECT_EQ(latest(4), "{\"rows\":[" + r4 + "]}");
	EXPECT_EQ(latest(5), "{\"rows\":[]}");
}

// No db_init has run here. Argument errors still answer with status 2, not 5, so arguments are
// checked before the store is.
TEST_F(History, ClosedStoreAnswersWithAnError)
{
	EXPECT_EQ(history(point()), "error 5: The measurement database is not open");
	EXPECT_EQ(latest(-1), "error 5: The measurement database is not open");
	EXPECT_EQ(history(point(-1, 10, 9)), "error 2: \"since\" is after \"until\"");
	EXPECT_EQ(history(point(-1, 0, 9, 0)), "error 2: \"points\" must be 1 to 2000");
	EXPECT_EQ(history(point(-1, 0, 9, 2001)), "error 2: \"points\" must be 1 to 2000");
}

// About 11.6 rows per second over 86400 s, plus one row on a neighbouring IOA that must not be
// counted.
TEST_F(History, MillionRowsOfOneIoaOverADayIn2000Points)
{
	constexpr int64_t T0 = 1700000000;
	constexpr int N = 1000000;
	ASSERT_EQ(db_init(path.c_str()), 0);
	{
		Writer w(path);
		std::vector<row> rows;
		rows.reserve(N + 2);
		for (int i = 0; i < N; i++)
			rows.push_back({ T0 + int64_t(i) * 86400 / N, 3, 1, 1301, 13, measured(i % 1000) });
		rows.push_back({ T0 + 5, 3, 1, 1302, 13, measured(-1) });      // a neighbour, not counted
		ASSERT_TRUE(w.insert(rows));
	}

	blob_buf b = {};
	blob_buf_init(&b, 0);
	// type -1 here, so the store picks type 13 from the newest row.
	ASSERT_EQ(db_history(point(-1, T0, T0 + 86400, 2000), &b).status, 0);
	// first T0, last T0 + 86399: buckets of 86399 / 2000 + 1 = 44 s, 1964 of them
	std::vector<std::vector<double>> got;
	int64_t count = -1, bucket = -1;
	blob_attr *a;
	size_t rem;
	// count and bucket are top-level fields. Each point is a list: the timestamp is INT64, the
	// values are DOUBLE, and the quality string becomes 1 for GOOD and -1 otherwise.
	blobmsg_for_each_attr(a, b.head, rem) {
		std::string name = blobmsg_name(a);
		if (name == "count")
			count = (int64_t) blobmsg_get_u64(a);
		else if (name == "bucket")
			bucket = (int64_t) blobmsg_get_u64(a);
		else if (name == "points") {
			blob_attr *p;
			size_t prem;
			blobmsg_for_each_attr(p, a, prem) {
				std::vector<double> v;
				blob_attr *e;
				size_t erem;
				blobmsg_for_each_attr(e, p, erem) {
					if (blobmsg_type(e) == BLOBMSG_TYPE_INT64)
						v.push_back((double) (int64_t) blobmsg_get_u64(e));
					else if (blobmsg_type(e) == BLOBMSG_TYPE_DOUBLE)
						v.push_back(blobmsg_get_double(e));
					else
						v.push_back(strcmp(blobmsg_get_string(e), "GOOD") == 0 ? 1 : -1);
				}
				got.push_back(v);
			}
		}
	}
	blob_buf_free(&b);
	EXPECT_EQ(count, N);
	EXPECT_EQ(bucket, 44);
	// Offsets run 0..86399, and 86399 / 44 = 1963, so 1964 buckets, all non-empty at this density.
	ASSERT_EQ(got.size(), 1964u);
	// By hand: bucket 0 holds i = 0..509 (i * 86400 / N <= 43), values 0..509.
	EXPECT_EQ(got[0], (std::vector<double>{ double(T0), 509, 1, 0, 509 }));
	// The last bucket starts at T0 + 1963 * 44 = T0 + 86372: i = 999676..999999, values 676..999.
	EXPECT_EQ(got[1963], (std::vector<double>{ double(T0 + 86372), 999, 1, 676, 999 }));

	// Every bucket against the rows themselves.
	std::vector<std::vector<double>> want(1964);
	// Rebuilds every bucket with the same floor formula. The first row of bucket k sets its start
	// to T0 + k * 44, and each later row overwrites last and widens min and max. Every row is
	// GOOD, so quality stays 1.
	for (int i = 0; i < N; i++) {
		size_t k = (size_t) ((int64_t(i) * 86400 / N) / 44);
		double v = i % 1000;
		if (want[k].empty())
			want[k] = { double(T0 + int64_t(k) * 44), v, 1, v, v };
		want[k][1] = v;
		want[k][3] = std::min(want[k][3], v);
		want[k][4] = std::max(want[k][4], v);
	}
	EXPECT_EQ(got, want);

	// T0 + 100 begins at i = 1158 (100 * N / 86400 = 1157.4)
	EXPECT_EQ(history(history_query{ 3, 1, 1301, 13, T0 + 100, T0 + 101, 100 }).find(
			  "{\"points\":[[1700000100,158.000000,\"GOOD\"],[1700000100,159.000000,\"GOOD\"]"), 0u);
	// Client 3's first row is IOA 1301 at offset 86399, the last of the million; the neighbour on
	// 1302 follows it.
	EXPECT_EQ(latest(3).find("{\"rows\":[{\"client_id\":3,\"ca\":1,\"ioa\":1301,\"type\":13,\"cot\":20,"
				 "\"timestamp\":1700086399,\"data\":{\"quality\":\"GOOD\",\"value\":999.000000}}"), 0u);
}

TEST_F(History, FileFromBeforeTheIndexGetsItAndKeepsItsRows)
{
	{
		Writer w(path);
		// 3000 rows at timestamps 5000..7999, written before any index exists.
		ASSERT_TRUE(w.exec(OLD_SCHEMA));
		std::vector<row> rows;
		for (int i = 0; i < 3000; i++)
			rows.push_back({ 5000 + i, 3, 1, 1301, 13, measured(i) });
		ASSERT_TRUE(w.insert(rows));
	}
	ASSERT_EQ(chmod(path.c_str(), 0770), 0);
	// Confirms that the file starts without an index, so the index found afterwards was made by
	// db_init.
	ASSERT_EQ(bollard_test::query(path, "SELECT count(*) FROM sqlite_master WHERE type = 'index'"), 0);
	ASSERT_EQ(db_init(path.c_str()), 0);
	// The index must have this name and cover client_id, ca, ioa and timestamp in that order.
	EXPECT_EQ(bollard_test::query(path, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND "
					    "name = 'iec60870_data_point' AND sql LIKE '%(client_id, ca, ioa, timestamp)'"),
		  1);
	EXPECT_EQ(bollard_test::query(path, "SELECT count(*) FROM iec60870_data"), 3000);
	// Rows 2998 and 2999 sit at timestamps 7998 and 7999; the range runs past the last row.
	EXPECT_EQ(history(point(13, 7998, 9000)), "{\"points\":[[7998,2998.000000,\"GOOD\"],[7999,2999.000000,"
						  "\"GOOD\"]],\"count\":2,\"type\":13,\"first\":7998,\"last\":7999}");
	ASSERT_EQ(db_close(), 0);

	// A second start finds the index and makes no second one.
	settings();
	ASSERT_EQ(db_init(path.c_str()), 0);
	// db_init runs on the same file after db_close, and the index count stays at one.
	EXPECT_EQ(bollard_test::query(path, "SELECT count(*) FROM sqlite_master WHERE type = 'index'"), 1);
}

// The page limit is set to the file's own size, so building the index needs pages that only
// deleting rows can free.
TEST_F(History, IndexOfAFullFileIsMadeRoomForWithinThePageLimit)
{
	long long pages;
	{
		Writer w(path);
		ASSERT_TRUE(w.exec(OLD_SCHEMA));
		std::vector<row> rows;
		for (int i = 0; i < 20000; i++)
			rows.push_back({ 5000 + i, 3, 1, 1301, 13, measured(i) });
		ASSERT_TRUE(w.insert(rows));
		// Read through another connection after the commit, while the writer is still open.
		pages = bollard_test::query(path, "PRAGMA page_count");
	}
	ASSERT_EQ(chmod(path.c_str(), 0770), 0);
	settings(static_cast<uint32_t>(pages));
	ASSERT_EQ(db_init(path.c_str()), 0) << "the index needs pages that only deleting rows frees";
	EXPECT_EQ(bollard_test::query(path, "SELECT count(*) FROM sqlite_master WHERE type = 'index'"), 1);
	EXPECT_LE(bollard_test::query(path, "PRAGMA page_count"), pages) << "the index's pages count in the limit";
	long long kept = bollard_test::query(path, "SELECT count(*) FROM iec60870_data");
	// Some rows go to make room, but more than half remain.
	EXPECT_LT(kept, 20000);
	EXPECT_GT(kept, 10000);
	// ioa is 1301 in every row, so the maximum of ioa + timestamp is 1301 + 24999 = 26300 only if
	// the newest row is still there.
	EXPECT_EQ(bollard_test::query(path, "SELECT max(ioa + timestamp) FROM iec60870_data"), 1301 + 5000 + 19999)
		<< "the newest rows are kept";
}

TEST_F(History, LimitWithoutRoomForTheIndexKeepsTheStoreWorking)
{
	// Three pages are too few for the table and an index. db_init still succeeds, and history on
	// an empty store answers with no points and no type.
	settings(3); // the table alone fills it
	ASSERT_EQ(db_init(path.c_str()), 0);
	EXPECT_EQ(bollard_test::query(path, "SELECT count(*) FROM sqlite_master WHERE type = 'index'"), 0);
	EXPECT_EQ(history(point()), "{\"points\":[],\"count\":0}");
}

// The two methods on the application's object, on a private bus.
std::string quoted(const std::string &text)
{
	std::string out;
	for (char ch : text)
		out += ch == '"' ? std::string("\\\"") : std::string(1, ch);
	return out;
}

class HistoryBus : public History {
protected:
	// uloop_handle_sigchld is read by uloop_init, so it is cleared before History::SetUp calls it.
	// ubus_init then needs the loop that SetUp made.
	void SetUp() override
	{
		// `ubus` runs as a child of another thread: its exit is that
		// thread's to reap, not the loop's (set before uloop_init)
		uloop_handle_sigchld = false;
		History::SetUp();
		ASSERT_EQ(ubus_init(), 0);
	}
	// Cleans up ubus before the base tears the loop down, and restores the SIGCHLD default for
	// later tests.
	void TearDown() override
	{
		ubus_cleanup();
		uloop_handle_sigchld = true;
		History::TearDown();
	}

	// The ubus tool runs on another thread, because the application's methods are answered only
	// while this thread runs uloop. The loop runs in 20 ms slices until done is set, then the
	// thread is joined before r is read. The tool's -t is fb_scaled(10000) in seconds.
	testkit::Run call(const std::string &method, const std::string &args)
	{
		std::atomic<bool> done{ false };
		testkit::Run r{};
		std::thread t([&] {
			r = bus.ubus({ "-S", "-t", std::to_string(fb_scaled(10000) / 1000), "call", "iec60870_client.app",
				       method, args });
			done = true;
		});
		while (!done)
			uloop_run_timeout(20);
		t.join();
		return r;
	}

	testkit::Bus bus;
};

TEST_F(HistoryBus, MethodsAnswerAndRefuseBadArguments)
{
	ASSERT_EQ(db_init(path.c_str()), 0);
	Writer w(path);
	// A type 20 row at IOA 2000 gives the refused case with no scalar value.
	ASSERT_TRUE(w.insert({ { 1000, 3, 1, 1301, 13, measured(1.5) }, { 1001, 3, 1, 2000, 20, "{\"quality\":\"GOOD\"}" } }));

	// With no "type", the newest row's type is used, and the large until still fits in int64.
	auto r = call("history", "{\"client_id\":3,\"ca\":1,\"ioa\":1301,\"since\":999,\"until\":2000000000000}");
	EXPECT_EQ(r.status, 0) << r.err;
	// The trailing newline comes from the ubus tool's output.
	EXPECT_EQ(r.out, "{\"points\":[[1000,1.500000,\"GOOD\"]],\"count\":1,\"type\":13,\"first\":1000,\"last\":1000}\n");
	r = call("latest", "{\"client_id\":3}");
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out.find("{\"rows\":[{\"client_id\":3,\"ca\":1,\"ioa\":1301,\"type\":13,"), 0u) << r.out;

	struct {
		const char *method, *args, *error;
	} refused[] = {
		{ "history", "{\"ca\":1,\"ioa\":1301}", "\"client_id\" is required" },
		{ "history", "{\"client_id\":3,\"ioa\":1301}", "\"ca\" is required" },
		{ "history", "{\"client_id\":3,\"ca\":1}", "\"ioa\" is required" },
		{ "history", "{\"client_id\":\"3\",\"ca\":1,\"ioa\":1}", "\"client_id\" must be an integer" },
		{ "history", "{\"client_id\":70000,\"ca\":1,\"ioa\":1}", "\"client_id\" must be 0 to 65535" },
		{ "history", "{\"client_id\":3,\"ca\":-1,\"ioa\":1}", "\"ca\" must be 0 to 65535" },
		{ "history", "{\"client_id\":3,\"ca\":1,\"ioa\":16777216}", "\"ioa\" must be 0 to 16777215" },
		{ "history", "{\"client_id\":3,\"ca\":1,\"ioa\":1,\"type\":0}", "\"type\" must be 1 to 127" },
		{ "history", "{\"client_id\":3,\"ca\":1,\"ioa\":1,\"points\":2001}", "\"points\" must be 1 to 2000" },
		{ "history", "{\"client_id\":3,\"ca\":1,\"ioa\":1,\"since\":1.5}", "\"since\" must be an integer" },
		{ "history", "{\"client_id\":3,\"ca\":1,\"ioa\":1,\"since\":10,\"until\":9}",
		  "\"since\" is after \"until\"" },
		{ "history", "{\"client_id\":3,\"ca\":1,\"ioa\":2000}", "Type 20 has no scalar value to chart" },
		{ "latest", "{\"client_id\":true}", "\"client_id\" must be an integer" },
	};
	// Every refusal answers with status 2 and an object holding only the error text.
	for (const auto &c : refused) {
		r = call(c.method, c.args);
		EXPECT_EQ(r.status, 2) << c.args;
		EXPECT_EQ(r.out, std::string("{\"error\":\"") + quoted(c.error) + "\"}\n") << c.args;
	}
}

} // namespace
