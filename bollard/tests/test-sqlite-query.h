// Reads a store the way sqlite3 on the command line would: a second,
// read-only connection beside the one under test.
#pragma once

#include <string>

#include <sqlite3.h>

namespace bollard_test {

// The first column of the first row of sql; -1 when the file cannot be
// opened, the statement fails or there is no row.
inline long long query(const std::string &path, const std::string &sql)
{
	sqlite3 *db = nullptr;
	long long v = -1;
	if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
		sqlite3_busy_timeout(db, 2000);
		sqlite3_stmt *st = nullptr;
		if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
		    sqlite3_step(st) == SQLITE_ROW)
			v = sqlite3_column_int64(st, 0);
		sqlite3_finalize(st);
	}
	sqlite3_close(db);
	return v;
}

} // namespace bollard_test
