/*
 * Holds the state of one station interrogation for the example clients: the ASDU handler prints
 * and counts objects and records the outcome, while the main thread waits for it or polls it.
 * interrogation_init must run before the handler is installed, and interrogation_destroy only once
 * the connection or master that calls the handler is gone. After init, done changes only through
 * interrogation_finish, under the lock. The condition variable runs on CLOCK_MONOTONIC, so
 * deadlines for interrogation_wait must come from interrogation_deadline.
 */
#include <stdio.h>

#include "interrogation.h"

void interrogation_init(struct interrogation *r, int ca)
{
	pthread_condattr_t attr;

	*r = (struct interrogation) { .ca = ca };
	pthread_mutex_init(&r->lock, NULL);
	/* A wall-clock step must not stretch or cut the deadline. */
	pthread_condattr_init(&attr);
	pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
	pthread_cond_init(&r->done_cond, &attr);
	pthread_condattr_destroy(&attr);
}

void interrogation_destroy(struct interrogation *r)
{
	pthread_cond_destroy(&r->done_cond);
	pthread_mutex_destroy(&r->lock);
}

void interrogation_finish(struct interrogation *r, int how)
{
	pthread_mutex_lock(&r->lock);
	/* First outcome wins: a later -1 from a closing connection cannot replace the 1 set by the
	   termination. */
	if (!r->done)
		r->done = how;
	pthread_cond_signal(&r->done_cond);
	pthread_mutex_unlock(&r->lock);
}

int interrogation_outcome(struct interrogation *r)
{
	pthread_mutex_lock(&r->lock);
	int done = r->done;
	pthread_mutex_unlock(&r->lock);
	return done;
}

int interrogation_wait(struct interrogation *r, const struct timespec *deadline)
{
	pthread_mutex_lock(&r->lock);
	/* Loops on spurious wakeups; any nonzero return, such as a timeout, ends the wait, and
	   whatever done holds then is returned, 0 if nothing finished. */
	while (!r->done && pthread_cond_timedwait(&r->done_cond, &r->lock, deadline) == 0)
		;
	int done = r->done;
	pthread_mutex_unlock(&r->lock);
	return done;
}

void interrogation_deadline(struct timespec *deadline, int seconds)
{
	clock_gettime(CLOCK_MONOTONIC, deadline);
	/* Only whole seconds are added; tv_nsec keeps the current fraction, so it stays below one
	   second. */
	deadline->tv_sec += seconds;
}

static void print_value(TypeID type, InformationObject io)
{
	switch (type) {
	case M_SP_NA_1: case M_SP_TB_1:
		printf(" value=%d", SinglePointInformation_getValue((SinglePointInformation) io));
		break;
	case M_DP_NA_1: case M_DP_TB_1:
		printf(" value=%d", (int) DoublePointInformation_getValue((DoublePointInformation) io));
		break;
	case M_ME_NA_1: case M_ME_TD_1:
		printf(" value=%g", MeasuredValueNormalized_getValue((MeasuredValueNormalized) io));
		break;
	case M_ME_NB_1: case M_ME_TE_1:
		printf(" value=%d", MeasuredValueScaled_getValue((MeasuredValueScaled) io));
		break;
	/* The time-tagged types are read with the untimed getter, as the shared object layout allows. */
	case M_ME_NC_1: case M_ME_TF_1:
		printf(" value=%g", MeasuredValueShort_getValue((MeasuredValueShort) io));
		break;
	case M_IT_NA_1: case M_IT_TB_1:
		printf(" value=%d", BinaryCounterReading_getValue(IntegratedTotals_getBCR((IntegratedTotals) io)));
		break;
	default:
		break;
	}
}

bool interrogation_on_asdu(void *param, int address, CS101_ASDU asdu)
{
	struct interrogation *r = param;
	(void) address;

	/* The CS101 master hands over NULL for user data shorter than an ASDU header. */
	if (!asdu)
		return true;
	TypeID type = CS101_ASDU_getTypeID(asdu);
	CS101_CauseOfTransmission cot = CS101_ASDU_getCOT(asdu);

	if (type == C_IC_NA_1) {
		printf("%s %s%s\n", TypeID_toString(type), CS101_CauseOfTransmission_toString(cot),
		       CS101_ASDU_isNegative(asdu) ? " (negative)" : "");
		/* Only the answer to our own request ends the run. */
		if (CS101_ASDU_getCA(asdu) != r->ca)
			return true;
		if (CS101_ASDU_isNegative(asdu))
			interrogation_finish(r, -1);
		else if (cot == CS101_COT_ACTIVATION_TERMINATION)
			interrogation_finish(r, 1);
		return true;
	}
	/* getElement returns an object that is destroyed right after printing; a NULL element is
	   skipped and not counted. */
	for (int i = 0; i < CS101_ASDU_getNumberOfElements(asdu); i++) {
		InformationObject io = CS101_ASDU_getElement(asdu, i);

		if (!io)
			continue;
		printf("%-10s ca=%d ioa=%d cot=%s", TypeID_toString(type), CS101_ASDU_getCA(asdu),
		       InformationObject_getObjectAddress(io), CS101_CauseOfTransmission_toString(cot));
		print_value(type, io);
		printf("\n");
		InformationObject_destroy(io);
		r->objects++;
	}
	return true;
}
