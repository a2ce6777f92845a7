/*
 * cp56-interrogation-client HOST PORT ROUNDS: connects once, then runs ROUNDS
 * station interrogations of CA 1 one after the other, decoding every object
 * as a client does (heap element, value, CP56 time as ms). Made to be counted
 * under callgrind: the difference between two round counts is the cost of
 * the interrogations alone, without start-up and connection set-up.
 */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include "cs104_connection.h"

struct run {
	pthread_mutex_t lock;
	pthread_cond_t cond;
	int done;	/* 0 running, 1 terminated, -1 refused or lost */
	long objects;
	double sum;
	uint64_t times;
};

static void finish(struct run *r, int how)
{
	pthread_mutex_lock(&r->lock);
	if (r->done == 0)
		r->done = how;
	pthread_cond_signal(&r->cond);
	pthread_mutex_unlock(&r->lock);
}

static bool on_asdu(void *param, int address, CS101_ASDU asdu)
{
	struct run *r = param;
	(void) address;
	TypeID type = CS101_ASDU_getTypeID(asdu);
	if (type == C_IC_NA_1) {
		if (CS101_ASDU_isNegative(asdu))
			finish(r, -1);
		else if (CS101_ASDU_getCOT(asdu) == CS101_COT_ACTIVATION_TERMINATION)
			finish(r, 1);
		return true;
	}
	if (type != M_ME_TF_1)
		return true;
	int n = CS101_ASDU_getNumberOfElements(asdu);
	for (int i = 0; i < n; i++) {
		InformationObject io = CS101_ASDU_getElement(asdu, i);
		if (!io)
			continue;
		MeasuredValueShortWithCP56Time2a m = (MeasuredValueShortWithCP56Time2a) io;
		r->sum += MeasuredValueShort_getValue((MeasuredValueShort) m);
		r->times += CP56Time2a_toMsTimestamp(MeasuredValueShortWithCP56Time2a_getTimestamp(m));
		r->objects++;
		InformationObject_destroy(io);
	}
	return true;
}

static void on_connection(void *param, CS104_Connection con, CS104_ConnectionEvent event)
{
	(void) con;
	if (event == CS104_CONNECTION_CLOSED || event == CS104_CONNECTION_FAILED)
		finish(param, -1);
}

int main(int argc, char **argv)
{
	if (argc != 4) {
		fprintf(stderr, "usage: %s HOST PORT ROUNDS\n", argv[0]);
		return 2;
	}
	struct run r = {.lock = PTHREAD_MUTEX_INITIALIZER, .cond = PTHREAD_COND_INITIALIZER};
	int rounds = atoi(argv[3]);
	CS104_Connection con = CS104_Connection_create(argv[1], atoi(argv[2]));
	CS104_Connection_setASDUReceivedHandler(con, on_asdu, &r);
	CS104_Connection_setConnectionHandler(con, on_connection, &r);
	if (!CS104_Connection_connect(con)) {
		fprintf(stderr, "cannot connect\n");
		CS104_Connection_destroy(con);
		return 1;
	}
	CS104_Connection_sendStartDT(con);
	int ok = 1;
	for (int i = 0; i < rounds && ok; i++) {
		pthread_mutex_lock(&r.lock);
		r.done = 0;
		pthread_mutex_unlock(&r.lock);
		if (!CS104_Connection_sendInterrogationCommand(con, CS101_COT_ACTIVATION, 1, IEC60870_QOI_STATION))
			break;
		pthread_mutex_lock(&r.lock);
		while (r.done == 0)
			pthread_cond_wait(&r.cond, &r.lock);
		ok = r.done == 1;
		pthread_mutex_unlock(&r.lock);
	}
	CS104_Connection_destroy(con);
	printf("%ld objects in %d rounds\n", r.objects, rounds);
	return ok ? 0 : 1;
}
