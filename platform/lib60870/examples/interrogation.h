/* What the example clients share: one station interrogation, printed. */
#ifndef EXAMPLE_INTERROGATION_H
#define EXAMPLE_INTERROGATION_H

#include <pthread.h>
#include <stdbool.h>
#include <time.h>

#include "iec60870_common.h"

struct interrogation {
	pthread_mutex_t lock;
	pthread_cond_t done_cond;	/* on CLOCK_MONOTONIC */
	int ca;
	int done;	/* 0 running, 1 terminated, -1 refused or lost */
	int objects;
};

void interrogation_init(struct interrogation *r, int ca);
void interrogation_destroy(struct interrogation *r);
void interrogation_finish(struct interrogation *r, int how);
int interrogation_outcome(struct interrogation *r);

/* Waits until the run ends or the deadline (CLOCK_MONOTONIC) passes. */
int interrogation_wait(struct interrogation *r, const struct timespec *deadline);

/* A deadline seconds from now, on CLOCK_MONOTONIC. */
void interrogation_deadline(struct timespec *deadline, int seconds);

/* ASDU handler: prints every object; the confirmation or termination of
 * the interrogation of our CA ends the run. */
bool interrogation_on_asdu(void *param, int address, CS101_ASDU asdu);

#endif
