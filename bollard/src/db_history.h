/* Reading the measurement store back: one point's values over a time range,
 * thinned to a number of buckets when the range holds more rows, and the
 * newest row of every point. Both run under g_cfg.db_lock on the store's
 * own connection, so they never see half of a bulk.
 */
#ifndef BOLLARD_DB_HISTORY_H
#define BOLLARD_DB_HISTORY_H

#include <stdint.h>

#include <string>

extern "C" {
#include <libubox/blobmsg.h>
}

namespace bollard {

/* Most points one history answer carries. */
constexpr uint32_t DB_HISTORY_MAX_POINTS = 2000;
constexpr uint32_t DB_HISTORY_DEFAULT_POINTS = 1000;

struct history_query {
	uint16_t client_id;
	int ca;
	int ioa;
	int type;               /* -1: the type of the point's newest row */
	int64_t since;          /* seconds, inclusive */
	int64_t until;          /* seconds, inclusive */
	uint32_t points;        /* 1 .. DB_HISTORY_MAX_POINTS */
};

/* Outcome of a query: a ubus status and, when it is not 0, the text of the
 * reply's "error". */
struct db_answer {
	int status;
	std::string error;
};

/* Adds "points", "count" and, with rows, "type", "first" and "last" to b
 * (at its top level). Up to q.points rows come as [t, value, quality];
 * more rows are cut into buckets of "bucket" seconds from "first", each
 * [t, last value, quality, min, max] with t the bucket's start and quality
 * the first one in the bucket other than GOOD (else the last one's), and
 * "aggregate" is "min/max/last". */
db_answer db_history(const history_query &q, struct blob_buf *b);

/* Adds "rows": the newest row of every (client, CA, IOA, type), of one
 * client when client_id is not negative. */
db_answer db_latest(int client_id, struct blob_buf *b);

/* Whether objects of this ASDU type carry a scalar "value". */
bool db_type_has_value(int type);

/* Adds one stored row as a table of b: "client_id", "ca", "ioa", "type",
 * "cot", "timestamp" and the stored object as "data". */
void db_add_row(struct blob_buf *b, uint16_t client_id, int ca, int ioa, int type, int cot, int64_t timestamp,
		const char *data);

} // namespace bollard

#endif
