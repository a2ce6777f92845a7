/* Configuration records of the IEC client engine. */
#ifndef BOLLARD_CONFIG_H
#define BOLLARD_CONFIG_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <libubox/uloop.h>

#include "hal_serial.h"
#include "cs101_master.h"
#include "cs104_connection.h"

#include "hash_table.h"

struct iec_client;
struct iec_channel;
struct ubus_pipe;

/* One command to send and track. */
typedef struct iec_tms {
	uint16_t ca;
	int type_id;            /* C_IC_NA_1 or C_RD_NA_1 */
	int cot;                /* last cause received for it */
	uint8_t sent;
	struct uloop_timeout retry_timer;
	int qoi_ioa;            /* QOI of an interrogation, IOA of a read */
	uint16_t noo;
	uint8_t read_ex;
	struct iec_client *client;
} iec_tms;

/* One outstation link with its IO table and command list. */
typedef struct iec_client {
	char *name;
	uint64_t id;
	uint64_t iteration;
	uint16_t timeout;       /* ms */
	uint32_t period;        /* s */
	uint32_t retry_period;  /* ms */
	uint32_t sa;
	uint32_t oa;            /* oa then cmd: the eight bytes at &oa are the key */
	uint32_t cmd;           /* in the channel's client table */
	hash_table *io_table;
	iec_tms *tms;
	uint32_t tms_count;
	struct uloop_timeout timer;
	struct uloop_timeout poll_timer;
	bool (*asdu_handler)(struct iec_client *client, int unused, CS101_ASDU asdu);
	void (*connection_handler)(struct iec_client *client, CS104_Connection connection,
				   CS104_ConnectionEvent event);
	void (*link_layer_handler)(struct iec_client *client, int address, LinkLayerState state,
				   CS101_Master master);
	int64_t last_updated;
	struct ubus_pipe *pipe;
	struct iec_channel *channel;
} iec_client;

#ifndef __cplusplus
_Static_assert(offsetof(struct iec_client, cmd) == offsetof(struct iec_client, oa) + 4,
	       "the client key is read from oa and cmd as one 64-bit value");
#endif

#endif
