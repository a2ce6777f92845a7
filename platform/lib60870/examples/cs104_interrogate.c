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
#include "interrogation.h"

/* A closed or failed connection ends the run as -1; interrogation_finish keeps the first outcome,
   so a close after the termination leaves it at 1. */
static void on_connection(void *param, CS104_Connection con, CS104_ConnectionEvent event)
{
	(void) con;
	if (event == CS104_CONNECTION_CLOSED || event == CS104_CONNECTION_FAILED)
		interrogation_finish(param, -1);
}

static const char usage[] =
	"usage: %s HOST[:PORT] [CA]   (default port 2404, CA 1)\n";

int main(int argc, char **argv)
{
	struct interrogation r;
	char host[256];
	int port = 2404, ca = argc > 2 ? atoi(argv[2]) : 1;
	struct timespec deadline;

	if (argc > 1 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
		printf(usage, argv[0]);
		return 0;
	}
	/* The length check keeps strcpy within host, which has room for 255 characters and the
	   terminator; an argument starting with '-' is taken as an unknown option. */
	if (argc < 2 || argc > 3 || argv[1][0] == '-' || strlen(argv[1]) >= sizeof(host)) {
		fprintf(stderr, usage, argv[0]);
		return 2;
	}
	strcpy(host, argv[1]);
	/* The last colon splits off the port, so plc:2405 gives host plc and port 2405; without a
	   colon the port stays 2404. */
	char *colon = strrchr(host, ':');
	if (colon) {
		*colon = '\0';
		port = atoi(colon + 1);
	}

	interrogation_init(&r, ca);
	CS104_Connection con = CS104_Connection_create(host, port);
	CS104_Connection_setASDUReceivedHandler(con, interrogation_on_asdu, &r);
	CS104_Connection_setConnectionHandler(con, on_connection, &r);
	if (!CS104_Connection_connect(con)) {
		fprintf(stderr, "cannot connect to %s:%d\n", host, port);
		CS104_Connection_destroy(con);
		return 1;
	}
	CS104_Connection_sendStartDT(con);
	CS104_Connection_sendInterrogationCommand(con, CS101_COT_ACTIVATION, ca, IEC60870_QOI_STATION);

	interrogation_deadline(&deadline, 10);
	/* Returns 0 if the deadline passes first, which makes the exit status 1. */
	int outcome = interrogation_wait(&r, &deadline);

	CS104_Connection_destroy(con);
	printf("%d objects\n", r.objects);
	interrogation_destroy(&r);
	return outcome == 1 ? 0 : 1;
}
