/* Client engine: connect, send commands, periodic cycles, reconnects and
 * the engine's own event and ASDU handlers. */
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <pthread.h>

#include "ubox.h"

#include "logger.h"

#include "channel.h"
#include "client.h"
#include "config.h"
#include "db.h"
#include "format.h"
#include "serial_path.h"

namespace {

// Recovers the iec_client that embeds t by subtracting the offset of its timer member, so it is
// valid only for a client's own timer (the periodic and reconnect callbacks share it); a null
// timer gives null.
iec_client *client_of_timer(uloop_timeout *t)
{
	return t ? reinterpret_cast<iec_client *>(reinterpret_cast<char *>(t) -
						  offsetof(iec_client, timer))
		 : nullptr;
}

// Same pointer arithmetic for the command whose retry_timer fired; the timer must be the
// retry_timer field of an iec_tms.
iec_tms *tms_of_retry_timer(uloop_timeout *t)
{
	return t ? reinterpret_cast<iec_tms *>(reinterpret_cast<char *>(t) -
					       offsetof(iec_tms, retry_timer))
		 : nullptr;
}

// Gives log formats a non-null string for a null client or one without a name.
const char *client_name(const iec_client *c)
{
	return c && c->name ? c->name : "unknown";
}

/* The command waits on its retry_timer; later sends of the client queue
 * behind it so that commands leave in list order. */
void defer(iec_tms *tms, int ms)
{
	// A command is counted once in tms_deferred however often it is re-armed, so the count equals
	// the number of the client's commands waiting on their retry timers.
	if (!tms->deferred) {
		tms->deferred = 1;
		tms->client->tms_deferred++;
	}
	// The callback is set on every deferral, so callers need not prepare the timer;
	// uloop_timeout_set replaces the delay of a timer that is already pending.
	tms->retry_timer.cb = cl_tms_retry_timer_cb;
	uloop_timeout_set(&tms->retry_timer, ms);
}

void undefer(iec_tms *tms)
{
	// Does nothing for a command that was never deferred, and never lets the client's count drop
	// below zero.
	if (tms->deferred) {
		tms->deferred = 0;
		if (tms->client && tms->client->tms_deferred)
			tms->client->tms_deferred--;
	}
}

/* The client a protocol's send of tms works for; null (logged) when the
 * link handle, the command or its client with a channel is missing. */
iec_client *sending_client(const void *handle, iec_tms *tms)
{
	if (!handle || !tms) {
		_log(4, "Invalid parameters to send TMS\n");
		return nullptr;
	}
	iec_client *client = tms->client;
	if (!client || !client->channel) {
		_log(4, "TMS has no associated client\n");
		return nullptr;
	}
	return client;
}

// The application layer parameters belong to the connection or master shared by every client of
// the channel, so the client's OA is written before each send; answers are then told apart by it
// in cl_oa_accepted.
void set_originator(CS101_AppLayerParameters alp, const iec_client *client)
{
	_log(0, "Setting originator address %u for client %s\n", client->oa, client_name(client));
	if (alp)
		alp->originatorAddress = static_cast<int>(client->oa);
}

// Null for any protocol other than 101 or 104; callers treat that as an unsupported protocol.
void *channel_handle(const iec_channel *ch)
{
	if (ch->protocol == 101)
		return ch->master;
	if (ch->protocol == 104)
		return ch->connection;
	return nullptr;
}

iec_io g_any_io; /* the match of a client whose IO table is empty */

} // namespace

extern "C" {

// Monotonic milliseconds, so send deadlines ignore wall-clock changes; for example 5 s and
// 250000000 ns give 5250.
int64_t cl_now_ms(void)
{
	timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

const char *CS104_ConnectionEvent_toString(CS104_ConnectionEvent event)
{
	switch (event) {
	case CS104_CONNECTION_OPENED: return "Connection opened";
	case CS104_CONNECTION_CLOSED: return "Connection closed";
	case CS104_CONNECTION_STARTDT_CON_RECEIVED: return "STARTDT CON received";
	case CS104_CONNECTION_STOPDT_CON_RECEIVED: return "STOPDT CON received";
	default: return "Unknown connection event";
	}
}

// Fails only for a null client; the handlers are installed before cl_connect, so the first events
// and ASDUs find them.
int cl_init_instance(iec_client *client, iec_connection_handler connection_handler,
		     iec_asdu_handler asdu_handler, iec_link_layer_handler link_layer_handler)
{
	if (!client) {
		_log(4, "Invalid client instance\n");
		return -1;
	}
	_log(0, "Initializing client instance %s\n", client_name(client));
	/* an attached client already receives ASDUs on the library thread */
	iec_channel *ch = client->channel;
	if (ch)
		pthread_mutex_lock(&ch->lock);
	client->connection_handler = connection_handler;
	client->asdu_handler = asdu_handler;
	client->link_layer_handler = link_layer_handler;
	if (ch)
		pthread_mutex_unlock(&ch->lock);
	return 0;
}

// A client whose first connect fails is not an init error: its timer is armed as a reconnect after
// retry_period ms; rc becomes -1 only when a handler install fails, and the loop goes on with the
// remaining clients.
int cl_init(iec_config *config)
{
	int rc = 0;

	_log(0, "Initializing clients...\n");
	if (!config)
		return -1;
	for (uint32_t i = 0; i < config->client_count; i++) {
		iec_client *c = &config->clients[i];
		if (cl_init_instance(c, cl_connection_event_handler, cl_asdu_handler,
				     cl_link_layer_state_handler) != 0) {
			_log(4, "Failed to initialize client %s\n", client_name(c));
			rc = -1;
			continue;
		}
		if (cl_connect(c) < 0) {
			_log(4, "Failed to connect client %s\n", client_name(c));
			c->timer.cb = cl_reconnect_timer_cb;
			uloop_timeout_set(&c->timer, static_cast<int>(c->retry_period));
		} else {
			_log(0, "Initialized client %s\n", client_name(c));
		}
	}
	return rc;
}

int cl_connect(iec_client *client)
{
	if (!client || !client->channel) {
		_log(4, "Invalid client or client has no associated channel\n");
		return -1;
	}
	switch (client->channel->protocol) {
	case 101:
		return cl_connect_cs101(client);
	case 104:
		return cl_connect_cs104(client);
	default:
		_log(4, "Unsupported protocol %d for client %s\n", client->channel->protocol,
		     client_name(client));
		return -1;
	}
}

// Returns 2 when transfer is already started, 0 when connected or restarted, -1 on failure;
// ch_wait_closed first lets a close begun by an earlier last client finish before the connection
// is reused.
int cl_connect_cs104(iec_client *client)
{
	iec_channel *ch = client->channel;

	ch_wait_closed(ch);
	if (!ch->connection) {
		_log(4, "Client %s has no associated IEC 104 connection\n", client_name(client));
		return -1;
	}
	_log(0, "Connecting to IEC 104 server %s:%u for client %s\n", ch->host, ch->port,
	     client_name(client));
	_log(0, "Current connection event state: %s\n",
	     CS104_ConnectionEvent_toString(static_cast<CS104_ConnectionEvent>(ch->connection_state)));
	// Several clients share one connection, so a later client's connect reuses the state the event
	// loop recorded instead of connecting again.
	switch (ch->connection_state) {
	case CS104_CONNECTION_STARTDT_CON_RECEIVED:
		_log(0, "Client %s already started STARTDT\n", client_name(client));
		return 2;
	case CS104_CONNECTION_OPENED:
		_log(0, "Client %s is already connected\n", client_name(client));
		return 0;
	case CS104_CONNECTION_STOPDT_CON_RECEIVED:
		/* still connected, transfer stopped: start it again */
		CS104_Connection_sendStartDT(ch->connection);
		// Marked OPENED, not started, so cl_send_tms_cs104 refuses commands until the STARTDT CON
		// event is recorded.
		ch->connection_state = CS104_CONNECTION_OPENED;
		return 0;
	default:
		break;
	}
	/* the connect blocks the loop: not beyond the client's own time-out */
	if (client->timeout)
		CS104_Connection_setConnectTimeout(ch->connection, client->timeout);
	if (!CS104_Connection_connect(ch->connection)) {
		_log(4, "Failed to connect to %s:%u for client %s\n", ch->host, ch->port,
		     client_name(client));
		return -1;
	}
	// The periodic cycle starts only when STARTDT CON arrives in cl_connection_event_handler, not
	// here.
	ch->connection_state = CS104_CONNECTION_OPENED;
	CS104_Connection_sendStartDT(ch->connection);
	return 0;
}

// Returns the channel's last dispatched link layer state instead of 0 on success, or -1 when the
// master is missing or the port cannot be opened.
int cl_connect_cs101(iec_client *client)
{
	iec_channel *ch = client->channel;

	if (!ch->master) {
		_log(4, "Client %s has no associated CS101 master\n", client_name(client));
		return -1;
	}
	// port_open makes the serial port open once per channel; later clients of the same device skip
	// this.
	if (!ch->port_open) {
		/* checked at each opening: a device may come and go after parsing */
		if (!serial_path_is_tty(ch->device)) {
			_log(4, "Client %s: Invalid device path %s\n", client_name(client), ch->device);
			return -1;
		}
		if (!SerialPort_open(ch->serial_port)) {
			_log(4, "Client %s: Failed to open serial port for device %s\n",
			     client_name(client), ch->device);
			return -1;
		}
		ch->port_open = 1;
	}
	_log(0, "Starting CS101 master for client %s on device %s\n", client_name(client),
	     ch->device);
	CS101_Master_addSlave(ch->master, static_cast<int>(client->sa));
	if (ch->link_layer_mode == IEC60870_LINK_LAYER_BALANCED) {
		/* the peer's address before the master thread runs: the link
		 * comes up with it, and sends need not change it under the thread */
		if (ch->remote_address != static_cast<int>(client->sa)) {
			CS101_Master_useSlaveAddress(ch->master, static_cast<int>(client->sa));
			ch->remote_address = static_cast<int>(client->sa);
		}
		CS101_Master_start(ch->master);
	}
	else {
		/* a client joining a slave that another client already polls
		 * (a read beside a configured client) starts that poll */
		iec_client *poller = client->poll_timer.cb ? client : ch_poller(ch, client->sa);
		// A poll already pending keeps its time; an idle one is set to fire at once.
		if (poller && !poller->poll_timer.pending)
			uloop_timeout_set(&poller->poll_timer, 0);
	}
	_log(1, "CS101 master started for client %s\n", client_name(client));
	return ch->link_layer_state;
}

// Stores an absolute monotonic time, 0 meaning no deadline: a deadline of 3000 ms given at 10000
// becomes 13000, and cl_tms_retry_timer_cb stops retrying once the clock reaches it.
void cl_set_send_deadline(iec_client *client, uint32_t deadline_ms)
{
	if (client)
		client->send_deadline = deadline_ms ? cl_now_ms() + deadline_ms : 0;
}

// Accepts the client's own OA and also 0, so with client OA 101 an ASDU carrying 102 is refused
// while one carrying 0 reaches every client of the channel.
bool cl_oa_accepted(const iec_client *client, int asdu_oa)
{
	/* -1: the ASDU carries no originator address */
	return client && (asdu_oa == static_cast<int>(client->oa) || asdu_oa == 0 || asdu_oa == -1);
}

// Returns 0 also when the command is skipped as already sent or deferred to its retry timer; -1
// means it was not sent and will not be retried by this call.
int cl_send_tms(void *handle, iec_tms *tms)
{
	if (!handle || !tms) {
		_log(4, "Invalid parameters to send TMS\n");
		return -1;
	}
	// Only the 101 path sets sent, and the 101 periodic cycle clears it before sending again.
	if (tms->sent) {
		_log(0, "TMS with CA %u and QOI %d for client %s was already sent, skipping\n", tms->ca,
		     tms->qoi_ioa, client_name(tms->client));
		return 0;
	}
	iec_client *client = tms->client;
	if (!client || !client->channel) {
		_log(4, "TMS has no associated client or channel\n");
		return -1;
	}
	/* keep list order behind commands already waiting for room */
	if (!tms->deferred && client->tms_deferred > 0) {
		defer(tms, CL_ROOM_RETRY_MS);
		return 0;
	}
	switch (client->channel->protocol) {
	case 101:
		return cl_send_tms_cs101(static_cast<CS101_Master>(handle), tms);
	case 104:
		return cl_send_tms_cs104(static_cast<CS104_Connection>(handle), tms);
	default:
		_log(4, "Unsupported protocol %d for client %s\n", client->channel->protocol,
		     client_name(client));
		return -1;
	}
}

// Returns -1 without deferring when transfer is not started or the send fails for a reason other
// than a full window; a full window defers the command and returns 0.
int cl_send_tms_cs104(CS104_Connection connection, iec_tms *tms)
{
	_log(0, "Sending TMS over CS104 connection\n");
	iec_client *client = sending_client(connection, tms);
	if (!client)
		return -1;
	iec_channel *ch = client->channel;
	// Asks the peer for STARTDT again so a later cycle can send, but this command is dropped.
	if (ch->connection_state != CS104_CONNECTION_STARTDT_CON_RECEIVED) {
		_log(3, "Client %s did not start transmission, cannot send TMS\n", client_name(client));
		CS104_Connection_sendStartDT(connection);
		return -1;
	}
	/* window k full: wait for the peer's acknowledgements */
	if (CS104_Connection_isTransmitBufferFull(connection)) {
		defer(tms, CL_ROOM_RETRY_MS);
		return 0;
	}
	set_originator(CS104_Connection_getAppLayerParameters(connection), client);
	_log(0, "Sending TMS of type %d for client %s\n", tms->type_id, client_name(client));
	bool ok;
	switch (tms->type_id) {
	case C_IC_NA_1:
		_log(0, "Sending interrogation command for TMS (CA=%u, QOI=%d) on client %s\n", tms->ca,
		     tms->qoi_ioa, client_name(client));
		// Only the low eight bits of qoi_ioa are sent as the qualifier.
		ok = CS104_Connection_sendInterrogationCommand(connection, CS101_COT_ACTIVATION,
							       tms->ca,
							       static_cast<QualifierOfInterrogation>(
								       tms->qoi_ioa & 0xff));
		// A failed send with the window full is treated like the check above: wait and retry
		// rather than fail.
		if (!ok && CS104_Connection_isTransmitBufferFull(connection)) {
			defer(tms, CL_ROOM_RETRY_MS);
			return 0;
		}
		if (!ok) {
			_log(3, "Failed to send interrogation command for client %s\n",
			     client_name(client));
			return -1;
		}
		break;
	case C_RD_NA_1:
		_log(0, "Sending read command for TMS (CA=%u, IOA=%u, NOO=%u) on client %s\n", tms->ca,
		     static_cast<unsigned>(tms->qoi_ioa), tms->noo, client_name(client));
#ifdef HAVE_CS104_READ_COMMAND_EX
		// read_ex asks for noo objects starting at qoi_ioa; without it a single object is read.
		ok = tms->read_ex
			? CS104_Connection_sendReadCommandEx(connection, tms->ca, tms->qoi_ioa, tms->noo)
			: CS104_Connection_sendReadCommand(connection, tms->ca, tms->qoi_ioa);
#else
		/* this lib60870 build reads one object per command */
		if (tms->read_ex && tms->noo != 1) {
			_log(4, "Client %s: reading %u objects at once is not supported by this IEC library build\n",
			     client_name(client), tms->noo);
			return -1;
		}
		ok = CS104_Connection_sendReadCommand(connection, tms->ca, tms->qoi_ioa);
#endif
		if (!ok && CS104_Connection_isTransmitBufferFull(connection)) {
			defer(tms, CL_ROOM_RETRY_MS);
			return 0;
		}
		if (!ok) {
			_log(3, "Failed to send read command for client %s\n", client_name(client));
			return -1;
		}
		break;
	default:
		_log(4, "Unsupported Information Object Type %d for TMS on client %s\n", tms->type_id,
		     client_name(client));
		return -1;
	}
	// Clearing the deferral here lowers the client's count, which lets later commands stop queuing
	// behind this one.
	undefer(tms);
	return 0;
}

// Returns 0 when sent or deferred and -1 only for a missing client or channel, a down link with a
// full window, or an unsupported type.
int cl_send_tms_cs101(CS101_Master master, iec_tms *tms)
{
	_log(0, "Sending TMS via CS101\n");
	iec_client *client = sending_client(master, tms);
	if (!client)
		return -1;
	iec_channel *ch = client->channel;
	set_originator(CS101_Master_getAppLayerParameters(master), client);
	bool unbalanced = ch->link_layer_mode == IEC60870_LINK_LAYER_UNBALANCED;
	// Unbalanced mode sets the slave address on every send; balanced mode only when it differs
	// from the last address given, tracked in remote_address.
	if (unbalanced || ch->remote_address != static_cast<int>(client->sa)) {
		CS101_Master_useSlaveAddress(master, static_cast<int>(client->sa));
		ch->remote_address = static_cast<int>(client->sa);
	}
	if (unbalanced) {
		if (!CS101_Master_isChannelReady(master, static_cast<int>(client->sa))) {
			// Repeated retries of the same command log at level 0, so a slave that stays not ready
			// is reported once per deferral.
			_log(tms->deferred ? 0 : 3,
			     "Client %s: Channel not ready for slave address %u (normal after polling)\n",
			     client_name(client), client->sa);
			defer(tms, CL_NOT_READY_RETRY_MS);
			return 0;
		}
		_log(0, "Client %s: Channel ready for slave address %u\n", client_name(client),
		     client->sa);
	} else if (__atomic_load_n(&ch->tx_window, __ATOMIC_RELAXED) >= CH101_SEND_WINDOW) {
		/* the master's queue drops its oldest entry when full: wait for answers */
		if (ch->link_layer_state == LL_STATE_ERROR) {
			_log(3, "Client %s: link is down, cannot send TMS\n", client_name(client));
			return -1;
		}
		defer(tms, CL_ROOM_RETRY_MS);
		return 0;
	}
	_log(0, "Sending TMS of type %d for client %s\n", tms->type_id, client_name(client));
	switch (tms->type_id) {
	case C_IC_NA_1:
		_log(0, "Sending interrogation command for TMS (CA=%u, QOI=%d) on client %s\n", tms->ca,
		     tms->qoi_ioa, client_name(client));
		CS101_Master_sendInterrogationCommand(master, CS101_COT_ACTIVATION, tms->ca,
						      static_cast<QualifierOfInterrogation>(
							      tms->qoi_ioa & 0xff));
		break;
	case C_RD_NA_1:
		_log(0, "Sending read command for TMS (CA=%u, IOA=%u) on client %s\n", tms->ca,
		     static_cast<unsigned>(tms->qoi_ioa), client_name(client));
		CS101_Master_sendReadCommand(master, tms->ca, tms->qoi_ioa);
		break;
	default:
		_log(4, "Unsupported Information Object Type %d for TMS on client %s\n", tms->type_id,
		     client_name(client));
		return -1;
	}
	// Unbalanced mode runs the master once to put the command on the line; balanced mode only adds
	// it to the window count, read atomically since library threads share it.
	if (unbalanced)
		CS101_Master_run(master);
	else
		__atomic_add_fetch(&ch->tx_window, 1, __ATOMIC_RELAXED);
	tms->sent = 1;
	undefer(tms);
	return 0;
}

// Every exit either clears the deferral or leaves the command re-deferred by a further send
// attempt, so tms_deferred stays equal to the commands still waiting.
void cl_tms_retry_timer_cb(uloop_timeout *timer)
{
	iec_tms *tms = tms_of_retry_timer(timer);
	if (!tms || !tms->client) {
		_log(4, "TMS retry timer got NULL TMS or client\n");
		return;
	}
	iec_client *client = tms->client;
	_log(0, "Retry timer triggered for TMS with CA %u and QOI %d on client %s\n", tms->ca,
	     tms->qoi_ioa, client_name(client));
	if (!client->channel) {
		undefer(tms);
		return;
	}
	void *handle = channel_handle(client->channel);
	if (!handle) {
		_log(4, "Unsupported protocol %d for client %s\n", client->channel->protocol,
		     client_name(client));
		undefer(tms);
		return;
	}
	// Past the client's send deadline the command is given up silently except for the log; no
	// error handler is called.
	if (client->send_deadline && cl_now_ms() >= client->send_deadline) {
		_log(3, "Client %s: no room to send TMS with CA %u and QOI %d before the deadline\n",
		     client_name(client), tms->ca, tms->qoi_ioa);
		undefer(tms);
		return;
	}
	if (cl_send_tms(handle, tms) < 0) {
		_log(4, "Failed to resend TMS with CA %u and QOI %d for client %s\n", tms->ca,
		     tms->qoi_ioa, client_name(client));
		undefer(tms);
		// The error handler is optional and receives the command that failed.
		if (client->send_error_handler)
			client->send_error_handler(client, tms);
		return;
	}
	// Still deferred means the send armed the retry timer again instead of sending.
	if (!tms->deferred)
		_log(0, "Successfully resent TMS with CA %u and QOI %d for client %s\n", tms->ca,
		     tms->qoi_ioa, client_name(client));
}

// Each cycle sends every command of the client that is not already waiting on its own retry timer,
// then counts the cycle in iteration, which received records carry.
void cl_periodic_timer_cb(uloop_timeout *timer)
{
	iec_client *client = client_of_timer(timer);
	if (!client) {
		_log(4, "Periodic timer got NULL client\n");
		return;
	}
	_log(0, "Periodic timer triggered for client %s\n", client_name(client));
	iec_channel *ch = client->channel;
	if (!ch) {
		_log(4, "Client %s has NULL channel\n", client_name(client));
		return;
	}
	void *handle;
	// For 101 the sent marks are cleared and, in unbalanced mode, the slave is polled and the
	// master run once before the commands go out.
	if (ch->protocol == 101) {
		handle = ch->master;
		/* both link modes mark what they sent; a new cycle sends again */
		for (uint32_t i = 0; i < client->tms_count; i++)
			client->tms[i].sent = 0;
		if (ch->master && ch->link_layer_mode == IEC60870_LINK_LAYER_UNBALANCED) {
			CS101_Master_pollSingleSlave(ch->master, static_cast<int>(client->sa));
			CS101_Master_run(ch->master);
		}
	} else if (ch->protocol == 104) {
		handle = ch->connection;
	} else {
		_log(4, "Unsupported protocol %d for client %s\n", ch->protocol, client_name(client));
		return;
	}
	if (!handle) {
		_log(4, "Client %s has no connection for protocol %d\n", client_name(client),
		     ch->protocol);
		return;
	}
	for (uint32_t i = 0; i < client->tms_count; i++) {
		iec_tms *t = &client->tms[i];
		// A command already deferred is left to its retry timer, so it is not sent twice in one
		// cycle.
		if (t->client != client || t->deferred)
			continue;
		if (cl_send_tms(handle, t) < 0)
			_log(4, "Failed to send TMS for client %s\n", client_name(client));
	}
	// Atomic because cl_asdu_handler reads iteration on the receiving thread to stamp records.
	__atomic_add_fetch(&client->iteration, 1, __ATOMIC_RELAXED);
	/* period 0: one cycle only */
	if (client->period)
		uloop_timeout_set(timer, static_cast<int>(client->period * 1000u));
}

// On success the same client timer becomes the periodic timer and fires at once; on failure it
// retries after retry_period ms.
void cl_reconnect_timer_cb(uloop_timeout *timer)
{
	iec_client *client = client_of_timer(timer);
	if (!client) {
		_log(4, "Reconnect timer got NULL client\n");
		return;
	}
	if (!client->channel) {
		_log(4, "Reconnect timer: client %s has NULL channel\n", client_name(client));
		return;
	}
	if (cl_connect(client) < 0) {
		_log(4, "Failed to reconnect client %s\n", client_name(client));
		uloop_timeout_set(timer, static_cast<int>(client->retry_period));
		return;
	}
	timer->cb = cl_periodic_timer_cb;
	uloop_timeout_set(timer, 0);
}

// Runs for each client of the channel; a close or an unknown event turns the client's timer into a
// reconnect, and STARTDT CON turns it into the periodic cycle starting at once.
void cl_connection_event_handler(iec_client *client, CS104_Connection, CS104_ConnectionEvent event)
{
	if (!client) {
		_log(4, "Client connection event handler got NULL client\n");
		return;
	}
	switch (event) {
	case CS104_CONNECTION_OPENED:
		_log(1, "Client %s: Connection established\n", client_name(client));
		break;
	case CS104_CONNECTION_CLOSED:
		_log(1, "Client %s: Connection closed\n", client_name(client));
		// Cancelling first stops a pending periodic cycle before the timer is reused for
		// reconnecting.
		uloop_timeout_cancel(&client->timer);
		client->timer.cb = cl_reconnect_timer_cb;
		uloop_timeout_set(&client->timer, static_cast<int>(client->retry_period));
		break;
	case CS104_CONNECTION_STARTDT_CON_RECEIVED:
		client->timer.cb = cl_periodic_timer_cb;
		uloop_timeout_set(&client->timer, 0);
		_log(1, "Client %s: STARTDT CON received\n", client_name(client));
		break;
	case CS104_CONNECTION_STOPDT_CON_RECEIVED:
		_log(0, "Client %s: STOPDT CON received\n", client_name(client));
		break;
	default:
		_log(1, "Client %s: Unknown connection event: %d\n", client_name(client),
		     static_cast<int>(event));
		client->timer.cb = cl_reconnect_timer_cb;
		uloop_timeout_set(&client->timer, static_cast<int>(client->retry_period));
		break;
	}
	client->last_updated = time(nullptr);
}

// Idle, error and busy stop the client's cycle; available restarts it at once, or after
// retry_period ms when the channel's recorded link layer state is LL_STATE_ERROR.
void cl_link_layer_state_handler(iec_client *client, int address, LinkLayerState state,
				 CS101_Master)
{
	if (!client) {
		_log(4, "Client link layer event handler got NULL client\n");
		return;
	}
	switch (state) {
	case LL_STATE_IDLE:
		_log(1, "Client %s: Link layer slave %d is idle\n", client_name(client), address);
		uloop_timeout_cancel(&client->timer);
		break;
	case LL_STATE_ERROR:
		_log(3, "Client %s: Link layer for slave %d error occurred\n", client_name(client),
		     address);
		uloop_timeout_cancel(&client->timer);
		break;
	case LL_STATE_BUSY:
		_log(1, "Client %s: Link layer slave %d is busy\n", client_name(client), address);
		uloop_timeout_cancel(&client->timer);
		break;
	case LL_STATE_AVAILABLE:
		_log(1, "Client %s: Link layer for slave %d is available\n", client_name(client),
		     address);
		client->timer.cb = cl_periodic_timer_cb;
		if (client->channel && client->channel->link_layer_state == LL_STATE_ERROR) {
			_log(1, "Client %s: Recovering from link layer error, delaying TMS by %u ms\n",
			     client_name(client), client->retry_period);
			uloop_timeout_set(&client->timer, static_cast<int>(client->retry_period));
		} else {
			uloop_timeout_set(&client->timer, 0);
		}
		break;
	default:
		_log(1, "Client %s: Unknown link layer state: %d\n", client_name(client),
		     static_cast<int>(state));
		break;
	}
	client->last_updated = time(nullptr);
}

// Runs on the receiving thread under the channel lock and always returns true; only answers
// carrying an accepted OA and a cause other than periodic or spontaneous become records.
bool cl_asdu_handler(iec_client *client, int, CS101_ASDU asdu)
{
	if (!client || !asdu) {
		_log(4, "ASDU handler got NULL client\n");
		return true;
	}
	int oa = CS101_ASDU_getOA(asdu);
	if (!cl_oa_accepted(client, oa)) {
		_log(0, "Client %s: Ignoring ASDU with OA %d (expected OA %d)\n", client_name(client),
		     oa, static_cast<int>(client->oa));
		return true;
	}
	CS101_CauseOfTransmission cot = CS101_ASDU_getCOT(asdu);
	if (cot == CS101_COT_PERIODIC || cot == CS101_COT_SPONTANEOUS) {
		_log(0, "Client %s: Ignoring ASDU with unsupported COT %s\n", client_name(client),
		     CS101_CauseOfTransmission_toString(cot));
		return true;
	}
	int type = CS101_ASDU_getTypeID(asdu);
	int count = CS101_ASDU_getNumberOfElements(asdu);
	int ca = CS101_ASDU_getCA(asdu);
	_log(0, "Client %s: Received ASDU with type %s, %d elements\n", client_name(client),
	     TypeID_toString(static_cast<TypeID>(type)), count);
	uint64_t iteration = __atomic_load_n(&client->iteration, __ATOMIC_RELAXED);

	// Each element from CS101_ASDU_getElement is destroyed on every path below, including skips.
	for (int i = 0; i < count; i++) {
		InformationObject io = CS101_ASDU_getElement(asdu, i);
		if (!io) {
			/* an outstation's undecodable element: skip it, keep the rest */
			_log(5, "(%s:%d) Assertion failed: %s\n", "src/client", 154, "io != NULL");
			continue;
		}
		int ioa = InformationObject_getObjectAddress(io);
		if (!cl_find_io_by_address(client, ca, ioa)) {
			_log(0, "InformationObject %s: IOA %u with CA %u not found in configuration - skipping\n",
			     client_name(client), static_cast<unsigned>(ioa), static_cast<unsigned>(ca));
			InformationObject_destroy(io);
			continue;
		}
		// Value-initialised so fields not set here and the unused tail of data are zero.
		db_record record{};
		// Only the low 16 bits of the client id fit the record.
		record.client_id = static_cast<uint16_t>(client->id & 0xffff);
		record.type = type;
		record.ca = ca;
		record.ioa = ioa;
		record.cot = cot;
		record.iteration = iteration;

		bool formatted = false;
		blob_buf b{};
		if (blob_buf_init(&b, 0) != 0) {
			_log(4, "Failed to initialize blob buffer\n");
		} else {
			bool skip = false;
			if (CS101_ASDU_isNegative(asdu)) {
				blobmsg_add_u8(&b, "negative", 1);
			} else if (type == C_IC_NA_1) {
				_log(3, "Cannot format positive Interrogation Command ASDU as IO data\n");
				skip = true;
			}
			if (!skip) {
				format_data_blobmsg(&b, io, type, client);
				char *json = blobmsg_format_json(b.head, true);
				/* a cut rendering is no JSON document: refuse it instead */
				size_t len = json ? strlen(json) : 0;
				// The JSON and its terminator must fit data: with a 256-byte field, 255 characters
				// are stored and 256 are refused.
				if (json && len >= sizeof(record.data)) {
					_log(3, "Client %s: JSON data of %zu bytes exceeds the record\n",
					     client_name(client), len);
					free(json);
				} else if (json) {
					_log(0, "Client %s: Formatted JSON data: %s\n", client_name(client),
					     json);
					memcpy(record.data, json, len + 1);
					free(json);
					formatted = true;
					if (db_push(&record) != 0)
						_log(4, "Failed to push data to database for client %s\n",
						     client_name(client));
				}
			}
			blob_buf_free(&b);
			if (skip) {
				InformationObject_destroy(io);
				continue;
			}
		}
		// Also logged when blob init fails or the JSON was too long, since both leave formatted
		// false.
		if (!formatted)
			_log(4, "Failed to format IO data to JSON for client %s\n", client_name(client));
		InformationObject_destroy(io);
	}
	_log(0, "Client %s: Finished processing ASDU\n", client_name(client));
	return true;
}

// A null table matches nothing, while an empty one matches every address by returning the shared
// g_any_io; otherwise the key built from CA and IOA is looked up.
iec_io *cl_find_io_by_address(iec_client *client, int ca, int ioa)
{
	if (!client || !client->io_table)
		return nullptr;
	if (hash_table_size(client->io_table) == 0)
		return &g_any_io;
	uint64_t key = io_new_key(static_cast<uint32_t>(ca), static_cast<uint32_t>(ioa));
	_log(0, "Looking for IO with key: %llx\n", static_cast<unsigned long long>(key));
	return static_cast<iec_io *>(hash_table_find(client->io_table, &key));
}

// Linear search for the first interrogation command with this CA and qualifier; read commands
// never match.
iec_tms *cl_find_tms_by_qoi(iec_client *client, int ca, int qoi)
{
	if (!client || !client->tms)
		return nullptr;
	for (uint32_t i = 0; i < client->tms_count; i++) {
		iec_tms *t = &client->tms[i];
		if (t->type_id == C_IC_NA_1 && t->ca == ca && t->qoi_ioa == qoi) {
			_log(0, "Found TMS with CA %u and QOI %d for client %s\n", t->ca, qoi,
			     client_name(client));
			return t;
		}
	}
	return nullptr;
}

} // extern "C"
