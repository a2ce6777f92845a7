/* Channels: one IEC 104 connection or one IEC 101 master on a serial line,
 * shared by the clients that name it.
 *
 * Connection events and link-layer states cross from the library's threads
 * into the event loop through the channel's pipe; ASDUs are handed to every
 * client on the receiving thread under the channel lock, which client-table
 * changes take as well.
 */
#ifndef BOLLARD_CHANNEL_H
#define BOLLARD_CHANNEL_H

#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>

#include "ubox.h"

#include "hal_serial.h"
#include "cs101_master.h"
#include "cs104_connection.h"
#include "ltermios.h"

#include "config.h"
#include "hash_table.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Room kept in a balanced IEC 101 master's send queue (100 ASDUs, the oldest
 * dropped when full): commands beyond this many unanswered ones wait. */
#define CH101_SEND_WINDOW 32

typedef struct iec_channel {
	/* IEC 104 */
	char *host;
	uint16_t port;
	CS104_Connection connection;
	int connection_state;           /* last CS104_ConnectionEvent seen by the loop; 1 at creation */

	/* IEC 101 */
	int link_layer_address;         /* own address, balanced mode */
	serial_settings serial_settings;
	CS101_Master master;
	int link_layer_mode;            /* IEC60870_LINK_LAYER_BALANCED or _UNBALANCED */
	SerialPort serial_port;
	uint8_t port_open;
	char *device;
	int link_layer_state;           /* last LinkLayerState dispatched to the clients */

	hash_table *clients;            /* iec_client by the eight bytes at &client->oa */
	int protocol;                   /* 101 or 104 */
	uint64_t key;
	struct uloop_fd event_fd;
	int event_pipe[2];              /* read end, write end; -1 when not open */
	pthread_mutex_t lock;

	/* Engine state beyond the link itself. */
	uint8_t hex_dump;               /* g_hex_dump when the channel was made */
	uint8_t orphan;                 /* its pool was replaced: freed when the last client leaves */
	uint8_t lock_ready;
	uint8_t startdt_sent;           /* 104: a run has asked this connection for STARTDT */
	void *closer;                   /* 104: thread closing the connection off the loop, or null */
	int dispatching;                /* event-loop dispatch depth; defers an orphan's free */
	int rx_seen;                    /* a frame arrived since the poll timer last looked (atomic) */
	int tx_window;                  /* balanced 101: commands queued, not yet answered (atomic) */
	int64_t rx_last_ms;             /* unbalanced 101: when a poll last brought a frame */
	int remote_address;             /* balanced 101: peer link address given to the master, -1 none */
} iec_channel;

/* Exported and set per call from the global section: dump raw frames as hex. */
extern uint8_t g_hex_dump;

iec_channel *ch104_new(const char *host, uint16_t port);
iec_channel *ch101_new(serial_settings settings, int link_layer_mode, int link_layer_address);
uint64_t ch104_new_key(const char *host, uint16_t port);
uint64_t ch101_new_key(const char *device);

/* Originator addresses of runs that name none: answers are told apart by
 * them, so no two clients of one channel share one. */
#define CH_RUN_OA_FIRST 100u
#define CH_RUN_OA_LAST  254u

/* -1 when the client's key is taken, or (oa_any) when every OA of the run
 * range is used on the channel. */
int ch_add_client(iec_channel *channel, iec_client *client);
/* 0 also when there was nothing to delete. The last client leaving stops
 * the link (outside the channel lock, since that joins library threads);
 * an orphaned channel is then freed and must not be touched again. */
int ch_del_client(iec_channel *channel, iec_client *client);
iec_client *ch_find_client(iec_channel *channel, int oa);
/* 104: waits until a close begun by the last client's leaving is done and
 * drops the events it raised; before the connection is used again. */
void ch_wait_closed(iec_channel *channel);
void ch_free(iec_channel *channel);
/* Unbalanced 101: the client whose poll_timer polls slave sa, or null. */
iec_client *ch_poller(iec_channel *channel, uint32_t sa);

/* Library callbacks, each given the channel as parameter. */
void ch104_connection_handler(void *parameter, CS104_Connection connection,
			      CS104_ConnectionEvent event);
void ch101_link_layer_state_handler(void *parameter, int address, LinkLayerState state);
bool ch_asdu_handler(void *parameter, int address, CS101_ASDU asdu);
void ch_raw_message_handler(void *parameter, uint8_t *msg, int length, bool sent);

/* Event-loop side of the pipe and the unbalanced poll. */
void ch104_event_pipe_cb(struct uloop_fd *fd, unsigned int events);
void ch101_event_pipe_cb(struct uloop_fd *fd, unsigned int events);
void ch101_poll_timer_cb(struct uloop_timeout *timer);

/* "Idle", "Connected, STARTDT CON received", ... for the channel's last state. */
const char *channel_state_name(const iec_channel *channel);

#ifdef __cplusplus
}
#endif

#endif
