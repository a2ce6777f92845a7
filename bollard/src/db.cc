// Measurement store: bulks of records written in one transaction each.
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include <sqlite3.h>

#include "logger.h"

#include "db.h"

namespace bollard {
namespace {

// Schema of the store. The timestamp column receives integer seconds from now_s, data receives the
// record's JSON text, and the other columns receive its integer fields.
const char CREATE_SQL[] =
	"CREATE TABLE IF NOT EXISTS iec60870_data (          id INTEGER PRIMARY KEY AUTOINCREMENT,        timestamp TIMESTAMP,                         data JSON,                                   client_id INT,                               type INT,                                    ca INT,                                      ioa INT,                                     cot INT,                                     iteration INT                         );                                           ";

// Its eight placeholders are bound by bind_record in this column order, the timestamp first and
// the iteration last.
const char INSERT_SQL[] =
	"INSERT INTO iec60870_data(                               timestamp,               data,                    client_id,               type,                    ca,                      ioa,                     cot,                     iteration         )                        VALUES (?,?,?,?,?,?,?,?)   ";

// Reads of one point over time (history, newest values) seek by this.
const char INDEX_SQL[] =
	"CREATE INDEX IF NOT EXISTS iec60870_data_point ON iec60870_data(client_id, ca, ioa, timestamp)";

// Mode of a file the store creates, set with fchmod so that the host's
// umask is neither consulted nor changed.
constexpr mode_t DB_FILE_MODE = 0770;

int64_t wall_clock()
{
	return static_cast<int64_t>(time(nullptr));
}

// Source of every timestamp the store writes and of the watch timer's age. db_set_clock swaps it,
// and null restores wall_clock.
db_clock_fn g_clock = wall_clock;

// Set on the loop, read by whichever thread flushes.
std::atomic<db_stored_fn> g_stored_hook{ nullptr };

int64_t now_s()
{
	return g_clock();
}

// A failed lock or unlock ends the process with status 1, so no caller goes on to touch the bulk
// or the connection without the lock.
void lock_db()
{
	if (pthread_mutex_lock(&g_cfg.db_lock) != 0) {
		_log(5, "Failed to acquire database spinlock\n");
		exit(1);
	}
}

void unlock_db()
{
	if (pthread_mutex_unlock(&g_cfg.db_lock) != 0) {
		_log(5, "Failed to release database spinlock\n");
		exit(1);
	}
}

// The error text is not collected here; callers read sqlite3_errmsg instead.
int exec_sql(sqlite3 *db, const char *sql)
{
	return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Creates the file with the store's mode, or checks an existing one.
int open_file(const char *path)
{
	// O_EXCL tells a new file from an existing one. A new file is closed empty at once and SQLite
	// then opens it as an empty database. fchmod sets the exact mode because the mode given to
	// open is reduced by the umask.
	int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, DB_FILE_MODE);

	if (fd >= 0) {
		_log(0, "Creating file at path: %s\n", path);
		int rc = fchmod(fd, DB_FILE_MODE);
		close(fd);
		if (rc != 0) {
			_log(3, "creat() failure\n");
			_log(3, "create_file() failure\n");
			return -1;
		}
		return 0;
	}
	if (errno != EEXIST) {
		_log(0, "Creating file at path: %s\n", path);
		_log(3, "creat() failure\n");
		_log(3, "create_file() failure\n");
		return -1;
	}
	_log(0, "file at '%s' exists\n", path);
	// An existing file is accepted only when access grants read, write and execute, and its mode
	// is left as found.
	if (access(path, R_OK | W_OK | X_OK) != 0) {
		_log(3, "RWX permissions at '%s' are not available\n", path);
		return -1;
	}
	_log(0, "RWX permissions at '%s' are granted\n", path);
	return 0;
}

sqlite3 *open_db(const char *path)
{
	sqlite3 *db = nullptr;

	_log(0, "Opening database at path: %s\n", path);
	if (open_file(path) != 0)
		return nullptr;
	// READWRITE without CREATE relies on open_file having already made the file.
	if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
		_log(3, "sqlite3_open_v2() failure\n");
		sqlite3_close(db);
		return nullptr;
	}
	// SQLite can open a write-protected file read-only even when read-write was asked for, so that
	// case is refused here.
	if (sqlite3_db_readonly(db, "main") == 1) {
		_log(3, "sqlite3_open_v2() opened database in read-only mode\n");
		sqlite3_close(db);
		return nullptr;
	}
	return db;
}

// First column of a one-row query as a decimal number; -1 on failure.
long long query_number(sqlite3 *db, const char *sql)
{
	// The value is read as text and must parse completely as a base-10 integer. A NULL, empty or
	// non-numeric result, or one with trailing characters, gives -1.
	sqlite3_stmt *stmt = nullptr;
	long long value = -1;

	if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
		return -1;
	if (sqlite3_step(stmt) == SQLITE_ROW) {
		const unsigned char *text = sqlite3_column_text(stmt, 0);
		if (text) {
			char *end = nullptr;
			errno = 0;
			long long v = strtoll(reinterpret_cast<const char *>(text), &end, 10);
			if (!errno && end != reinterpret_cast<const char *>(text) && *end == '\0')
				value = v;
		}
	}
	sqlite3_finalize(stmt);
	return value;
}

// Deletes the oldest rows by id. Returns 0 after a delete and 1 when nothing was deleted,
// including on an empty table, which ends the retry loops of its callers.
int db_shrink()
{
	sqlite3 *db = g_cfg.db;
	sqlite3_stmt *stmt = nullptr;
	long long count = -1;

	if (sqlite3_prepare_v2(db, "SELECT count(*) FROM iec60870_data", -1, &stmt, nullptr) != SQLITE_OK ||
	    sqlite3_step(stmt) != SQLITE_ROW) {
		_log(3, "Failed to extract row count\n");
	} else {
		count = sqlite3_column_int64(stmt, 0);
		_log(0, "row count: %d\n", static_cast<int>(count));
	}
	if (sqlite3_finalize(stmt) != SQLITE_OK)
		_log(3, "Failed to finalize SQL statement\n");
	if (count < 0) {
		_log(3, "will not attempt to DELETE because row count could not be determined\n");
		return 1;
	}
	if (count == 0) {
		_log(0, "will DELETE nothing, because database is empty\n");
		return 1;
	}
	// db_delete_percent acts as a fraction. For example, 1000 rows at 0.1 give a share of 100, so
	// rows with id below MIN(id)+100 are deleted: 100 rows where the ids run consecutively. 5 rows
	// at 0.1 give 0.5, which is raised to 1.
	float share = static_cast<float>(count) * g_cfg.db_delete_percent;
	int n = share > 1.0f ? static_cast<int>(share) : 1;

	char sql[128];
	snprintf(sql, sizeof(sql),
		 "DELETE FROM iec60870_data WHERE id < (SELECT MIN(id) FROM iec60870_data) + %d", n);
	_log(0, "executing SQL query: '%s'\n", sql);
	if (exec_sql(db, sql) != SQLITE_OK) {
		_log(3, "Failed to exec SQL statement: %s\n", sqlite3_errmsg(db));
		return 1;
	}
	_log(0, "deleted %d rows\n", n);
	return 0;
}

// Shrinks an oversized file before setting max_page_count, since SQLite does not lower that limit
// below the current page count. A limit of 0 leaves the file unlimited.
int db_set_page_limit(sqlite3 *db, uint32_t limit)
{
	if (limit == 0) {
		_log(0, "no db limit\n");
		return 0;
	}
	for (;;) {
		long long pages = query_number(db, "PRAGMA page_count");
		if (pages < 0) {
			_log(3, "Failed to get page count\n");
			return -1;
		}
		if (pages <= static_cast<long long>(limit)) {
			char sql[64];
			_log(1, "Setting max page count to %zu\n", static_cast<size_t>(limit));
			snprintf(sql, sizeof(sql), "PRAGMA max_page_count = %zu", static_cast<size_t>(limit));
			if (exec_sql(db, sql) != SQLITE_OK) {
				_log(3, "Failed to set database page limit\n");
				return -1;
			}
			return 0;
		}
		// Each round deletes at least one row. Once the table is empty db_shrink returns 1, and
		// setting the limit fails as an error.
		if (db_shrink() != 0) {
			_log(3, "Failed to shrink database\n");
			return -1;
		}
		// DELETE only frees pages inside the file; VACUUM rebuilds it so that page_count can drop
		// before the next check.
		if (exec_sql(db, "VACUUM") != SQLITE_OK) {
			_log(3, "Failed to VACUUM after shrinking database\n");
			return -1;
		}
	}
}

// Stops at the first failing bind and returns its code. SQLITE_STATIC binds r->data without a
// copy, so the bulk must stay unchanged until the statement is reset and its bindings cleared.
int bind_record(sqlite3_stmt *stmt, const db_record *r, int64_t now)
{
	int rc = sqlite3_bind_int64(stmt, 1, now);
	if (rc == SQLITE_OK)
		rc = sqlite3_bind_text(stmt, 2, r->data, -1, SQLITE_STATIC);
	if (rc == SQLITE_OK)
		rc = sqlite3_bind_int(stmt, 3, r->client_id);
	if (rc == SQLITE_OK)
		rc = sqlite3_bind_int(stmt, 4, r->type);
	if (rc == SQLITE_OK)
		rc = sqlite3_bind_int(stmt, 5, r->ca);
	if (rc == SQLITE_OK)
		rc = sqlite3_bind_int(stmt, 6, r->ioa);
	if (rc == SQLITE_OK)
		rc = sqlite3_bind_int(stmt, 7, r->cot);
	if (rc == SQLITE_OK)
		rc = sqlite3_bind_int64(stmt, 8, static_cast<sqlite3_int64>(r->iteration));
	return rc;
}

// 0 written, 1 database full, -1 other error; a failed bulk leaves no row.
int db_insert_bulk()
{
	sqlite3 *db = g_cfg.db;
	sqlite3_stmt *stmt = g_cfg.insert_stmt;
	int result = 0;

	if (exec_sql(db, "BEGIN TRANSACTION") != SQLITE_OK) {
		_log(3, "BEGIN TRANSACTION failed\n");
		return -1;
	}
	// All rows of one bulk share the flush time, not the times they were pushed.
	int64_t now = now_s();
	for (uint32_t i = 0; i < g_cfg.bulk_count && result == 0; i++) {
		if (bind_record(stmt, &g_cfg.bulk[i], now) != SQLITE_OK) {
			_log(3, "sqlite3_bind failed: %s\n", sqlite3_errmsg(db));
			result = -1;
			break;
		}
		int rc = sqlite3_step(stmt);
		if (rc == SQLITE_DONE) {
			// Reset after each row so the statement can be bound again for the next one.
			sqlite3_reset(stmt);
		} else if (rc == SQLITE_FULL) {
			_log(3, "SQLITE_FULL received on INSERT\n");
			result = 1;
		} else {
			_log(3, "sqlite3_step failed: %s\n", sqlite3_errmsg(db));
			result = -1;
		}
	}
	if (result == 0) {
		int rc = exec_sql(db, "COMMIT");
		// COMMIT itself can run out of pages, and that case is treated like a full INSERT.
		if (rc == SQLITE_FULL) {
			_log(3, "SQLITE_FULL received on COMMIT\n");
			result = 1;
		} else if (rc != SQLITE_OK) {
			_log(3, "Failed to exec SQL statement: %s\n", sqlite3_errmsg(db));
			result = -1;
		}
	}
	// The hook sees the rows only after they are committed, while the caller still holds the lock.
	db_stored_fn stored = g_stored_hook.load();
	if (result == 0 && stored)
		stored(g_cfg.bulk, g_cfg.bulk_count, now);
	for (;;) {
		// ROLLBACK runs only while a transaction is still open, since SQLite may already have
		// ended it after an error.
		if (result != 0 && sqlite3_get_autocommit(db) == 0) {
			_log(0, "ROLLBACK attempt\n");
			if (exec_sql(db, "ROLLBACK") != SQLITE_OK)
				_log(3, "ROLLBACK failed\n");
		}
		// After a failed step, sqlite3_reset reports that step's error. The loop then tries the
		// rollback and reset again, except after a successful bulk, where the error is only
		// logged.
		if (sqlite3_reset(stmt) == SQLITE_OK)
			break;
		_log(3, "sqlite3_reset failed: %s\n", sqlite3_errmsg(db));
		if (result == 0)
			break; // the last step's error, already handled above
	}
	// Clearing the bindings drops the pointers into the bulk before the bulk is refilled.
	sqlite3_clear_bindings(stmt);
	return result;
}

// A file written before the index existed gets it here; when the page
// limit leaves no room for it, the oldest rows make way as for a full bulk.
// A limit too small for the index even when empty keeps the store working
// without it (reads then scan the table).
int create_index(sqlite3 *db)
{
	for (;;) {
		int rc = exec_sql(db, INDEX_SQL);
		if (rc == SQLITE_OK)
			return 0;
		if (rc != SQLITE_FULL)
			return -1;
		// db_shrink returns 1 on an empty table or a failed delete. Either case ends the loop and
		// keeps the store running without the index.
		if (db_shrink() != 0) {
			_log(3, "No room for the iec60870_data index within the page limit\n");
			return 0;
		}
	}
}

// 0 written, 1 not written; the caller holds the lock.
int db_push_bulk()
{
	int rc = db_insert_bulk();

	if (rc == 0) {
		_log(0, "first bulk push attempt successful\n");
		g_cfg.bulk_count = 0;
		return 0;
	}
	if (rc < 0) {
		_log(3, "non-memory error in first bulk push attempt\n");
		return 1;
	}
	if (db_shrink() != 0) {
		_log(3, "failure to limit database size\n");
		return 1;
	}
	if (db_insert_bulk() == 0) {
		g_cfg.bulk_count = 0;
		return 0;
	}
	_log(3, "second bulk push attempt failure\n");
	return 1;
}

// The age counts seconds since the last push or flush, since both move bulk_time. With a period of
// 5 and a max_age of 60, an age beyond ±120 is taken as a clock jump and bulk_time restarts at
// now. A forward jump of 200 still flushes below; a backward one of -500 does not.
void db_watch_timer_cb(struct uloop_timeout *timer)
{
	int64_t now = now_s();

	lock_db();
	// bulk_time moves with every push on the library threads: read it locked
	double age = static_cast<double>(now - g_cfg.bulk_time);
	double period = static_cast<double>(g_cfg.db_bulk_watch_period);
	double max_age = static_cast<double>(g_cfg.db_bulk_max_age);
	if (fabs(age) > 2.0 * (period > max_age ? period : max_age)) {
		_log(1, "Significant bulk age change detected, resetting age\n");
		g_cfg.bulk_time = now;
	}
	if (age >= max_age) {
		_log(0, "Database reached bulk_max_age\n");
		g_cfg.bulk_time = now;
		if (g_cfg.bulk_count == 0)
			_log(0, "Nothing to push\n");
		else
			db_push_bulk(); // a failed flush keeps the records for the next tick
	}
	unlock_db();

	// Re-armed after the lock is released. The period is in seconds and the timer takes
	// milliseconds. A failed re-arm stops the process with SIGTERM.
	if (uloop_timeout_set(timer, static_cast<int>(g_cfg.db_bulk_watch_period * 1000)) != 0) {
		_log(3, "uloop_timeout_set() error\n");
		kill(getpid(), SIGTERM);
	}
}

// Releases the connection, statement, lock and bulk; 0, or 1 on an error.
int release_db(const char *finalize_err, const char *close_err, const char *destroy_err)
{
	int result = 0;

	if (g_cfg.insert_stmt && sqlite3_finalize(g_cfg.insert_stmt) != SQLITE_OK) {
		_log(3, "%s", finalize_err);
		result = 1;
	}
	g_cfg.insert_stmt = nullptr;
	if (g_cfg.db && sqlite3_close(g_cfg.db) != SQLITE_OK) {
		_log(3, "%s", close_err);
		result = 1;
	}
	g_cfg.db = nullptr;
	free(g_cfg.bulk);
	g_cfg.bulk = nullptr;
	g_cfg.bulk_count = 0;
	if (pthread_mutex_destroy(&g_cfg.db_lock) != 0) {
		_log(3, "%s", destroy_err);
		result = 1;
	}
	// a closed store still takes pushes (to refuse them): keep a usable lock
	g_cfg.db_lock = PTHREAD_MUTEX_INITIALIZER;
	return result;
}

} // namespace
} // namespace bollard

using namespace bollard;

extern "C" {

void db_set_stored_hook(db_stored_fn hook)
{
	// Stored atomically because the setter does not take db_lock, which the flushing thread holds
	// while reading it.
	g_stored_hook = hook;
}

void db_set_clock(db_clock_fn clock)
{
	g_clock = clock ? clock : wall_clock;
}

// The steps run in order: the mutex before anything that takes it, the page limit before the table
// and index are created, and the bulk and timer last. Any failure unwinds through fail.
int db_init(const char *path)
{
	_log(0, "Initializing database at path: %s\n", path ? path : "(null)");
	// A timer still armed from an earlier init is cancelled before its record is reused.
	uloop_timeout_cancel(&g_cfg.db_watch_timer);
	if (pthread_mutex_init(&g_cfg.db_lock, nullptr) != 0) {
		_log(4, "Failed to initialize database spinlock\n");
		return 1;
	}
	char *errtext = nullptr;

	// db_push may run on any thread, so a SQLite built without thread safety is refused.
	if (!sqlite3_threadsafe()) {
		_log(3, "sqlite3 is not thread-safe\n");
		goto fail;
	}
	g_cfg.db = path ? open_db(path) : nullptr;
	if (!g_cfg.db) {
		_log(3, "Failed to open database @ '%s'\n", path ? path : "(null)");
		goto fail;
	}
	// sqlite3_busy_timeout takes milliseconds, so db_timeout is used as milliseconds here.
	if (sqlite3_busy_timeout(g_cfg.db, static_cast<int>(g_cfg.db_timeout)) != SQLITE_OK) {
		_log(3, "Failed to set database timeout\n");
		goto fail;
	}
	if (db_set_page_limit(g_cfg.db, g_cfg.db_max_page_count) != 0) {
		_log(3, "Failed to set database limit\n");
		goto fail;
	}
	if (sqlite3_exec(g_cfg.db, CREATE_SQL, nullptr, nullptr, &errtext) != SQLITE_OK) {
		_log(3, "Failed to create iec60870_data table %s\n", sqlite3_errmsg(g_cfg.db));
		sqlite3_free(errtext);
		goto fail;
	}
	if (create_index(g_cfg.db) != 0) {
		_log(3, "Failed to create iec60870_data index: %s\n", sqlite3_errmsg(g_cfg.db));
		goto fail;
	}
	if (sqlite3_prepare_v2(g_cfg.db, INSERT_SQL, -1, &g_cfg.insert_stmt, nullptr) != SQLITE_OK) {
		_log(3, "Failed to prepare INSERT statement: %s\n", sqlite3_errmsg(g_cfg.db));
		goto fail;
	}
	// At least one element is allocated even when db_bulk_max_size is 0; in that case db_push
	// refuses every record.
	g_cfg.bulk = static_cast<db_record *>(calloc(g_cfg.db_bulk_max_size ? g_cfg.db_bulk_max_size : 1,
						     sizeof(db_record)));
	if (!g_cfg.bulk) {
		_log(3, "Failed to allocate memory for bulk elements\n");
		goto fail;
	}
	g_cfg.bulk_count = 0;
	// The first ticks then measure the age from init instead of from 0.
	g_cfg.bulk_time = now_s();
	g_cfg.db_watch_timer.cb = db_watch_timer_cb;
	if (uloop_timeout_set(&g_cfg.db_watch_timer, static_cast<int>(g_cfg.db_bulk_watch_period * 1000)) != 0) {
		_log(4, "uloop_timeout_set() error\n");
		goto fail;
	}
	// Each client resumes counting from the highest iteration stored under its id.
	for (uint32_t i = 0; i < g_cfg.client_count && g_cfg.clients; i++) {
		iec_client *c = &g_cfg.clients[i];
		c->iteration = db_find_client_iteration(c);
		_log(1, "Client %s (ID %llu) last iteration: %llu\n", c->name ? c->name : "",
		     static_cast<unsigned long long>(c->id), static_cast<unsigned long long>(c->iteration));
	}
	return 0;

// Clears the settings as well, so a failed store keeps no path or limits from the attempt.
fail:
	uloop_timeout_cancel(&g_cfg.db_watch_timer);
	release_db("Failed to finalize SQL INSERT statement\n", "error while trying to close the database\n",
		   "error while trying to destroy database spinlock\n");
	free(g_cfg.db_path);
	g_cfg.db_watch_timer = uloop_timeout{};
	g_cfg.bulk_time = 0;
	g_cfg.db_path = nullptr;
	g_cfg.db_timeout = 0;
	g_cfg.db_delete_percent = 0;
	g_cfg.db_bulk_max_age = 0;
	g_cfg.db_bulk_max_size = 0;
	g_cfg.db_bulk_watch_period = 0;
	g_cfg.db_max_page_count = 0;
	return 1;
}

// Copies the record into the bulk. The push that fills it, such as the 100th with a
// db_bulk_max_size of 100, writes the whole bulk on the calling thread while holding the lock.
int db_push(const db_record *record)
{
	int result = 0;

	if (!record)
		return 1;
	lock_db();
	if (!g_cfg.db || !g_cfg.bulk || g_cfg.db_bulk_max_size == 0) {
		unlock_db();
		return 1;
	}
	// Each push restarts the age, so the watch timer flushes a partial bulk only after
	// db_bulk_max_age seconds without pushes.
	g_cfg.bulk_time = now_s();
	g_cfg.bulk[g_cfg.bulk_count++] = *record;
	if (g_cfg.bulk_count >= g_cfg.db_bulk_max_size) {
		if (db_push_bulk() != 0) {
			_log(3, "Failed to push bulk; discarding\n");
			result = 1;
		}
		// The count is cleared even after a failed write: the failed bulk is dropped, and the
		// array never holds more than db_bulk_max_size records.
		g_cfg.bulk_count = 0;
	}
	unlock_db();
	return result;
}

// Flushes what is left under the lock, then releases everything. The lock must be released before
// release_db destroys it.
int db_close(void)
{
	_log(0, "Closing database\n");
	// a timer left armed in a record about to be zeroed corrupts the loop
	uloop_timeout_cancel(&g_cfg.db_watch_timer);
	// With no connection there is nothing to flush, and release_db is not run.
	if (!g_cfg.db)
		return 0;
	lock_db();
	if (g_cfg.bulk_count > 0)
		db_push_bulk();
	// sqlite3_interrupt makes any operation still running on the connection abort before the
	// connection is closed.
	sqlite3_interrupt(g_cfg.db);
	unlock_db();
	return release_db("Failed to finalize SQL INSERT statement\n", "Failed to close sqlite3 database\n",
			  "Failed to destroy database spinlock\n");
}

// MAX over no rows is NULL, which sqlite3_column_int64 reads as 0, so a client without stored rows
// starts at 0. Errors also give 0.
uint64_t db_find_client_iteration(const iec_client *client)
{
	if (!client) {
		_log(3, "db_find_client_iteration() got NULL client\n");
		return 0;
	}
	_log(0, "Finding highest iteration for client %s (ID %llu)\n", client->name ? client->name : "",
	     static_cast<unsigned long long>(client->id));
	if (!g_cfg.db)
		return 0;
	sqlite3_stmt *stmt = nullptr;
	if (sqlite3_prepare_v2(g_cfg.db, "SELECT MAX(iteration) FROM iec60870_data WHERE client_id = ?",
			       -1, &stmt, nullptr) != SQLITE_OK) {
		_log(3, "Failed to prepare SQL statement: %s\n", sqlite3_errmsg(g_cfg.db));
		return 0;
	}
	uint64_t iteration = 0;
	// The id is masked to its low 16 bits to match the uint16_t client_id stored with each record.
	sqlite3_bind_int(stmt, 1, static_cast<int>(client->id & 0xffff));
	if (sqlite3_step(stmt) == SQLITE_ROW)
		iteration = static_cast<uint64_t>(sqlite3_column_int64(stmt, 0));
	else
		_log(3, "Failed to execute SQL statement: %s\n", sqlite3_errmsg(g_cfg.db));
	if (sqlite3_finalize(stmt) != SQLITE_OK)
		_log(3, "Failed to finalize SQL statement: %s\n", sqlite3_errmsg(g_cfg.db));
	return iteration;
}

} // extern "C"
