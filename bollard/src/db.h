/* Measurement store. Until it is built, db_push refuses every record. */
#ifndef BOLLARD_DB_H
#define BOLLARD_DB_H

#include <stdint.h>

#include "config.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct db_record {
	char data[128];         /* JSON object, at most 127 characters */
	uint16_t client_id;
	int type;
	int ca;
	int ioa;
	int cot;
	uint64_t iteration;
} db_record;

/* 0 opened, 1 failed. */
int db_init(const char *path);
/* 0 stored, 1 refused. */
int db_push(const db_record *record);
/* 0, or 1 when releasing reported an error. */
int db_close(void);
uint64_t db_find_client_iteration(const iec_client *client);

#ifdef __cplusplus
}
#endif

#endif
