/*
 * iec104-interrogate HOST[:PORT] [CA]: station interrogation of one common
 * address over IEC 60870-5-104; prints every information object received
 * until the activation termination (or a negative confirmation) arrives.
 */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "cs104_connection.h"

struct run {
	pthread_mutex_t lock;
	pthread_cond_t done_cond;
	int done;	/* 1 terminated, -1 refused or lost */
	int objects;
};

static void finish(struct run *r, int how)
{
	pthread_mutex_lock(&r->lock);
	if (!r->done)
		r->done = how;
	pthread_cond_signal(&r->done_cond);
	pthread_mutex_unlock(&r->lock);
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

static bool on_asdu(void *param, int address, CS101_ASDU asdu)
{
	struct run *r = param;
	TypeID type = CS101_ASDU_getTypeID(asdu);
	CS101_CauseOfTransmission cot = CS101_ASDU_getCOT(asdu);
	(void) address;

	if (type == C_IC_NA_1) {
		printf("%s %s%s\n", TypeID_toString(type), CS101_CauseOfTransmission_toString(cot),
		       CS101_ASDU_isNegative(asdu) ? " (negative)" : "");
		if (CS101_ASDU_isNegative(asdu))
			finish(r, -1);
		else if (cot == CS101_COT_ACTIVATION_TERMINATION)
			finish(r, 1);
		return true;
	}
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

static void on_connection(void *param, CS104_Connection con, CS104_ConnectionEvent event)
{
	(void) con;
	if (event == CS104_CONNECTION_CLOSED || event == CS104_CONNECTION_FAILED)
		finish(param, -1);
}

int main(int argc, char **argv)
{
	struct run r = { PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, 0 };
	char host[256];
	int port = 2404, ca = argc > 2 ? atoi(argv[2]) : 1;
	struct timespec deadline;

	if (argc < 2 || strlen(argv[1]) >= sizeof(host)) {
		fprintf(stderr, "usage: %s HOST[:PORT] [CA]\n", argv[0]);
		return 2;
	}
	strcpy(host, argv[1]);
	char *colon = strrchr(host, ':');
	if (colon) {
		*colon = '\0';
		port = atoi(colon + 1);
	}

	CS104_Connection con = CS104_Connection_create(host, port);
	CS104_Connection_setASDUReceivedHandler(con, on_asdu, &r);
	CS104_Connection_setConnectionHandler(con, on_connection, &r);
	if (!CS104_Connection_connect(con)) {
		fprintf(stderr, "cannot connect to %s:%d\n", host, port);
		CS104_Connection_destroy(con);
		return 1;
	}
	CS104_Connection_sendStartDT(con);
	CS104_Connection_sendInterrogationCommand(con, CS101_COT_ACTIVATION, ca, IEC60870_QOI_STATION);

	clock_gettime(CLOCK_REALTIME, &deadline);
	deadline.tv_sec += 10;
	pthread_mutex_lock(&r.lock);
	while (!r.done && pthread_cond_timedwait(&r.done_cond, &r.lock, &deadline) == 0)
		;
	int outcome = r.done;
	pthread_mutex_unlock(&r.lock);

	CS104_Connection_destroy(con);
	printf("%d objects\n", r.objects);
	return outcome == 1 ? 0 : 1;
}
