/* Configuration records of the IEC client engine and the client-section parser. */
#ifndef BOLLARD_CONFIG_H
#define BOLLARD_CONFIG_H

#include <pthread.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "ubox.h"

#include "hal_serial.h"
#include "cs101_master.h"
#include "cs104_connection.h"

#include "hash_table.h"
#include "io.h"

#ifdef __cplusplus
extern "C" {
#endif

struct iec_client;
struct iec_channel;
struct ubus_pipe;
struct db_record;
struct sqlite3;
struct sqlite3_stmt;
struct cfgx_context;
struct cfgx_section;

/* Bounds of one client section. */
#define CONFIG_MAX_CHANNELS 100     /* channels in one pool */
#define CONFIG_MAX_QOI      37      /* QOIs of one client */
#define CONFIG_MAX_TMS      65535   /* commands of one client (QOIs x CAs, or reads) */
#define CONFIG_MAX_CA       65535
#define CONFIG_MAX_HOST_LEN 64      /* longest host name the IEC 104 stack keeps */

#define CONFIG_DEFAULT_DB_PATH "/var/run/iec60870_client/iec60870_client.db"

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
	uint8_t deferred;       /* waiting on retry_timer for room to send */
} iec_tms;

typedef bool (*iec_asdu_handler)(struct iec_client *client, int unused, CS101_ASDU asdu);
typedef void (*iec_connection_handler)(struct iec_client *client, CS104_Connection connection,
				       CS104_ConnectionEvent event);
typedef void (*iec_link_layer_handler)(struct iec_client *client, int address,
				       LinkLayerState state, CS101_Master master);
/* A deferred send that could not go out because the link went down. */
typedef void (*iec_send_error_handler)(struct iec_client *client, iec_tms *tms);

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
	iec_asdu_handler asdu_handler;
	iec_connection_handler connection_handler;
	iec_link_layer_handler link_layer_handler;
	int64_t last_updated;
	struct ubus_pipe *pipe;
	struct iec_channel *channel;

	/* Send pacing: a send refused for want of room (104 window k full,
	 * balanced 101 queue window full) is retried from the command's
	 * retry_timer while the link is up, until send_deadline (monotonic ms,
	 * 0: no deadline). send_error_handler, when set, hears of a deferred
	 * send that failed because the link went down. */
	int64_t send_deadline;
	iec_send_error_handler send_error_handler;
	uint32_t tms_deferred;  /* commands waiting for room; later sends queue behind them */
	uint8_t oa_any;         /* a run's OA of CH_RUN_OA_FIRST..LAST: joining its channel
				 * moves it to one no other client there uses */
} iec_client;

#ifdef __cplusplus
static_assert(offsetof(iec_client, cmd) == offsetof(iec_client, oa) + 4,
	      "the client key is read from oa and cmd as one 64-bit value");
#else
_Static_assert(offsetof(struct iec_client, cmd) == offsetof(struct iec_client, oa) + 4,
	       "the client key is read from oa and cmd as one 64-bit value");
#endif

typedef struct iec_config {
	hash_table *channel_pool;       /* iec_channel by channel key */
	iec_client *clients;
	uint32_t client_count;

	/* measurement database state */
	struct uloop_timeout db_watch_timer;
	struct sqlite3 *db;
	pthread_mutex_t db_lock;
	struct sqlite3_stmt *insert_stmt;
	int64_t bulk_time;
	uint32_t bulk_count;
	struct db_record *bulk;

	char *db_path;
	uint32_t db_timeout;
	float db_delete_percent;
	uint32_t db_bulk_max_age;
	uint32_t db_bulk_max_size;
	uint32_t db_bulk_watch_period;
	uint32_t db_max_page_count;
	uint8_t rpc_mode;
} iec_config;

extern iec_config g_cfg;

/* A new empty channel pool in g_cfg. Idle channels of the pool it replaces
 * are freed at once; busy ones when their last client leaves. */
int config_init(void);
/* The UCI package "iec60870_client" into g_cfg; the previous client list is released. */
int config_load(void);
/* Fills a zero-filled client (oa may be preset) from one section; on failure
 * the client has been released with client_free. */
int config_parse_client_section(struct cfgx_context *ctx, struct cfgx_section *section,
				iec_client *client);
void client_free(iec_client *client);
void config_free(iec_config *config);

/* Channel part of a client section. */
int config_parse_channel(struct cfgx_context *ctx, struct cfgx_section *section,
			 iec_client *client);
int config_parse_iec101(struct cfgx_context *ctx, struct cfgx_section *section,
			iec_client *client);
struct iec_channel *config_find_iec104(iec_config *config, const char *host, uint16_t port);
struct iec_channel *config_find_iec101(iec_config *config, const char *device);
struct iec_channel *config_create_iec104_channel(iec_config *config, const char *host,
						 uint16_t port);
int channel_pool_add(iec_config *config, struct iec_channel *channel);

/* Debug dump at log level 0. */
void config_print(const iec_config *config);
void print_channel(const struct iec_channel *channel);
void print_client(const iec_client *client);

#ifdef __cplusplus
}

namespace bollard {

/* Why one "io" element would be refused, or null when it is valid. */
const char *config_io_element_error(const char *element);

/* System commands the engine knows but does not send: a client asking for
 * one is refused, and the dump names them apart from unknown types. */
inline bool command_not_implemented(int type)
{
	switch (type) {
	case C_CI_NA_1:
	case C_CS_NA_1:
	case C_TS_NA_1:
	case C_RP_NA_1:
	case C_CD_NA_1:
	case C_TS_TA_1:
		return true;
	default:
		return false;
	}
}

} // namespace bollard
#endif

#endif
