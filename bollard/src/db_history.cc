// History and newest values of the measurement store.
#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include <sqlite3.h>

extern "C" {
#include <libubox/blobmsg.h>
#include <libubox/blobmsg_json.h>
#include <libubus.h>
}

#include "config.h"
#include "db_history.h"
#include "db_value.h"
#include "logger.h"

namespace bollard {
namespace {

// Used when the query names no type: it returns the type of the point's newest row, with ties on
// timestamp going to the higher id.
const char NEWEST_TYPE_SQL[] =
	"SELECT type FROM iec60870_data WHERE client_id = ?1 AND ca = ?2 AND ioa = ?3 "
	"ORDER BY timestamp DESC, id DESC LIMIT 1";

// The bounds of the range: the first and the last row of the point's type.
const char FIRST_SQL[] =
	"SELECT timestamp FROM iec60870_data WHERE client_id = ?1 AND ca = ?2 AND ioa = ?3 "
	"AND timestamp BETWEEN ?4 AND ?5 AND type = ?6 ORDER BY timestamp, id LIMIT 1";
const char LAST_SQL[] =
	"SELECT timestamp FROM iec60870_data WHERE client_id = ?1 AND ca = ?2 AND ioa = ?3 "
	"AND timestamp BETWEEN ?4 AND ?5 AND type = ?6 ORDER BY timestamp DESC, id DESC LIMIT 1";

// Ordering by id within a second keeps insertion order, so a bucket's last value comes from the
// latest row written.
const char RANGE_SQL[] =
	"SELECT timestamp, data FROM iec60870_data WHERE client_id = ?1 AND ca = ?2 AND ioa = ?3 "
	"AND timestamp BETWEEN ?4 AND ?5 AND type = ?6 ORDER BY timestamp, id";

// The newest row of each (client, CA, IOA, type) is the last one of the
// table in id order: one pass over the table in that order is several times
// cheaper than grouping (the index has no type, so grouping sorts). ?1 < 0:
// every client.
const char POINTS_SQL[] =
	"SELECT id, client_id, ca, ioa, type FROM iec60870_data WHERE ?1 < 0 OR client_id = ?1 ORDER BY id";
// Fetches one full row by the id that POINTS_SQL found to be newest.
const char ROW_SQL[] = "SELECT client_id, ca, ioa, type, cot, timestamp, data FROM iec60870_data WHERE id = ?1";

// Finalizes the statement on every return path. Finalizing a null statement does nothing, so a
// guard that was never prepared is fine.
struct stmt_guard {
	sqlite3_stmt *s = nullptr;
	~stmt_guard() { sqlite3_finalize(s); }
};

// Holds db_lock, the same lock that guards the writer, for one scope. It unlocks only when the
// lock was taken, and callers must check ok().
class db_locked {
public:
	db_locked() : ok_(pthread_mutex_lock(&g_cfg.db_lock) == 0) {}
	~db_locked()
	{
		if (ok_)
			pthread_mutex_unlock(&g_cfg.db_lock);
	}
	bool ok() const { return ok_; }

private:
	bool ok_;
};

db_answer fail(int status, const std::string &text)
{
	return { status, text };
}

// Reads the connection's error text, so it must be called before another call on that connection
// replaces the text.
db_answer sql_failure(sqlite3 *db)
{
	_log(3, "History query failed: %s\n", sqlite3_errmsg(db));
	return fail(UBUS_STATUS_UNKNOWN_ERROR, std::string("Database query failed: ") + sqlite3_errmsg(db));
}

bool prepare(sqlite3 *db, const char *sql, stmt_guard &st)
{
	return sqlite3_prepare_v2(db, sql, -1, &st.s, nullptr) == SQLITE_OK;
}

// Binds the parameters shared by FIRST_SQL, LAST_SQL and RANGE_SQL in their ?1 to ?6 order.
void bind_point(sqlite3_stmt *s, const history_query &q, int type)
{
	sqlite3_bind_int(s, 1, q.client_id);
	sqlite3_bind_int(s, 2, q.ca);
	sqlite3_bind_int(s, 3, q.ioa);
	sqlite3_bind_int64(s, 4, q.since);
	sqlite3_bind_int64(s, 5, q.until);
	sqlite3_bind_int(s, 6, type);
}

// 1 a row (its first column in *out), 0 none, -1 error.
int one_int64(sqlite3_stmt *s, int64_t *out)
{
	int rc = sqlite3_step(s);
	if (rc == SQLITE_ROW) {
		*out = sqlite3_column_int64(s, 0);
		return 1;
	}
	return rc == SQLITE_DONE ? 0 : -1;
}

// A row without quality text counts as good.
bool good_quality(const std::string &q)
{
	return q.empty() || q == "GOOD" || q == "VALID";
}

// Aggregates the rows that fall in one bucket: min and max over them, and last holding the value
// of the newest.
struct bucket {
	uint64_t rows = 0;
	double last = 0, min = 0, max = 0;
	std::string quality;    // first bad one, else the last row's
	bool bad = false;
	bool has_quality = false;
};

struct exact_point {
	int64_t t;
	double value;
	std::string quality;
	bool has_quality;
};

// An absent quality is written as an empty unspec field, so every point array keeps the same
// positions.
void add_quality(struct blob_buf *b, bool has, const std::string &q)
{
	if (has)
		blobmsg_add_string(b, nullptr, q.c_str());
	else
		blobmsg_add_field(b, BLOBMSG_TYPE_UNSPEC, nullptr, nullptr, 0);
}

} // namespace

// Only these type ids count as having a value to chart; db_history refuses the rest.
bool db_type_has_value(int type)
{
	return (type >= 1 && type <= 16) || type == 21 || (type >= 30 && type <= 37);
}

void db_add_row(struct blob_buf *b, uint16_t client_id, int ca, int ioa, int type, int cot, int64_t timestamp,
		const char *data)
{
	void *row = blobmsg_open_table(b, nullptr);
	blobmsg_add_u32(b, "client_id", client_id);
	blobmsg_add_u32(b, "ca", static_cast<uint32_t>(ca));
	blobmsg_add_u32(b, "ioa", static_cast<uint32_t>(ioa));
	blobmsg_add_u32(b, "type", static_cast<uint32_t>(type));
	blobmsg_add_u32(b, "cot", static_cast<uint32_t>(cot));
	blobmsg_add_u64(b, "timestamp", static_cast<uint64_t>(timestamp));
	void *d = blobmsg_open_table(b, "data");
	// a row that is no JSON object is passed on without its fields
	if (data && !blobmsg_add_json_from_string(b, data))
		_log(3, "Stored row of IOA %d is not a JSON object\n", ioa);
	blobmsg_close_table(b, d);
	blobmsg_close_table(b, row);
}

// Arguments are checked before the lock is taken. The point's type is fixed first, then the first
// and last timestamps of that type within the range. One pass over the rows then either keeps them
// all or folds them into buckets.
db_answer db_history(const history_query &q, struct blob_buf *b)
{
	if (q.points < 1 || q.points > DB_HISTORY_MAX_POINTS)
		return fail(UBUS_STATUS_INVALID_ARGUMENT,
			    "\"points\" must be 1 to " + std::to_string(DB_HISTORY_MAX_POINTS));
	if (q.since > q.until)
		return fail(UBUS_STATUS_INVALID_ARGUMENT, "\"since\" is after \"until\"");
	if (q.type >= 0 && !db_type_has_value(q.type))
		return fail(UBUS_STATUS_INVALID_ARGUMENT,
			    "Type " + std::to_string(q.type) + " has no scalar value to chart");

	db_locked lock;
	if (!lock.ok())
		return fail(UBUS_STATUS_UNKNOWN_ERROR, "Failed to lock the database");
	sqlite3 *db = g_cfg.db;
	if (!db)
		return fail(UBUS_STATUS_NO_DATA, "The measurement database is not open");

	int type = q.type;
	if (type < 0) {
		stmt_guard st;
		if (!prepare(db, NEWEST_TYPE_SQL, st))
			return sql_failure(db);
		sqlite3_bind_int(st.s, 1, q.client_id);
		sqlite3_bind_int(st.s, 2, q.ca);
		sqlite3_bind_int(st.s, 3, q.ioa);
		int64_t t = -1;
		int found = one_int64(st.s, &t);
		if (found < 0)
			return sql_failure(db);
		// A point with no rows at all gets an empty list and no type.
		if (found == 0) {
			void *pts = blobmsg_open_array(b, "points");
			blobmsg_close_array(b, pts);
			blobmsg_add_u32(b, "count", 0);
			return { 0, {} };
		}
		type = static_cast<int>(t);
		if (!db_type_has_value(type))
			return fail(UBUS_STATUS_INVALID_ARGUMENT,
				    "Type " + std::to_string(type) + " has no scalar value to chart");
	}

	int64_t first = 0, last = 0;
	{
		stmt_guard f, l;
		if (!prepare(db, FIRST_SQL, f) || !prepare(db, LAST_SQL, l))
			return sql_failure(db);
		bind_point(f.s, q, type);
		bind_point(l.s, q, type);
		int rf = one_int64(f.s, &first), rl = one_int64(l.s, &last);
		if (rf < 0 || rl < 0)
			return sql_failure(db);
		// When the range holds no row of this type, the answer is an empty list that still carries
		// the type.
		if (rf == 0 || rl == 0) {
			void *pts = blobmsg_open_array(b, "points");
			blobmsg_close_array(b, pts);
			blobmsg_add_u32(b, "count", 0);
			blobmsg_add_u32(b, "type", static_cast<uint32_t>(type));
			return { 0, {} };
		}
	}

	// Buckets of equal whole seconds from the first row; at most q.points.
	int64_t width = (last - first) / q.points + 1;
	std::vector<bucket> buckets(static_cast<size_t>((last - first) / width + 1));
	std::vector<exact_point> exact;
	// The first q.points rows are kept as they are, in case the total turns out to fit without
	// aggregation.
	exact.reserve(q.points);
	uint64_t count = 0;

	stmt_guard st;
	if (!prepare(db, RANGE_SQL, st))
		return sql_failure(db);
	bind_point(st.s, q, type);
	int rc;
	stored_value v;
	while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
		int64_t t = sqlite3_column_int64(st.s, 0);
		const char *data = reinterpret_cast<const char *>(sqlite3_column_text(st.s, 1));
		// Rows whose data does not parse as a stored value are skipped and not counted.
		if (!data || !parse_stored_value(data, static_cast<size_t>(sqlite3_column_bytes(st.s, 1)), &v))
			continue;
		if (t < first || t > last)
			continue; // rows written between the bounds' queries and this one
		count++;
		if (count <= q.points)
			exact.push_back({ t, v.value, std::string(v.quality, v.quality_len), v.has_quality });
		bucket &k = buckets[static_cast<size_t>((t - first) / width)];
		if (k.rows == 0 || v.value < k.min)
			k.min = v.value;
		if (k.rows == 0 || v.value > k.max)
			k.max = v.value;
		k.last = v.value;
		k.rows++;
		// Once a bucket has seen a bad quality it keeps that text; until then it follows the
		// latest row's quality.
		if (v.has_quality && !k.bad) {
			k.has_quality = true;
			// most rows repeat the text before them: no copy then
			if (k.quality.size() != v.quality_len || memcmp(k.quality.data(), v.quality, v.quality_len))
				k.quality.assign(v.quality, v.quality_len);
			k.bad = !good_quality(k.quality);
		}
	}
	if (rc != SQLITE_DONE)
		return sql_failure(db);

	void *pts = blobmsg_open_array(b, "points");
	// Exact points are written as [time, value, quality]; buckets as [bucket start, last, quality,
	// min, max].
	if (count <= q.points) {
		for (const exact_point &p : exact) {
			void *a = blobmsg_open_array(b, nullptr);
			blobmsg_add_u64(b, nullptr, static_cast<uint64_t>(p.t));
			blobmsg_add_double(b, nullptr, p.value);
			add_quality(b, p.has_quality, p.quality);
			blobmsg_close_array(b, a);
		}
	} else {
		for (size_t i = 0; i < buckets.size(); i++) {
			const bucket &k = buckets[i];
			if (!k.rows)
				continue;
			void *a = blobmsg_open_array(b, nullptr);
			blobmsg_add_u64(b, nullptr, static_cast<uint64_t>(first + static_cast<int64_t>(i) * width));
			blobmsg_add_double(b, nullptr, k.last);
			add_quality(b, k.has_quality, k.quality);
			blobmsg_add_double(b, nullptr, k.min);
			blobmsg_add_double(b, nullptr, k.max);
			blobmsg_close_array(b, a);
		}
	}
	blobmsg_close_array(b, pts);
	blobmsg_add_u64(b, "count", count);
	blobmsg_add_u32(b, "type", static_cast<uint32_t>(type));
	// first and last appear only when some row parsed, since count can be 0 even though the bounds
	// were found.
	if (count) {
		blobmsg_add_u64(b, "first", static_cast<uint64_t>(first));
		blobmsg_add_u64(b, "last", static_cast<uint64_t>(last));
	}
	if (count > q.points) {
		blobmsg_add_string(b, "aggregate", "min/max/last");
		blobmsg_add_u64(b, "bucket", static_cast<uint64_t>(width));
	}
	return { 0, {} };
}

// One pass in id order overwrites each key's entry, so the highest id of every (client, CA, IOA,
// type) remains. The rows are then fetched one by one in the map's key order. A negative client_id
// covers every client.
db_answer db_latest(int client_id, struct blob_buf *b)
{
	db_locked lock;
	if (!lock.ok())
		return fail(UBUS_STATUS_UNKNOWN_ERROR, "Failed to lock the database");
	sqlite3 *db = g_cfg.db;
	if (!db)
		return fail(UBUS_STATUS_NO_DATA, "The measurement database is not open");
	stmt_guard points, one;
	if (!prepare(db, POINTS_SQL, points) || !prepare(db, ROW_SQL, one))
		return sql_failure(db);
	sqlite3_bind_int(points.s, 1, client_id);
	std::map<std::array<int, 4>, int64_t> newest;  // (client, CA, IOA, type) -> id
	int rc;
	while ((rc = sqlite3_step(points.s)) == SQLITE_ROW)
		newest[{ sqlite3_column_int(points.s, 1), sqlite3_column_int(points.s, 2), sqlite3_column_int(points.s, 3),
			 sqlite3_column_int(points.s, 4) }] = sqlite3_column_int64(points.s, 0);
	if (rc != SQLITE_DONE)
		return sql_failure(db);

	void *rows = blobmsg_open_array(b, "rows");
	for (const auto &p : newest) {
		sqlite3_bind_int64(one.s, 1, p.second);
		// An id that yields no row ends the answer with an error.
		if ((rc = sqlite3_step(one.s)) != SQLITE_ROW)
			return sql_failure(db);
		db_add_row(b, static_cast<uint16_t>(sqlite3_column_int(one.s, 0)), sqlite3_column_int(one.s, 1),
			   sqlite3_column_int(one.s, 2), sqlite3_column_int(one.s, 3), sqlite3_column_int(one.s, 4),
			   sqlite3_column_int64(one.s, 5), reinterpret_cast<const char *>(sqlite3_column_text(one.s, 6)));
		// Reset so the statement can be bound to the next id.
		sqlite3_reset(one.s);
	}
	blobmsg_close_array(b, rows);
	return { 0, {} };
}

} // namespace bollard
