/* Measurement store: every information object the client engine handles, as
 * one row of the SQLite table iec60870_data, written in bulks.
 *
 * db_push may run on any thread; the watch timer and db_close run on the
 * event loop. g_cfg.db_lock (a mutex: its holder may wait on SQLite's busy
 * time-out) guards the bulk and every use of the connection.
 */
#ifndef BOLLARD_DB_H
#define BOLLARD_DB_H

#include <stdint.h>

#include "config.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Room for the longest rendering of one object (protection events and
 * packed single points exceed 127 characters); longer ones are refused. */
#define DB_RECORD_DATA_LEN 512

typedef struct db_record {
	char data[DB_RECORD_DATA_LEN];  /* JSON object, NUL-terminated */
	uint16_t client_id;
	int type;
	int ca;
	int ioa;
	int cot;
	uint64_t iteration;
} db_record;

/* 0 opened, 1 failed (everything released, settings cleared). */
int db_init(const char *path);
/* 0 stored (in the bulk or the table), 1 refused or discarded. */
int db_push(const db_record *record);
/* 0, or 1 when releasing reported an error. Cancels the watch timer. */
int db_close(void);
uint64_t db_find_client_iteration(const iec_client *client);

/* Called after each bulk was written, on the thread that wrote it and with
 * the store's lock held: the rows and the timestamp they were stored with.
 * Null removes it. */
typedef void (*db_stored_fn)(const db_record *rows, uint32_t count, int64_t timestamp);
void db_set_stored_hook(db_stored_fn hook);

/* Wall-clock seconds as the store reads them; null restores time(). */
typedef int64_t (*db_clock_fn)(void);
void db_set_clock(db_clock_fn clock);

#ifdef __cplusplus
}
#endif

#endif
