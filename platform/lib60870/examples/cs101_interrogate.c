/*
 * iec101-interrogate DEVICE [--balanced] [--address N] [--ca N] [--baud B]
 *                    [--data-bits N] [--parity N|E|O] [--stop-bits N]
 *                    [--link-address-size N]:
 * station interrogation of one common address over IEC 60870-5-101 on a
 * serial line (8E1 by default, as 101 lines run); prints every information
 * object received until the activation termination (or a negative
 * confirmation) arrives.
 */
#include <errno.h>
#include <getopt.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "hal_serial.h"
#include "cs101_master.h"
#include "interrogation.h"

#define DEADLINE_S 10

enum { OPT_BALANCED = 1, OPT_ADDRESS, OPT_CA, OPT_BAUD, OPT_DATA_BITS, OPT_PARITY, OPT_STOP_BITS,
       OPT_LINK_ADDRESS_SIZE, OPT_MAX };

/* In enum order: options[opt - 1] names option opt. */
static const struct option options[] = {
	{ "balanced", no_argument, NULL, OPT_BALANCED },
	{ "address", required_argument, NULL, OPT_ADDRESS },
	{ "ca", required_argument, NULL, OPT_CA },
	{ "baud", required_argument, NULL, OPT_BAUD },
	{ "data-bits", required_argument, NULL, OPT_DATA_BITS },
	{ "parity", required_argument, NULL, OPT_PARITY },
	{ "stop-bits", required_argument, NULL, OPT_STOP_BITS },
	{ "link-address-size", required_argument, NULL, OPT_LINK_ADDRESS_SIZE },
	{ "help", no_argument, NULL, 'h' },
	{ NULL, 0, NULL, 0 }
};

/* Range and default per option; the highest link address is the broadcast
 * address (checked against the address size after parsing). Parity is a
 * letter, its range the characters of "NEO". */
static const struct { long min, max, def; } limits[OPT_MAX] = {
	[OPT_BALANCED] = { 0, 1, 0 },
	[OPT_ADDRESS] = { 0, 65534, 1 },
	[OPT_CA] = { 1, 65535, 1 },
	[OPT_BAUD] = { 1, INT_MAX, 9600 },
	[OPT_DATA_BITS] = { 7, 8, 8 },
	[OPT_PARITY] = { 0, 2, 1 },
	[OPT_STOP_BITS] = { 1, 2, 1 },
	[OPT_LINK_ADDRESS_SIZE] = { 1, 2, 1 },
};

static const char parity_letters[] = "NEO";
#ifndef FB_LIB60870_STOCK
static const uint8_t parities[] = { SERIAL_PORT_PARITY_NONE, SERIAL_PORT_PARITY_EVEN,
				     SERIAL_PORT_PARITY_ODD };
#endif

static bool past(const struct timespec *deadline)
{
	struct timespec now;

	clock_gettime(CLOCK_MONOTONIC, &now);
	return now.tv_sec > deadline->tv_sec ||
	       (now.tv_sec == deadline->tv_sec && now.tv_nsec >= deadline->tv_nsec);
}

/* Handlers run inside CS101_Master_run, in this thread. */
static void run_unbalanced(CS101_Master master, struct interrogation *r, int address, const struct timespec *deadline)
{
	bool asked = false;

	CS101_Master_addSlave(master, address);
	CS101_Master_useSlaveAddress(master, address);
	while (!interrogation_outcome(r) && !past(deadline)) {
		/* One request at a time: the command first, then class 2 polls; the
		 * library asks for class 1 by itself when the slave flags ACD. */
		if (CS101_Master_isChannelReady(master, address)) {
			if (asked) {
				CS101_Master_pollSingleSlave(master, address);
			} else {
				CS101_Master_sendInterrogationCommand(master, CS101_COT_ACTIVATION, r->ca,
								      IEC60870_QOI_STATION);
				asked = true;
			}
		}
		CS101_Master_run(master);
	}
}

/* The master's own thread runs the link and the handlers; the command waits
 * in the send queue until the link is up. */
static void run_balanced(CS101_Master master, struct interrogation *r, int address, const struct timespec *deadline)
{
	CS101_Master_useSlaveAddress(master, address);
	CS101_Master_sendInterrogationCommand(master, CS101_COT_ACTIVATION, r->ca, IEC60870_QOI_STATION);
	CS101_Master_start(master);
	interrogation_wait(r, deadline);
	CS101_Master_stop(master);
}

static bool parse_number(const char *text, long min, long max, long *out)
{
	char *end;

	errno = 0;
	long v = strtol(text, &end, 10);
	if (errno || end == text || *end || v < min || v > max)
		return false;
	*out = v;
	return true;
}

static bool parse_parity(const char *text, long *out)
{
	const char *p = text[0] && !text[1] ? strchr(parity_letters, text[0] & ~0x20) : NULL;
	if (!p)
		return false;
	*out = p - parity_letters;
	return true;
}

static int usage(FILE *out, const char *prog)
{
	fprintf(out,
		"usage: %s DEVICE [--balanced] [--address N] [--ca N] [--baud B] [--data-bits 7|8]\n"
		"       [--parity N|E|O] [--stop-bits 1|2] [--link-address-size 1|2]   (default 9600 8E1, size 1)\n",
		prog);
	return out == stdout ? 0 : 2;
}

int main(int argc, char **argv)
{
	long val[OPT_MAX];
	int opt;

	for (int i = 0; i < OPT_MAX; i++)
		val[i] = limits[i].def;
	while ((opt = getopt_long(argc, argv, "h", options, NULL)) != -1) {
		if (opt == 'h')
			return usage(stdout, argv[0]);
		if (opt <= 0 || opt >= OPT_MAX)
			return usage(stderr, argv[0]);
		if (!optarg)
			val[opt] = 1;
		else if (opt == OPT_PARITY ? !parse_parity(optarg, &val[opt])
					   : !parse_number(optarg, limits[opt].min, limits[opt].max, &val[opt])) {
			fprintf(stderr, "%s: bad value '%s' for --%s\n", argv[0], optarg, options[opt - 1].name);
			return usage(stderr, argv[0]);
		}
	}
	if (optind != argc - 1)
		return usage(stderr, argv[0]);
	if (val[OPT_ADDRESS] >= (val[OPT_LINK_ADDRESS_SIZE] == 2 ? 65535 : 255)) {
		fprintf(stderr, "%s: link address %ld is the broadcast address or beyond\n", argv[0], val[OPT_ADDRESS]);
		return usage(stderr, argv[0]);
	}

	const char *device = argv[optind];
	int address = (int) val[OPT_ADDRESS];
	bool balanced = val[OPT_BALANCED];
	struct interrogation r;

	interrogation_init(&r, (int) val[OPT_CA]);

#ifdef FB_LIB60870_STOCK
	SerialPort port = SerialPort_create(device, (int) val[OPT_BAUD], (uint8_t) val[OPT_DATA_BITS],
					    parity_letters[val[OPT_PARITY]], (uint8_t) val[OPT_STOP_BITS]);
#else
	SerialPort port = SerialPort_create(device, (int) val[OPT_BAUD], (uint8_t) val[OPT_DATA_BITS],
					    parities[val[OPT_PARITY]], (uint8_t) val[OPT_STOP_BITS], SERIAL_PORT_FLOW_NONE);
#endif
	if (!port || !SerialPort_open(port)) {
		fprintf(stderr, "cannot open %s\n", device);
		if (port)
			SerialPort_destroy(port);
		return 1;
	}
	/* The port would silently fall back to 9600 baud. */
	if (SerialPort_getLastError(port) == SERIAL_PORT_ERROR_INVALID_BAUDRATE) {
		fprintf(stderr, "%s: unsupported baud rate %ld\n", argv[0], val[OPT_BAUD]);
		SerialPort_close(port);
		SerialPort_destroy(port);
		return 2;
	}

	CS101_Master master = CS101_Master_create(port, NULL, NULL,
						  balanced ? IEC60870_LINK_LAYER_BALANCED : IEC60870_LINK_LAYER_UNBALANCED);
	if (!master) {
		fprintf(stderr, "cannot create the master\n");
		SerialPort_close(port);
		SerialPort_destroy(port);
		return 1;
	}
	CS101_Master_getLinkLayerParameters(master)->addressLength = (int) val[OPT_LINK_ADDRESS_SIZE];
	CS101_Master_setASDUReceivedHandler(master, interrogation_on_asdu, &r);

	struct timespec deadline;
	interrogation_deadline(&deadline, DEADLINE_S);
	if (balanced)
		run_balanced(master, &r, address, &deadline);
	else
		run_unbalanced(master, &r, address, &deadline);

	CS101_Master_destroy(master);
	SerialPort_close(port);
	SerialPort_destroy(port);

	int done = interrogation_outcome(&r);
	if (!done)
		fprintf(stderr, "no activation termination within %d s\n", DEADLINE_S);
	printf("%d objects\n", r.objects);
	interrogation_destroy(&r);
	return done == 1 ? 0 : 1;
}
