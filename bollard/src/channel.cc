/* Channels: the IEC stack objects, the event relay into the loop and the
 * client table. */
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "logger.h"

#include "channel.h"
#include "client.h"
#include "config.h"

namespace {

// Recovers the channel from its uloop_fd by subtracting the offset of event_fd, so it is only
// valid for the event_fd member of an iec_channel; a null fd gives null.
iec_channel *channel_of_fd(uloop_fd *fd)
{
	return fd ? reinterpret_cast<iec_channel *>(reinterpret_cast<char *>(fd) -
						     offsetof(iec_channel, event_fd))
		  : nullptr;
}

// Recovers the client from its poll_timer member in the same way; any other uloop_timeout would
// give a wrong pointer.
iec_client *client_of_poll_timer(uloop_timeout *t)
{
	return t ? reinterpret_cast<iec_client *>(reinterpret_cast<char *>(t) -
						  offsetof(iec_client, poll_timer))
		 : nullptr;
}

// The table is given the address of the client's oa field as key, so the OA must not change while
// the client is in the table.
const void *client_key(const iec_client *client)
{
	return &client->oa;
}

bool open_pipe(iec_channel *ch)
{
	// On failure both ends are set to -1 so that ch_free, which closes every end that is not
	// negative, closes nothing it does not own.
	if (pipe2(ch->event_pipe, O_CLOEXEC) != 0) {
		ch->event_pipe[0] = ch->event_pipe[1] = -1;
		return false;
	}
	/* the loop reads only when readable; draining must not block */
	fcntl(ch->event_pipe[0], F_SETFL, fcntl(ch->event_pipe[0], F_GETFL) | O_NONBLOCK);
	return true;
}

bool init_lock(iec_channel *ch)
{
	if (pthread_mutex_init(&ch->lock, nullptr) != 0)
		return false;
	// lock_ready tells ch_free whether there is a mutex to destroy, since a channel can be freed
	// before init_lock ran or after it failed.
	ch->lock_ready = 1;
	return true;
}

/* Events still queued for a link that has just been stopped describe the
 * old connection; a later client must not see them. */
void drain_pipe(iec_channel *ch)
{
	char buf[256];

	// A channel whose pipe was never opened has nothing to drain.
	if (ch->event_pipe[0] < 0)
		return;
	// Reads in 256-byte chunks until read returns 0 or fails, which on the non-blocking end
	// includes EAGAIN once the pipe is empty.
	while (read(ch->event_pipe[0], buf, sizeof(buf)) > 0)
		;
}

/* Closing a connection joins its receive thread, which looks at the close
 * request only between waits of up to 100 ms: that wait is spent on a thread
 * of its own, not on the loop. */
void close_off_loop(iec_channel *ch)
{
	// The handle is copied into the lambda so the thread does not read the channel.
	CS104_Connection connection = ch->connection;
	try {
		// The thread is joined and deleted by ch_wait_closed, which must run before another close
		// or before the connection is destroyed.
		ch->closer = new std::thread([connection] { CS104_Connection_close(connection); });
	} catch (...) {
		// If the thread cannot be created, the close runs here on the loop and closer stays null.
		CS104_Connection_close(connection);
	}
}

/* Clients of the table in slot order, copied so that handlers may add or
 * remove clients while the list is walked. */
std::vector<iec_client *> client_snapshot(iec_channel *ch)
{
	std::vector<iec_client *> out;

	// Reserving the table size up front means the callback's push_back does not reallocate for a
	// table of that size.
	out.reserve(hash_table_size(ch->clients));
	hash_table_foreach(
		ch->clients,
		[](const void *, void *value, void *user) {
			static_cast<std::vector<iec_client *> *>(user)->push_back(
				static_cast<iec_client *>(value));
		},
		&out);
	return out;
}

bool oa_in_use(iec_channel *ch, uint32_t oa)
{
	// Walks a fresh snapshot per call, so pick_free_oa costs one scan of the clients for each
	// candidate it tries.
	for (iec_client *c : client_snapshot(ch))
		if (c->oa == oa)
			return true;
	return false;
}

/* The first OA of the run range from client->oa on (wrapping) that no
 * client of the channel uses, whatever its command; false when none is free. */
bool pick_free_oa(iec_channel *ch, iec_client *client)
{
	// Worked example: with a run range of 10..12 the span is 3; a client asking for OA 11 gets
	// start 1 and tries 11, 12, then 10.
	const uint32_t span = CH_RUN_OA_LAST - CH_RUN_OA_FIRST + 1;
	// An OA below the range starts the search at the first OA; one above it still lands inside the
	// range through the modulo.
	uint32_t start = client->oa >= CH_RUN_OA_FIRST ? client->oa - CH_RUN_OA_FIRST : 0;
	for (uint32_t i = 0; i < span; i++) {
		uint32_t oa = CH_RUN_OA_FIRST + (start + i) % span;
		if (!oa_in_use(ch, oa)) {
			// The client keeps its own OA when that one is free, and the log line appears only
			// when it is moved.
			if (oa != client->oa)
				_log(0, "Client %s: OA %u is used on the channel, taking OA %u\n", client->name,
				     client->oa, oa);
			client->oa = oa;
			return true;
		}
	}
	return false;
}

bool still_attached(iec_channel *ch, iec_client *client)
{
	// A handler may have removed this client, or another client may now hold the same OA, so only
	// the exact pointer found under its key counts as attached.
	return client && hash_table_find(ch->clients, client_key(client)) == client;
}

/* A dispatch that ended with its orphaned channel empty frees it. */
void end_dispatch(iec_channel *ch)
{
	// dispatching counts loop callbacks walking the clients; ch_del_client leaves an empty orphan
	// channel in place while it is non-zero, and the last dispatch to end frees it here.
	if (--ch->dispatching == 0 && ch->orphan && hash_table_size(ch->clients) == 0)
		ch_free(ch);
}

bool write_all(int fd, const void *buf, size_t len, ssize_t *written)
{
	// Only EINTR is retried; a short write returns false with the byte count in *written, and a
	// failed one leaves -1 there with errno set.
	ssize_t n;

	do
		n = write(fd, buf, len);
	while (n < 0 && errno == EINTR);
	*written = n;
	// The messages written are one or two ints, well under PIPE_BUF, so a pipe write of them is
	// all or nothing.
	return n == static_cast<ssize_t>(len);
}

bool is_command_answer(CS101_ASDU asdu)
{
	int type = CS101_ASDU_getTypeID(asdu);
	int cot = CS101_ASDU_getCOT(asdu);

	// An activation confirmation of an interrogation command counts as an answer.
	if (cot == CS101_COT_ACTIVATION_CON && type == C_IC_NA_1)
		return true;
	// Negative answers with a COT in the range from unknown type to unknown IOA count only for
	// interrogation and read commands.
	if (cot >= CS101_COT_UNKNOWN_TYPE_ID && cot <= CS101_COT_UNKNOWN_IOA)
		return type == C_IC_NA_1 || type == C_RD_NA_1;
	// Any ASDU sent with COT request, such as the answer to a read, counts as an answer.
	return cot == CS101_COT_REQUEST;
}

/* The client that polls slave sa for the channel, other than skip. */
iec_client *poller_for(iec_channel *ch, uint32_t sa, const iec_client *skip)
{
	// A client polls when poll_timer.cb is set, whether or not its timer is currently armed.
	for (iec_client *c : client_snapshot(ch))
		if (c != skip && c->sa == sa && c->poll_timer.cb)
			return c;
	return nullptr;
}

iec_client *client_with_sa(iec_channel *ch, uint32_t sa, const iec_client *skip)
{
	for (iec_client *c : client_snapshot(ch))
		if (c != skip && c->sa == sa)
			return c;
	return nullptr;
}

#ifdef HAVE_SERIAL_PORT_FLOW_CONTROL
SerialPort create_serial_port(const char *device, const serial_settings &settings)
{
	uint8_t parity = SERIAL_PORT_PARITY_NONE;
	// Only the first letter of the setting is read, in either case; an unknown or empty letter
	// gives no parity.
	switch (settings.parity[0]) {
	case 'E': case 'e': parity = SERIAL_PORT_PARITY_EVEN; break;
	case 'O': case 'o': parity = SERIAL_PORT_PARITY_ODD; break;
	case 'M': case 'm': parity = SERIAL_PORT_PARITY_MARK; break;
	case 'S': case 's': parity = SERIAL_PORT_PARITY_SPACE; break;
	default: break;
	}
	uint8_t flow = SERIAL_PORT_FLOW_NONE;
	// R selects RTS/CTS and X selects XON/XOFF; anything else gives no flow control.
	switch (settings.flowcontrol[0]) {
	case 'R': case 'r': flow = SERIAL_PORT_FLOW_RTSCTS; break;
	case 'X': case 'x': flow = SERIAL_PORT_FLOW_XONXOFF; break;
	default: break;
	}
	return SerialPort_create(device, static_cast<int>(settings.baudrate), settings.databits,
				 parity, settings.stopbits, flow);
}
#else
/* This lib60870 build takes a parity letter (none, even, odd; any other
 * letter would open the port odd) and has no flow-control setting: what it
 * cannot do is refused, never opened as something else. */
SerialPort create_serial_port(const char *device, const serial_settings &settings)
{
	// N is the default, so an empty or unknown parity letter opens the port without parity.
	char parity = 'N';
	switch (settings.parity[0]) {
	case 'E': case 'e': parity = 'E'; break;
	case 'O': case 'o': parity = 'O'; break;
	case 'M': case 'm': case 'S': case 's':
		_log(4, "Parity %.*s of device %s is not supported by this IEC library build\n",
		     static_cast<int>(sizeof(settings.parity)), settings.parity, device);
		// Returning null makes ch101_new log the failure and free the channel.
		return nullptr;
	default: break;
	}
	switch (settings.flowcontrol[0]) {
	case 'R': case 'r': case 'X': case 'x':
		_log(4, "Flow control %.*s of device %s is not supported by this IEC library build\n",
		     static_cast<int>(sizeof(settings.flowcontrol)), settings.flowcontrol, device);
		return nullptr;
	default: break;
	}
	return SerialPort_create(device, static_cast<int>(settings.baudrate), settings.databits,
				 parity, settings.stopbits);
}
#endif

} // namespace

extern "C" {

// Copied into each channel when it is created, so a later change reaches only channels created
// afterwards.
uint8_t g_hex_dump = 0;

uint64_t ch104_new_key(const char *host, uint16_t port)
{
	// The host hash is OR'ed with the port shifted to bit 48; a null host hashes as an empty
	// string.
	return static_cast<uint64_t>(hash_djb2(host ? host : "")) |
	       static_cast<uint64_t>(port) << 48;
}

uint64_t ch101_new_key(const char *device)
{
	// Serial channels are keyed on the device path alone; a null device hashes as an empty string.
	return hash_djb2(device ? device : "");
}

iec_channel *ch104_new(const char *host, uint16_t port)
{
	// calloc leaves every pointer, flag and counter at zero, which ch_free relies on when creating
	// fails partway.
	auto *ch = static_cast<iec_channel *>(calloc(1, sizeof(iec_channel)));
	if (!ch) {
		_log(4, "Failed to allocate memory for IEC 104 channel\n");
		return nullptr;
	}
	// Set before the first failure path so that ch_free does not close descriptor 0.
	ch->event_pipe[0] = ch->event_pipe[1] = -1;
	ch->protocol = 104;
	ch->key = ch104_new_key(host, port);
	ch->host = strdup(host ? host : "");
	ch->port = port;
	ch->connection_state = CS104_CONNECTION_CLOSED;
	ch->hex_dump = g_hex_dump;
	// Checked after the plain fields are set; ch_free copes with a channel in any of these partial
	// states.
	if (!ch->host) {
		_log(4, "Failed to allocate memory for IEC 104 channel\n");
		ch_free(ch);
		return nullptr;
	}
	ch->connection = CS104_Connection_create(ch->host, port);
	if (!ch->connection) {
		_log(4, "Failed to create IEC 104 connection for %s:%u\n", ch->host, port);
		ch_free(ch);
		return nullptr;
	}
	if (!init_lock(ch)) {
		_log(4, "Failed to initialize lock for IEC 104 channel %s:%u\n", ch->host, port);
		ch_free(ch);
		return nullptr;
	}
	if (!open_pipe(ch)) {
		_log(4, "Failed to create pipe for IEC 104 channel %s:%u: %s\n", ch->host, port,
		     strerror(errno));
		ch_free(ch);
		return nullptr;
	}
	// Both handlers receive the channel as their parameter and may run on the library's threads,
	// which is why events go through the pipe.
	CS104_Connection_setConnectionHandler(ch->connection, ch104_connection_handler, ch);
	CS104_Connection_setASDUReceivedHandler(ch->connection, ch_asdu_handler, ch);
	ch->event_fd.fd = ch->event_pipe[0];
	ch->event_fd.cb = ch104_event_pipe_cb;
	// The loop reads the pipe and calls ch104_event_pipe_cb; from here on ch_free must also remove
	// this fd.
	if (uloop_fd_add(&ch->event_fd, ULOOP_READ) != 0) {
		_log(4, "Failed to add IEC 104 channel %s:%u connection event fd to uloop\n",
		     ch->host, port);
		ch_free(ch);
		return nullptr;
	}
	if (ch->hex_dump)
		CS104_Connection_setRawMessageHandler(ch->connection, ch_raw_message_handler, ch);
	_log(0, "Allocated IEC 104 channel for %s:%u\n", ch->host, port);
	return ch;
}

iec_channel *ch101_new(serial_settings settings, int link_layer_mode, int link_layer_address)
{
	auto *ch = static_cast<iec_channel *>(calloc(1, sizeof(iec_channel)));
	if (!ch) {
		_log(4, "Failed to allocate memory for IEC 101 channel\n");
		return nullptr;
	}
	// The settings are a copy, so terminating the device name here changes only the channel's own
	// copy.
	settings.device[sizeof(settings.device) - 1] = '\0';
	ch->event_pipe[0] = ch->event_pipe[1] = -1;
	ch->protocol = 101;
	ch->key = ch101_new_key(settings.device);
	ch->device = strdup(settings.device);
	ch->link_layer_mode = link_layer_mode;
	ch->link_layer_address = link_layer_address;
	// -1 is the initial value of remote_address.
	ch->remote_address = -1;
	ch->serial_settings = settings;
	ch->hex_dump = g_hex_dump;
	if (!ch->device) {
		_log(4, "Failed to allocate memory for IEC 101 channel\n");
		ch_free(ch);
		return nullptr;
	}
	if (!init_lock(ch)) {
		_log(4, "Failed to initialize lock for IEC 101 channel %s\n", ch->device);
		ch_free(ch);
		return nullptr;
	}
	// Parity or flow control the library build cannot handle leaves this null and ends creation.
	ch->serial_port = create_serial_port(ch->device, settings);
	if (!ch->serial_port) {
		_log(4, "Failed to create serial port for device %s\n", ch->device);
		ch_free(ch);
		return nullptr;
	}
	ch->master = CS101_Master_create(ch->serial_port, nullptr, nullptr,
					 static_cast<IEC60870_LinkLayerMode>(link_layer_mode));
	if (!ch->master) {
		_log(4, "Failed to create CS101 master for device %s\n", ch->device);
		ch_free(ch);
		return nullptr;
	}
	// Only balanced mode gives the master its own link address.
	if (link_layer_mode == IEC60870_LINK_LAYER_BALANCED)
		CS101_Master_setOwnAddress(ch->master, link_layer_address);
	_log(0, "Allocated IEC 101 channel for device %s\n", ch->device);
	if (!open_pipe(ch)) {
		_log(4, "Failed to create pipe for IEC 101 channel %s: %s\n", ch->device,
		     strerror(errno));
		ch_free(ch);
		return nullptr;
	}
	/* Always installed: the unbalanced poll paces itself on received
	 * frames; the dump itself follows hex_dump. */
	CS101_Master_setRawMessageHandler(ch->master, ch_raw_message_handler, ch);
	// State changes are written to the pipe and handled on the loop in ch101_event_pipe_cb.
	CS101_Master_setLinkLayerStateChanged(ch->master, ch101_link_layer_state_handler, ch);
	CS101_Master_setASDUReceivedHandler(ch->master, ch_asdu_handler, ch);
	ch->event_fd.fd = ch->event_pipe[0];
	ch->event_fd.cb = ch101_event_pipe_cb;
	if (uloop_fd_add(&ch->event_fd, ULOOP_READ) != 0) {
		_log(4, "Failed to add IEC 101 channel %s connection event fd to uloop\n", ch->device);
		ch_free(ch);
		return nullptr;
	}
	_log(0, "Allocated IEC 101 channel for %s\n", ch->device);
	return ch;
}

void ch104_connection_handler(void *parameter, CS104_Connection, CS104_ConnectionEvent event)
{
	// parameter is the channel registered with the connection in ch104_new.
	auto *ch = static_cast<iec_channel *>(parameter);

	if (!ch) {
		_log(4, "Channel event handler got NULL channel\n");
		return;
	}
	// A channel whose pipe failed to open has no way to reach the loop, so the event is dropped.
	if (ch->event_pipe[1] < 0) {
		_log(4, "Channel %s:%u has invalid pipe for connection events\n", ch->host, ch->port);
		return;
	}
	_log(0, "Channel %s:%u connection event: %s\n", ch->host, ch->port,
	     CS104_ConnectionEvent_toString(event));
	// The event is widened to an int so every message on the pipe has the same size, which the
	// reader checks.
	int ev = event;
	ssize_t n;
	if (!write_all(ch->event_pipe[1], &ev, sizeof(ev), &n))
		_log(3, "Failed to write response to UBUS pipe: %s\n", strerror(errno));
	else
		_log(0, "Wrote %zd bytes to connection event pipe for channel %s:%u\n", n, ch->host,
		     ch->port);
}

// Runs on the loop: takes one event per call and hands it to each attached client's connection
// handler.
void ch104_event_pipe_cb(uloop_fd *fd, unsigned int)
{
	_log(0, "Connection event piped callback triggered\n");
	iec_channel *ch = channel_of_fd(fd);
	if (!ch) {
		_log(4, "Connection event piped callback got NULL channel\n");
		return;
	}
	int ev;
	// Exactly one int is read per call, so events queued together are taken one call at a time.
	ssize_t n = read(ch->event_pipe[0], &ev, sizeof(ev));
	if (n <= 0) {
		// EAGAIN only means there was nothing to read and is not logged.
		if (n == 0 || errno != EAGAIN)
			_log(4, "Failed to read connection event from pipe for channel %s:%u: %s\n",
			     ch->host, ch->port, n == 0 ? "end of file" : strerror(errno));
		return;
	}
	// A partial message is dropped.
	if (n != sizeof(ev))
		return;
	/* the connection being closed reports its end: nobody listens to it */
	if (ch->closer)
		return;
	_log(0, "Channel %s:%u connection event: %d\n", ch->host, ch->port, ev);
	ch->connection_state = ev;
	// Raised while the handlers run so that a handler deleting the last client of an orphaned
	// channel does not free it underneath this loop; end_dispatch lowers it.
	ch->dispatching++;
	for (iec_client *c : client_snapshot(ch)) {
		_log(0, "Foreach client connection event handler called\n");
		if (!still_attached(ch, c))
			continue;
		if (!c->channel) {
			_log(4, "Client %s has no associated channel\n", c->name);
			continue;
		}
		_log(0, "Invoking client %s connection event handler for event %d\n", c->name, ev);
		if (!c->connection_handler) {
			_log(0, "Client has no connection event handler, skipping\n");
			continue;
		}
		if (!ch->connection) {
			_log(4, "Client %s has no associated connection\n", c->name);
			continue;
		}
		// The handler is given the channel's connection rather than the one the library passed
		// with the event.
		c->connection_handler(c, ch->connection, static_cast<CS104_ConnectionEvent>(ev));
	}
	end_dispatch(ch);
}

void ch101_link_layer_state_handler(void *parameter, int address, LinkLayerState state)
{
	auto *ch = static_cast<iec_channel *>(parameter);

	if (!ch) {
		_log(4, "Link layer state changed handler got NULL channel\n");
		return;
	}
	// Any state change counts as traffic for the poll timer's pacing.
	__atomic_store_n(&ch->rx_seen, 1, __ATOMIC_RELAXED);
	// After a link error no command answers are awaited, so the send window is emptied.
	if (state == LL_STATE_ERROR)
		__atomic_store_n(&ch->tx_window, 0, __ATOMIC_RELAXED);
	if (ch->event_pipe[1] < 0) {
		_log(4, "Channel %s has invalid pipe for link layer state changes\n", ch->device);
		return;
	}
	_log(0, "Channel %s link layer state changed: %d\n", ch->device, static_cast<int>(state));
	// Address and state travel together as two ints, read back as one message by
	// ch101_event_pipe_cb.
	int msg[2] = { address, static_cast<int>(state) };
	ssize_t n;
	if (!write_all(ch->event_pipe[1], msg, sizeof(msg), &n))
		_log(3, "Failed to write link layer state to pipe: %s\n", strerror(errno));
	else
		_log(0, "Wrote %zd bytes to link layer state change pipe for channel %s\n", n,
		     ch->device);
}

void ch101_event_pipe_cb(uloop_fd *fd, unsigned int)
{
	_log(0, "Link layer state changed piped callback triggered\n");
	iec_channel *ch = channel_of_fd(fd);
	if (!ch) {
		_log(4, "Link layer state changed piped callback got NULL channel\n");
		return;
	}
	int msg[2];
	ssize_t n = read(ch->event_pipe[0], msg, sizeof(msg));
	if (n <= 0) {
		if (n == 0 || errno != EAGAIN)
			_log(4, "Failed to read link layer state from pipe for channel %s: %s\n",
			     ch->device, n == 0 ? "end of file" : strerror(errno));
		return;
	}
	// A short read is dropped, as for the 104 events.
	if (n != sizeof(msg))
		return;
	int address = msg[0], state = msg[1];
	_log(0, "Channel link layer state changed to %d\n", state);
	// Guards against freeing during the walk, as in ch104_event_pipe_cb.
	ch->dispatching++;
	for (iec_client *c : client_snapshot(ch)) {
		_log(0, "Foreach client link layer event handler called\n");
		if (!still_attached(ch, c))
			continue;
		if (!c->channel) {
			_log(4, "Client %s has no associated channel\n", c->name);
			continue;
		}
		_log(0, "Invoking client %s link layer state changed handler for state %d\n", c->name,
		     state);
		if (!c->link_layer_handler) {
			_log(0, "Client has no link layer state changed handler, skipping\n");
			continue;
		}
		if (!ch->master) {
			_log(4, "Client %s has no associated connection\n", c->name);
			continue;
		}
		c->link_layer_handler(c, address, static_cast<LinkLayerState>(state), ch->master);
	}
	/* handlers see the previous state while they run */
	ch->link_layer_state = state;
	end_dispatch(ch);
}

bool ch_asdu_handler(void *parameter, int, CS101_ASDU asdu)
{
	_log(0, "ASDU handler called\n");
	auto *ch = static_cast<iec_channel *>(parameter);
	if (!ch) {
		_log(4, "ASDU handler got NULL channel\n");
		return false;
	}
	// Any received ASDU counts as traffic for the poll pacing.
	__atomic_store_n(&ch->rx_seen, 1, __ATOMIC_RELAXED);
	if (asdu && ch->protocol == 101 && ch->link_layer_mode == IEC60870_LINK_LAYER_BALANCED &&
	    is_command_answer(asdu)) {
		// Lowers tx_window by one per command answer with a compare-exchange loop, never below
		// zero: a window of 2 becomes 1, one of 0 stays 0.
		int w = __atomic_load_n(&ch->tx_window, __ATOMIC_RELAXED);
		while (w > 0 && !__atomic_compare_exchange_n(&ch->tx_window, &w, w - 1, false,
							     __ATOMIC_RELAXED, __ATOMIC_RELAXED))
			;
	}
	// The lock is held while the client handlers run, so a handler must not call ch_add_client or
	// ch_del_client, which take the same mutex.
	pthread_mutex_lock(&ch->lock);
	hash_table *t = ch->clients;
	// Walks the table's slots directly instead of taking a snapshot, skipping slots whose hash is
	// at or below HASH_TABLE_DELETED.
	for (uint32_t i = 0; t && i < t->capacity; i++) {
		if (t->hashes[i] <= HASH_TABLE_DELETED)
			continue;
		auto *c = static_cast<iec_client *>(t->values[i]);
		if (!c || !asdu) {
			_log(4, "ASDU handler got NULL client\n");
			continue;
		}
		if (!c->asdu_handler) {
			_log(0, "Client %s has no ASDU receive handler, skipping\n", c->name);
			continue;
		}
		c->asdu_handler(c, 0, asdu);
	}
	pthread_mutex_unlock(&ch->lock);
	// Every ASDU is reported handled, whether or not a client took it.
	return true;
}

void ch_raw_message_handler(void *parameter, uint8_t *msg, int length, bool sent)
{
	auto *ch = static_cast<iec_channel *>(parameter);

	if (!ch)
		return;
	// Non-empty received frames mark traffic even when no dump is wanted, which the unbalanced
	// poll pacing needs.
	if (!sent && length > 0)
		__atomic_store_n(&ch->rx_seen, 1, __ATOMIC_RELAXED);
	if (!ch->hex_dump)
		return;
	char label[512];
	if (ch->protocol == 101)
		snprintf(label, sizeof(label), "%s", ch->device ? ch->device : "");
	else if (ch->protocol == 104)
		snprintf(label, sizeof(label), "%s:%u", ch->host ? ch->host : "", ch->port);
	else
		snprintf(label, sizeof(label), "Unknown");
	_log(0, sent ? "Channel %s SEND:\n" : "Channel %s RCVD:\n", label);
	if (!msg || length <= 0)
		return;
	// Three characters per byte plus the terminator: for 2 bytes, 7 bytes are allocated for the 6
	// characters.
	auto *text = static_cast<char *>(malloc(3 * static_cast<size_t>(length) + 1));
	if (!text)
		return;
	// Each snprintf writes two hex digits, a space and a terminator, and the next one overwrites
	// that terminator.
	for (int i = 0; i < length; i++)
		snprintf(text + 3 * i, 4, "%02X ", msg[i]);
	_log(0, "%s\n", text);
	free(text);
}

int ch_add_client(iec_channel *channel, iec_client *client)
{
	if (!channel || !client) {
		_log(4, "Invalid parameters to add client to channel\n");
		return -1;
	}
	// In unbalanced mode the first client of a slave address becomes its poller; later clients of
	// that address do not.
	bool poller = false;
	if (channel->protocol == 101) {
		_log(0, "Adding client %s to IEC 101 channel %s\n", client->name, channel->device);
		if (channel->link_layer_mode == IEC60870_LINK_LAYER_UNBALANCED &&
		    !(channel->clients && poller_for(channel, client->sa, client)))
			poller = true;
	} else if (channel->protocol == 104) {
		_log(0, "Adding client %s to IEC 104 channel %s:%u\n", client->name, channel->host,
		     channel->port);
	} else {
		_log(4, "Unsupported protocol %d to add client %s to channel\n", channel->protocol,
		     client->name);
		return -1;
	}
	// The table is created on the first add, so before that poller_for is not consulted.
	if (!channel->clients) {
		channel->clients = hash_table_init();
		if (!channel->clients) {
			_log(4, "Failed to initialize client hash table for channel\n");
			return -1;
		}
	}
	/* the key is read from oa: settled before the client enters the table */
	if (client->oa_any && !pick_free_oa(channel, client)) {
		_log(4, "No free originator address for client %s on the channel\n", client->name);
		return -1;
	}
	pthread_mutex_lock(&channel->lock);
	int rc = -1;
	// A client whose OA is already in the table is refused with -1, and the existing entry is
	// kept.
	if (!hash_table_find(channel->clients, client_key(client)))
		rc = hash_table_add(channel->clients, client_key(client), client) == HASH_TABLE_ADDED
			     ? 0 : -1;
	pthread_mutex_unlock(&channel->lock);
	if (rc != 0) {
		_log(4, "Failed to add client %s to channel\n", client->name);
		return -1;
	}
	// Set only after the client is in the table; a refused client keeps its previous channel
	// pointer.
	client->channel = channel;
	if (poller) {
		/* armed when the client connects */
		_log(0, "Setting poll timer for unbalanced mode for client %s\n", client->name);
		// Only the callback is set here; a timer with no callback is never polled by poller_for.
		client->poll_timer.cb = ch101_poll_timer_cb;
	}
	return 0;
}

void ch101_poll_timer_cb(uloop_timeout *timer)
{
	// Polls the client's slave, runs the master once, and sets the next delay from the traffic
	// that arrived meanwhile.
	iec_client *client = client_of_poll_timer(timer);
	if (!client) {
		_log(4, "Client poll timer got NULL client\n");
		return;
	}
	iec_channel *ch = client->channel;
	if (!ch) {
		_log(4, "Client %s has no associated channel\n", client->name);
		return;
	}
	_log(0, "Polling single slave for client %s %d\n", client->name, static_cast<int>(client->sa));
	// Cleared before the poll so that only frames arriving during this tick are counted.
	__atomic_store_n(&ch->rx_seen, 0, __ATOMIC_RELAXED);
	CS101_Master_pollSingleSlave(ch->master, static_cast<int>(client->sa));
	CS101_Master_run(ch->master);
	/* one request/answer per tick is too slow for a large interrogation:
	 * while frames keep coming, poll again at once */
	int64_t now = cl_now_ms();
	// Reads and clears the flag in one step; if anything arrived, the next poll is scheduled with
	// a delay of 0.
	if (__atomic_exchange_n(&ch->rx_seen, 0, __ATOMIC_RELAXED)) {
		ch->rx_last_ms = now;
		uloop_timeout_set(timer, 0);
	} else {
		// With no traffic this tick, a frame seen less than one poll period ago keeps the short
		// busy interval; otherwise the full period applies.
		bool answer_due = now - ch->rx_last_ms < CL_POLL_PERIOD_MS;
		uloop_timeout_set(timer, answer_due ? CL_POLL_BUSY_MS : CL_POLL_PERIOD_MS);
	}
}

int ch_del_client(iec_channel *channel, iec_client *client)
{
	if (!channel || !client) {
		_log(4, "Invalid parameters to delete client from channel\n");
		return -1;
	}
	if (!channel->clients) {
		_log(3, "Channel has no client table to delete client %s\n", client->name);
		return 0;
	}
	_log(0, "Deleting client %s key %d from channel\n", client->name,
	     static_cast<int>(client->oa));
	int removed = 0;
	// Only the exact client stored under its OA is removed; a different client with the same OA is
	// left alone.
	if (hash_table_find(channel->clients, client_key(client)) == client) {
		pthread_mutex_lock(&channel->lock);
		removed = hash_table_remove(channel->clients, client_key(client));
		pthread_mutex_unlock(&channel->lock);
	}
	// Deleting a client that is not in the table returns 0 and changes nothing else.
	if (!removed) {
		_log(4, "Client %s not found in channel to delete\n", client->name);
		return 0;
	}
	client->channel = nullptr;
	// Read after the removal, so empty means this was the last client.
	bool empty = hash_table_size(channel->clients) == 0;
	/* Clients without handlers (configured ones loaded by the plug-in) never
	 * use the link: it stops when the last client that does leaves. */
	bool idle = empty;
	if (!idle) {
		idle = true;
		for (iec_client *c : client_snapshot(channel))
			if (c->asdu_handler || c->connection_handler || c->link_layer_handler)
				idle = false;
	}
	int rc = 0;

	if (channel->protocol == 101) {
		_log(0, "Deleted client %s from IEC 101 channel %s\n", client->name, channel->device);
		/* another client of the same slave takes over its poll */
		if (client->poll_timer.cb == ch101_poll_timer_cb) {
			// Remembers whether this client's poll was armed, so the next poller continues the
			// polling only if it was.
			bool armed = client->poll_timer.pending;
			uloop_timeout_cancel(&client->poll_timer);
			// The next client of the same slave address takes over the poll and, if the poll was
			// armed, starts after one full period.
			iec_client *next = client_with_sa(channel, client->sa, client);
			if (next) {
				next->poll_timer.cb = ch101_poll_timer_cb;
				if (armed)
					uloop_timeout_set(&next->poll_timer, CL_POLL_PERIOD_MS);
			}
		}
		if (idle) {
			_log(0, "No more clients in IEC 101 channel %s\n", channel->device);
			if (channel->master)
				CS101_Master_stop(channel->master);
			/* the line is free for another channel of the device, and
			 * nobody is left to hear the polls */
			for (iec_client *c : client_snapshot(channel))
				uloop_timeout_cancel(&c->poll_timer);
			// port_open says whether the port is open; it is cleared so that a later run knows to
			// open the port again.
			if (channel->port_open && channel->serial_port) {
				SerialPort_close(channel->serial_port);
				channel->port_open = 0;
			}
			__atomic_store_n(&channel->tx_window, 0, __ATOMIC_RELAXED);
		}
	} else if (channel->protocol == 104) {
		_log(0, "Deleted client %s from IEC 104 channel %s:%u\n", client->name, channel->host,
		     channel->port);
		if (idle) {
			_log(0, "No more clients in IEC 104 channel %s:%u\n", channel->host,
			     channel->port);
			channel->connection_state = CS104_CONNECTION_CLOSED;
			if (channel->connection) {
				// Joins a previous close thread first, since closer holds only one thread.
				ch_wait_closed(channel);
				// STOPDT is sent on the loop before the close is handed to a thread.
				CS104_Connection_sendStopDT(channel->connection);
				close_off_loop(channel);
			}
		}
	} else {
		_log(4, "Unsupported protocol %d to delete client %s from channel\n",
		     channel->protocol, client->name);
		rc = -1;
	}
	/* a stopped link's queued events must not reach the next run */
	if (idle)
		drain_pipe(channel);
	// An orphaned channel that is now empty is freed here unless a dispatch is running, so the
	// caller must not use the channel after this call.
	if (empty && channel->orphan && channel->dispatching == 0)
		ch_free(channel);
	return rc;
}

iec_client *ch_find_client(iec_channel *channel, int oa)
{
	if (!channel || !channel->clients) {
		_log(3, "Channel or client table is NULL when finding client with OA %d\n", oa);
		return nullptr;
	}
	// A linear search over a snapshot comparing OAs as ints, returning the first match.
	for (iec_client *c : client_snapshot(channel))
		if (static_cast<int>(c->oa) == oa)
			return c;
	_log(0, "Client with OA %d not found in channel\n", oa);
	return nullptr;
}

// Tears down the stack objects, strings, table, fd and mutex, tolerating every partially built
// state that ch104_new and ch101_new can leave.
void ch_free(iec_channel *channel)
{
	if (!channel)
		return;
	_log(0, "Freeing channel\n");
	if (channel->protocol == 101) {
		if (channel->master) {
			_log(0, "Destroying IEC 101 master\n");
			// The master is stopped before it is destroyed.
			CS101_Master_stop(channel->master);
			CS101_Master_destroy(channel->master);
		}
		if (channel->serial_port) {
			SerialPort_close(channel->serial_port);
			SerialPort_destroy(channel->serial_port);
		}
	} else if (channel->protocol == 104 && channel->connection) {
		_log(0, "Destroying IEC 104 connection\n");
		// A running close thread still uses the connection, so it is joined before the connection
		// is destroyed.
		ch_wait_closed(channel);
		CS104_Connection_destroy(channel->connection);
	}
	free(channel->device);
	free(channel->host);
	hash_table_free(channel->clients);
	// Only an fd that uloop has registered is removed from the loop.
	if (channel->event_fd.registered)
		uloop_fd_delete(&channel->event_fd);
	for (int fd : channel->event_pipe)
		if (fd >= 0)
			close(fd);
	// The mutex is destroyed only when init_lock succeeded.
	if (channel->lock_ready)
		pthread_mutex_destroy(&channel->lock);
	free(channel);
}

void ch_wait_closed(iec_channel *channel)
{
	if (!channel || !channel->closer)
		return;
	auto *closer = static_cast<std::thread *>(channel->closer);
	// Blocks the caller until the close has finished.
	closer->join();
	delete closer;
	channel->closer = nullptr;
	// Events that the closed connection piped meanwhile belong to the old link and are discarded.
	drain_pipe(channel);
	channel->connection_state = CS104_CONNECTION_CLOSED;
}

iec_client *ch_poller(iec_channel *channel, uint32_t sa)
{
	// Null-safe wrapper returning the client that polls slave sa, if any.
	return channel && channel->clients ? poller_for(channel, sa, nullptr) : nullptr;
}

const char *channel_state_name(const iec_channel *channel)
{
	if (!channel)
		return "Unknown";
	if (channel->protocol == 101) {
		// A 101 channel reports the link layer state last applied by ch101_event_pipe_cb.
		switch (channel->link_layer_state) {
		case LL_STATE_IDLE: return "Idle";
		case LL_STATE_ERROR: return "Error";
		case LL_STATE_BUSY: return "Busy";
		case LL_STATE_AVAILABLE: return "Available";
		default: return "Unknown";
		}
	}
	if (channel->protocol == 104) {
		// A 104 channel reports the last connection event value piped to the loop, or the closed
		// value set when the link stops.
		switch (channel->connection_state) {
		case 0: return "Connected";
		case 1: return "Disconnected";
		case 2: return "Connected, STARTDT CON received";
		case 3: return "Connected, STOPDT CON received";
		case 4: return "Failed";
		default: return "Unknown";
		}
	}
	return "Unknown";
}

} // extern "C"
