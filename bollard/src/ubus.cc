// The local "test" and "scan" runs: request to test client, commands out,
// information objects in, one answer through the run's pipe.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <memory>
#include <random>

#include <cfgx.h>
#include "ubox.h"
#include <libubus.h>
#include <ubusmsg.h>

#include "channel.h"
#include "client.h"
#include "config.h"
#include "format.h"
#include "logger.h"
#include "request_check.h"
#include "runs.h"
#include "ubus.h"

namespace bollard {
namespace {

// Causes that report an unknown type, cause, CA or IOA: they answer a command.
bool cot_is_unknown(int cot)
{
	// Any cause from unknown type through unknown IOA makes test_asdu_cb treat the ASDU as
	// negative.
	return cot >= CS101_COT_UNKNOWN_TYPE_ID && cot <= CS101_COT_UNKNOWN_IOA;
}

const char *client_name(const iec_client *client)
{
	return client->name ? client->name : "N/A";
}

// Originator addresses 100..254 for runs without "oa": one generator for the
// process, seeded once, so quick successive calls do not repeat an address.
// Joining the channel moves it on to one that no other client there uses.
uint32_t random_oa()
{
	// Seeded once, on the first call, from random_device mixed with the current time.
	static std::mt19937 gen{ std::random_device{}() ^ (uint32_t) time(nullptr) };
	// With the bounds 100 and 254 there are 155 values: gen() % 155 gives 0..154, and adding 100
	// gives 100..254.
	return CH_RUN_OA_FIRST + (uint32_t) (gen() % (CH_RUN_OA_LAST - CH_RUN_OA_FIRST + 1));
}

// Frees the buffer on every return path of send_error_reply and ubus_scan_cb, including the
// failure of blob_buf_init.
struct blob_buf_guard {
	struct blob_buf b = {};
	~blob_buf_guard() { blob_buf_free(&b); }
};

// Owns the parse context of parse_run, so each early return frees it.
struct cfgx_guard {
	struct cfgx_context *ctx = nullptr;
	~cfgx_guard() { cfgx_context_free(ctx); }
};

// Appends one IO entry to the run's reply; -1 once the reply would no longer
// fit in one bus message (the run is then answered with an error).
int append_io_entry(struct blob_buf *buf, InformationObject object, iec_client *client,
		    CS101_ASDU asdu)
{
	int type = CS101_ASDU_getTypeID(asdu);
	int cot = CS101_ASDU_getCOT(asdu);

	_log(0, "Formatting IO data to blobmsg\n");
	void *entry = blobmsg_open_table(buf, nullptr);
	blobmsg_add_string(buf, "type", TypeID_toString((TypeID) type));
	blobmsg_add_u32(buf, "typeid", (uint32_t) type);
	blobmsg_add_u32(buf, "ca", (uint32_t) CS101_ASDU_getCA(asdu));
	blobmsg_add_u32(buf, "ioa", (uint32_t) InformationObject_getObjectAddress(object));
	blobmsg_add_string(buf, "cot", CS101_CauseOfTransmission_toString((CS101_CauseOfTransmission) cot));
	blobmsg_add_u32(buf, "cotid", (uint32_t) cot);
	// The negative key appears only when it is set.
	if (CS101_ASDU_isNegative(asdu))
		blobmsg_add_u8(buf, "negative", 1);
	void *data = blobmsg_open_table(buf, "data");
	// The contents of "data" depend on the type id and are left to format_data_blobmsg.
	format_data_blobmsg(buf, object, type, client);
	blobmsg_close_table(buf, data);
	blobmsg_close_table(buf, entry);

	// The size is checked after the entry is appended, with REPLY_ENVELOPE added to the used size.
	// The entry that crosses UBUS_MAX_MSGLEN therefore stays in the buffer, and the error written
	// to the pipe ends the run.
	if (blob_buf_used(buf) + REPLY_ENVELOPE > UBUS_MAX_MSGLEN) {
		_log(3, "Client %s: reply reached the bus message limit\n", client_name(client));
		pipe_write_error(client->pipe, "Reply too large");
		return -1;
	}
	return 0;
}

// An element the library could not decode: reported, skipped, never fatal.
void report_missing_element()
{
	// Logs a fixed text; the index of the missing element is not reported.
	_log(5, "(%s:%d) Assertion failed: %s\n", "src/ubus", 531, "io != NULL");
}

// Answers the run only when each C_IC_NA_1 entry has reached activation termination; entries of
// other types do not hold it back. Example: two interrogations, one terminated and one still at
// activation confirmation, means no answer yet.
void complete_interrogation(iec_client *client)
{
	for (uint32_t i = 0; i < client->tms_count; i++) {
		const iec_tms *t = &client->tms[i];
		_log(0, "UBUS ASDU check IC completion called for TMS (CA=%d, QOI=%d, COT=%s) client %s\n",
		     t->ca, t->qoi_ioa, CS101_CauseOfTransmission_toString((CS101_CauseOfTransmission) t->cot),
		     client_name(client));
	}
	// This check runs on every interrogation answer, so the run is answered once the last QOI
	// terminates.
	for (uint32_t i = 0; i < client->tms_count; i++)
		if (client->tms[i].type_id == C_IC_NA_1 && client->tms[i].cot != CS101_COT_ACTIVATION_TERMINATION)
			return;
	_log(0, "Client %s: Interrogation command completed, signaling TMS condition variable\n",
	     client_name(client));
	pipe_write_reply(client->pipe);
}

// Unlike complete_interrogation, this needs each entry, whatever its type, to carry the request
// cause before the run is answered.
void complete_reads(iec_client *client)
{
	for (uint32_t i = 0; i < client->tms_count; i++) {
		const iec_tms *t = &client->tms[i];
		_log(0, "UBUS ASDU check RC completion called for TMS (CA=%d, IOA=%d, COT=%s) client %s\n",
		     t->ca, t->qoi_ioa, CS101_CauseOfTransmission_toString((CS101_CauseOfTransmission) t->cot),
		     client_name(client));
	}
	for (uint32_t i = 0; i < client->tms_count; i++)
		if (client->tms[i].cot != CS101_COT_REQUEST)
			return;
	_log(0, "Client %s: Read command completed, signaling TMS condition variable\n", client_name(client));
	pipe_write_reply(client->pipe);
}

// Confirmations and terminations of interrogations (type 100).
void handle_interrogation(iec_client *client, CS101_ASDU asdu, bool negative)
{
	// reply is a member of the pipe, so appends go straight into the run's answer.
	ubus_pipe *pipe = client->pipe;
	int ca = CS101_ASDU_getCA(asdu);
	int cot = CS101_ASDU_getCOT(asdu);

	// A refused interrogation is appended to the reply and its entry is marked terminated. It then
	// falls through to the common path below, which sees the termination and may complete the run.
	if (negative) {
		_log(0, "Client %s: negative ASDU received, signaling TMS condition variable\n", client_name(client));
		InformationObject io = CS101_ASDU_getElement(asdu, 0);
		if (!io) {
			_log(4, "Client %s: Failed to get InterrogationCommand from negative ASDU\n", client_name(client));
			pipe_write_error(pipe, "Failed to get InterrogationCommand from negative ASDU");
			return;
		}
		int qoi = InterrogationCommand_getQOI((InterrogationCommand) io);
		int rc = append_io_entry(&pipe->reply, io, client, asdu);
		InformationObject_destroy(io);
		// On a size failure append_io_entry has already written the error, so the entry is left
		// unmarked.
		if (rc < 0)
			return;
		// a refused interrogation will not be terminated: it ends here
		iec_tms *tms = cl_find_tms_by_qoi(client, ca, qoi);
		if (tms)
			tms->cot = CS101_COT_ACTIVATION_TERMINATION;
	}

	// The element is fetched again on both paths, because the one taken in the negative branch has
	// been destroyed.
	InformationObject io = CS101_ASDU_getElement(asdu, 0);
	if (!io) {
		_log(4, "Client %s: Failed to get InterrogationCommand from ASDU\n", client_name(client));
		return;
	}
	int qoi = InterrogationCommand_getQOI((InterrogationCommand) io);
	InformationObject_destroy(io);

	iec_tms *tms = cl_find_tms_by_qoi(client, ca, qoi);
	if (!tms) {
		_log(4, "Client %s: Failed to find TMS for ASDU completion check\n", client_name(client));
		return;
	}
	// Termination is sticky. Example: a negative confirmation marked ACT_TERM above, and its own
	// cause is not written over it here. A late confirmation cannot reopen a terminated QOI
	// either.
	if (tms->cot != CS101_COT_ACTIVATION_TERMINATION)
		tms->cot = cot;
	_log(0, "Client %s: received COT ACT_TERMINATION for interrogation command qoi=%d\n",
	     client_name(client), qoi);
	complete_interrogation(client);
}

// Answers to reads: data with cause 5, or a negative confirmation.
void handle_read_answer(iec_client *client, CS101_ASDU asdu, bool negative)
{
	ubus_pipe *pipe = client->pipe;

	_log(0, "Client %s: ASDU is a response to a read command, handling read command logic\n",
	     client_name(client));
	_log(0, "Handling read command ASDU\n");

	// Only element 0 is read, so a read answer is matched by its first object.
	InformationObject io = CS101_ASDU_getElement(asdu, 0);
	if (!io) {
		if (negative) {
			_log(4, "Client %s: Failed to get InterrogationCommand from negative ASDU\n", client_name(client));
			pipe_write_error(pipe, "Failed to get InterrogationCommand from negative ASDU");
		} else {
			_log(4, "Client %s: Failed to get InterrogationCommand from ASDU\n", client_name(client));
		}
		return;
	}
	int ioa = InformationObject_getObjectAddress(io);
	int ca = CS101_ASDU_getCA(asdu);
	// Only a negative answer is appended here. The objects of a positive answer were appended by
	// the loop in test_asdu_cb before it called this.
	if (negative) {
		_log(0, "Client %s: negative ASDU received, signaling TMS condition variable\n", client_name(client));
		int rc = append_io_entry(&pipe->reply, io, client, asdu);
		if (rc < 0) {
			InformationObject_destroy(io);
			return;
		}
	}
	InformationObject_destroy(io);

	// Example: reads of IOA 7 on CA 1 and on CA 2. An answer from CA 1 marks only the first, and
	// complete_reads still waits for the second.
	for (uint32_t i = 0; i < client->tms_count; i++) {
		iec_tms *t = &client->tms[i];
		// the same IOA may be read on several CAs: each answer ends its own read
		if (t->type_id == C_RD_NA_1 && t->qoi_ioa == ioa && t->ca == ca && t->cot != CS101_COT_REQUEST)
			t->cot = CS101_COT_REQUEST;
	}
	complete_reads(client);
}

// Returns true on every path, handled or ignored.
bool test_asdu_cb(iec_client *client, int unused, CS101_ASDU asdu)
{
	(void) unused;
	if (!client) {
		_log(4, "ASDU handler got NULL client\n");
		return true;
	}
	_log(0, "UBUS ASDU received handler called for client %s\n", client_name(client));
	ubus_pipe *pipe = client->pipe;
	if (!pipe) {
		_log(0, "Client %s: No UBUS pipe associated, ignoring ASDU\n", client_name(client));
		return true;
	}
	// Checked before anything is appended, so the reply buffer no longer changes once the run has
	// been answered.
	if (pipe->answered.load())
		return true; // the first result has been given; the rest is not wanted

	int cot = CS101_ASDU_getCOT(asdu);
	// Periodic and spontaneous data are never part of a run's answer, even for a configured
	// object.
	if (cot == CS101_COT_PERIODIC || cot == CS101_COT_SPONTANEOUS) {
		_log(0, "Client %s: Ignoring ASDU with unsupported COT %s\n", client_name(client),
		     CS101_CauseOfTransmission_toString((CS101_CauseOfTransmission) cot));
		return true;
	}
	int oa = CS101_ASDU_getOA(asdu);
	// ASDUs whose originator address the client does not accept are dropped before any entry or
	// reply changes.
	if (!cl_oa_accepted(client, oa)) {
		_log(0, "Client %s: Ignoring ASDU with OA %u, expected OA %u\n", client_name(client),
		     (unsigned) oa, client->oa);
		return true;
	}

	int type = CS101_ASDU_getTypeID(asdu);
	// The P/N bit and the unknown-cause replies take the same path, so a device that answers
	// "unknown IOA" ends the read or interrogation as a refusal.
	bool negative = CS101_ASDU_isNegative(asdu) || cot_is_unknown(cot);

	if (type == C_IC_NA_1) {
		handle_interrogation(client, asdu, negative);
		return true;
	}
	// A positive read answer falls through to the loop, so its objects are appended before the
	// read is marked done.
	if (type == C_RD_NA_1 && negative) {
		handle_read_answer(client, asdu, true);
		return true;
	}

	int count = CS101_ASDU_getNumberOfElements(asdu);
	_log(0, "Client %s: Received ASDU with type %s, %d elements\n", client_name(client),
	     TypeID_toString((TypeID) type), count);
	int ca = CS101_ASDU_getCA(asdu);
	for (int i = 0; i < count; i++) {
		InformationObject io = CS101_ASDU_getElement(asdu, i);
		if (!io) {
			report_missing_element();
			continue;
		}
		int ioa = InformationObject_getObjectAddress(io);
		int rc = 0;
		// Only objects configured for this client under this CA and IOA are appended. Others are
		// logged and skipped, and every fetched element is still destroyed.
		if (cl_find_io_by_address(client, ca, ioa))
			rc = append_io_entry(&pipe->reply, io, client, asdu);
		else
			_log(0, "InformationObject %s: IOA %u with CA %u not found in configuration - skipping\n",
			     client_name(client), (unsigned) ioa, (unsigned) ca);
		InformationObject_destroy(io);
		// Stops at the first oversize entry; the error is already in the pipe.
		if (rc < 0)
			return true;
	}

	// Data with the request cause ends a read. Other causes, such as interrogated data, are only
	// appended, and the interrogation's termination ends the run.
	if (cot == CS101_COT_REQUEST)
		handle_read_answer(client, asdu, false);
	return true;
}

// Sends every command not yet sent; reports the first failure into the pipe.
void send_pending(iec_client *client, void *handle, const char *log_fmt, const char *error)
{
	for (uint32_t i = 0; i < client->tms_count; i++) {
		iec_tms *t = &client->tms[i];
		// Skipping sent entries keeps a repeated STARTDT CON or a link that comes back from
		// sending a command twice.
		if (t->sent) {
			_log(0, "UBUS Client %s: TMS with CA %u and QOI %d was already sent, skipping\n",
			     client_name(client), t->ca, t->qoi_ioa);
			continue;
		}
		// The loop goes on after a failure, so the remaining commands are still tried.
		if (cl_send_tms(handle, t) != 0) {
			_log(4, log_fmt, client_name(client));
			pipe_write_error(client->pipe, error);
		}
	}
}

void test_connection_cb(iec_client *client, CS104_Connection connection, CS104_ConnectionEvent event)
{
	if (!client) {
		_log(4, "Connection event handler got NULL client\n");
		return;
	}
	iec_channel *channel = client->channel;
	switch (event) {
	case CS104_CONNECTION_OPENED:
		_log(1, "UBUS Client %s: Connection established\n", client_name(client));
		// the run that connected asks once for every run of the channel
		if (channel && !channel->startdt_sent) {
			channel->startdt_sent = 1;
			// Only the connecting run asks; later runs of the channel see startdt_sent set and
			// wait for the confirmation.
			CS104_Connection_sendStartDT(connection);
		}
		break;
	case CS104_CONNECTION_CLOSED:
		_log(1, "UBUS Client %s: Connection closed\n", client_name(client));
		// Cleared so that the next connection of the channel asks for STARTDT again.
		if (channel)
			channel->startdt_sent = 0;
		pipe_write_error(client->pipe, "Connection closed");
		break;
	case CS104_CONNECTION_FAILED:
		// the connect runs on the library's thread; its failure ends here
		_log(4, "Failed to connect IEC client\n");
		if (channel)
			channel->startdt_sent = 0;
		// Unlike a closed connection, a failed connect fails the pipe with a bus status.
		pipe_fail(client->pipe, "Failed to connect IEC client", UBUS_STATUS_UNKNOWN_ERROR);
		break;
	case CS104_CONNECTION_STARTDT_CON_RECEIVED:
		_log(0, "UBUS Client %s: STARTDT CON received\n", client_name(client));
		// Commands of an IEC 104 run that waited go out only once STARTDT is confirmed.
		send_pending(client, connection, "UBUS Client %s: Failed to send TMS after STARTDT CON\n",
			     "Failed to send TMS after STARTDT CON");
		break;
	case CS104_CONNECTION_STOPDT_CON_RECEIVED:
		_log(0, "UBUS Client %s: STOPDT CON received\n", client_name(client));
		break;
	default:
		_log(4, "UBUS Client %s: Unknown connection event: %d\n", client_name(client), (int) event);
		pipe_write_error(client->pipe, "Unknown connection event");
		break;
	}
}

void test_link_layer_cb(iec_client *client, int address, LinkLayerState state, CS101_Master master)
{
	(void) address;
	if (!client) {
		_log(4, "Link layer event handler got NULL client\n");
		return;
	}
	_log(0, "UBUS Client %s: Link layer state changed to %d\n", client_name(client), (int) state);
	switch (state) {
	// Idle, error and busy are only logged; the run's time-out ends a link that never becomes
	// available.
	case LL_STATE_IDLE:
		_log(0, "UBUS Client %s: Link layer is idle\n", client_name(client));
		break;
	case LL_STATE_ERROR:
		_log(3, "UBUS Client %s: Link layer error occurred\n", client_name(client));
		break;
	case LL_STATE_BUSY:
		_log(0, "UBUS Client %s: Link layer is busy\n", client_name(client));
		break;
	case LL_STATE_AVAILABLE:
		_log(1, "UBUS Client %s: Link layer is available\n", client_name(client));
		// Available is the only state that sends, and only while the client still has a pipe.
		if (client->pipe)
			send_pending(client, master, "UBUS Client %s: Failed to send TMS after link layer available\n",
				     "Failed to send TMS after link layer available");
		break;
	default:
		_log(3, "UBUS Client %s: Unknown link layer state: %d\n", client_name(client), (int) state);
		break;
	}
}

// A deferred send that the link's loss made impossible.
void test_send_error_cb(iec_client *client, iec_tms *tms)
{
	(void) tms;
	_log(4, "Client %s: Failed to send TMS message\n", client_name(client));
	pipe_write_error(client->pipe, "Failed to send TMS message");
}

// The link is usable now: send every command in list order.
void send_now(iec_client *client)
{
	iec_channel *channel = client->channel;
	void *handle;

	_log(0, "Connection established immediately, sending TMS messages\n");
	_log(0, "Sending test TMS messages...\n");
	// The send handle depends on the protocol: the master for 101, the connection for 104. Any
	// other protocol fails the run without sending.
	if (channel->protocol == 101) {
		handle = channel->master;
	} else if (channel->protocol == 104) {
		_log(0, "Client %s: last event = %d\n", client_name(client), channel->connection_state);
		handle = channel->connection;
	} else {
		_log(4, "Unsupported protocol %d for client %s\n", channel->protocol, client_name(client));
		pipe_write_error(client->pipe, "Unsupported protocol");
		return;
	}
	// Unlike send_pending, this ignores the sent flags and tries each entry in list order.
	for (uint32_t i = 0; i < client->tms_count; i++) {
		if (cl_send_tms(handle, &client->tms[i]) != 0) {
			_log(4, "Client %s: Failed to send TMS message\n", client_name(client));
			pipe_write_error(client->pipe, "Failed to send TMS message");
		}
	}
}

// Parses the request into the run's client; the text of the failed step,
// or null. Nothing is sent yet: the run scheduler starts the run.
const char *parse_run(ubus_pipe *pipe, struct blob_attr *msg)
{
	iec_client *client = &pipe->client;
	cfgx_guard cfg;

	// A missing message is refused with the same text as a failed section.
	if (!msg)
		return "Failed to append section from blobmsg";
	cfg.ctx = cfgx_context_init_blobmsg();
	if (!cfg.ctx)
		return "Failed to initialize cfgx context from blobmsg";
	struct cfgx_section *section = cfgx_context_append_section_blobmsg(cfg.ctx, msg);
	if (!section)
		return "Failed to append section from blobmsg";
	// Whatever id parsing gave the section is freed and replaced with "1".
	free(section->id);
	section->id = strdup("1");
	if (!section->id)
		return "Failed to allocate memory for section id";

	request_check check;
	// On refusal check.detail holds the reason; it is moved into the pipe so test_start adds it to
	// the error reply.
	if (!check_test_request(cfg.ctx, section, check)) {
		_log(3, "Refused argument: %s\n", check.detail.c_str());
		pipe->detail = std::move(check.detail);
		return "Failed to parse client section from blobmsg";
	}
	pipe->warnings = std::move(check.warnings);

	// Only a missing "oa" gets a random address. It is set before config_parse_client_section
	// reads the section.
	char *oa = cfgx_section_get_string(cfg.ctx, section, "oa");
	if (!oa) {
		client->oa = random_oa();
		client->oa_any = 1;
		_log(0, "Client %s: Randomized OA to %u\n", client_name(client), client->oa);
	}
	free(oa);

	if (config_parse_client_section(cfg.ctx, section, client) != 0)
		return "Failed to parse client section from blobmsg";
	print_client(client);
	// The pipe is linked only after the client is parsed, so the handlers installed later reach
	// this run.
	client->pipe = pipe;

	// A run without commands is refused before it reaches the scheduler.
	if (client->tms_count == 0)
		return "No commands to send";

	iec_channel *channel = client->channel;
	// A null channel is let through here; run_launch then fails the run at connect.
	if (channel && channel->protocol != 101 && channel->protocol != 104)
		return "Unsupported protocol for ubus operation";
	if (channel && channel->protocol == 101) {
		// Only IEC 101 runs get a serial device, which the scheduler uses to run one run per
		// device. With no device the path is "", so all such runs wait for each other.
		pipe->serial_device = strdup(channel->device ? channel->device : "");
		if (!pipe->serial_device)
			return "Failed to create UBUS pipe for test response";
	}
	return nullptr;
}

// IEC 104 without blocking the loop: the library's thread connects and
// reports the outcome as a connection event. 2 when STARTDT is confirmed
// already, 0 when the run waits for it.
int connect_cs104(iec_client *client)
{
	iec_channel *ch = client->channel;

	ch_wait_closed(ch);
	switch (ch->connection_state) {
	// Example: another run of the channel already has STARTDT confirmed, so this run returns 2 and
	// run_launch sends at once.
	case CS104_CONNECTION_STARTDT_CON_RECEIVED:
		return 2;
	case CS104_CONNECTION_OPENED:
		// connecting, or connected and waiting for STARTDT CON
		return 0;
	// After STOPDT the open connection is restarted rather than reconnected. The state is set to
	// OPENED, so this run and later ones wait for the confirmation.
	case CS104_CONNECTION_STOPDT_CON_RECEIVED:
		CS104_Connection_sendStartDT(ch->connection);
		ch->startdt_sent = 1;
		ch->connection_state = CS104_CONNECTION_OPENED;
		return 0;
	default:
		break;
	}
	_log(0, "Connecting to IEC 104 server %s:%u for client %s\n", ch->host, ch->port,
	     client_name(client));
	// bounded by the run: a release joins a connect still under way
	CS104_Connection_setConnectTimeout(ch->connection, client->timeout ? client->timeout : 1);
	ch->startdt_sent = 0;
	// OPENED is set before connectAsync, so runs launched meanwhile take the OPENED case and wait
	// instead of connecting a second time.
	ch->connection_state = CS104_CONNECTION_OPENED;
	CS104_Connection_connectAsync(ch->connection);
	return 0;
}

} // namespace

void run_launch(ubus_pipe *pipe)
{
	iec_client *client = &pipe->client;
	iec_channel *channel = client->channel;
	int rc;

	// The handlers installed depend on the protocol: IEC 101 gets link-layer events, IEC 104 gets
	// connection events. A run with no channel gets only the ASDU handler and fails at connect
	// below.
	if (!channel)
		rc = cl_init_instance(client, nullptr, test_asdu_cb, nullptr);
	else if (channel->protocol == 101)
		rc = cl_init_instance(client, nullptr, test_asdu_cb, test_link_layer_cb);
	else
		rc = cl_init_instance(client, test_connection_cb, test_asdu_cb, nullptr);
	if (rc != 0) {
		_log(4, "Failed to initialize IEC client instance\n");
		pipe_fail(pipe, "Failed to initialize IEC client instance", UBUS_STATUS_UNKNOWN_ERROR);
		return;
	}
	// Deferred sends that fail report into this run's pipe.
	client->send_error_handler = test_send_error_cb;
	cl_set_send_deadline(client, client->timeout);

	_log(0, "Setting UBUS pipe timeout to %u ms\n", client->timeout);
	if (!channel)
		rc = -1;
	else if (channel->protocol == 104)
		rc = connect_cs104(client);
	else
		rc = cl_connect(client);
	// Only negative results fail the run. 2 and 3 mean the link is usable now; any other value
	// waits for a link-layer or connection event, which calls send_pending.
	if (rc < 0) {
		_log(4, "Failed to connect IEC client\n");
		pipe_fail(pipe, "Failed to connect IEC client", UBUS_STATUS_UNKNOWN_ERROR);
		return;
	}
	if (rc == 2 || rc == 3) {
		send_now(client);
	} else {
		_log(0, "state=%s c=%d\n", channel_state_name(channel), rc);
		_log(0, "Connection not established immediately, waiting for connection event callback to send TMS messages\n");
	}
}

namespace {

void send_error_reply(struct ubus_context *ctx, struct ubus_request_data *req, const char *text,
		      const std::string &detail = std::string())
{
	blob_buf_guard g;

	// Nothing is sent on failure here, and the caller still returns its own status.
	if (blob_buf_init(&g.b, 0) != 0) {
		_log(4, "Failed to initialize blob buffer\n");
		return;
	}
	blobmsg_add_string(&g.b, "error", text);
	// detail is added only when check_test_request set one.
	if (!detail.empty())
		blobmsg_add_string(&g.b, "detail", detail.c_str());
	if (ubus_send_reply(ctx, req, g.b.head) != 0)
		_log(4, "Failed to send reply: %s\n", text);
}

// The reader of "test" and "scan": relays the answer to the deferred request.
void test_pipe_read_cb(ubus_pipe *pipe, struct blob_attr *reply)
{
	// With no reply body, the call is completed with status -2 and no data.
	if (!reply) {
		_log(4, "Failed to allocate memory for buffer\n");
		ubus_complete_deferred_request(pipe->ctx, &pipe->req, -2);
		return;
	}
	int rc = ubus_send_reply(pipe->ctx, &pipe->req, reply);
	if (rc != 0)
		_log(4, "Failed to send reply to the deferred request: %s\n", ubus_strerror(rc));
	// A send failure's status takes precedence; otherwise the call ends with the pipe's
	// fail_status.
	ubus_complete_deferred_request(pipe->ctx, &pipe->req, rc != 0 ? rc : pipe->fail_status);
}

} // namespace

// The entries must stay in the order of the __TEST_ indices. test_policy is read only in this
// file; parse_run parses the request through cfgx.
const struct blobmsg_policy test_policy[__TEST_MAX] = {
	{ "name", BLOBMSG_TYPE_STRING },
	{ "proto", BLOBMSG_TYPE_INT64 },
	{ "ip", BLOBMSG_TYPE_STRING },
	{ "port", BLOBMSG_TYPE_INT64 },
	{ "timeout", BLOBMSG_TYPE_INT64 },
	{ "cmd", BLOBMSG_TYPE_INT64 },
	{ "qoi", BLOBMSG_TYPE_ARRAY },
	{ "io", BLOBMSG_TYPE_ARRAY },
	{ "device", BLOBMSG_TYPE_STRING },
	{ "baudrate", BLOBMSG_TYPE_INT64 },
	{ "databits", BLOBMSG_TYPE_INT64 },
	{ "stopbits", BLOBMSG_TYPE_INT64 },
	{ "parity", BLOBMSG_TYPE_STRING },
	{ "flowcontrol", BLOBMSG_TYPE_STRING },
	{ "sa", BLOBMSG_TYPE_INT64 },
	{ "balanced", BLOBMSG_TYPE_INT64 },
	{ "link_layer_address", BLOBMSG_TYPE_INT64 },
	{ "oa", BLOBMSG_TYPE_INT64 },
};

// The entries must stay in the order of the __SCAN_ indices, because ubus_scan_cb reads tb[i] and
// scan_policy[i] together.
const struct blobmsg_policy scan_policy[__SCAN_MAX] = {
	{ "proto", BLOBMSG_TYPE_INT32 },
	{ "ip", BLOBMSG_TYPE_STRING },
	{ "port", BLOBMSG_TYPE_INT32 },
	{ "ca", BLOBMSG_TYPE_ARRAY },
	{ "device", BLOBMSG_TYPE_STRING },
	{ "baudrate", BLOBMSG_TYPE_INT32 },
	{ "databits", BLOBMSG_TYPE_INT32 },
	{ "stopbits", BLOBMSG_TYPE_INT32 },
	{ "parity", BLOBMSG_TYPE_STRING },
	{ "flowcontrol", BLOBMSG_TYPE_STRING },
	{ "sa", BLOBMSG_TYPE_INT32 },
	{ "balanced", BLOBMSG_TYPE_INT32 },
	{ "link_layer_address", BLOBMSG_TYPE_INT32 },
	{ "timeout", BLOBMSG_TYPE_INT32 },
	{ "oa", BLOBMSG_TYPE_INT32 },
};

} // namespace bollard

using namespace bollard;

int bollard::test_start(struct ubus_context *ctx, struct ubus_request_data *req, struct blob_attr *msg,
			ubus_pipe_reader reader, void *priv, void (*priv_free)(void *))
{
	_log(0, "UBUS test callback called\n");

	ubus_pipe *pipe = pipe_create(ctx, reader, priv);
	if (!pipe) {
		send_error_reply(ctx, req, "Failed to create UBUS pipe for test response");
		_log(0, "UBUS test callback exiting with error\n");
		return UBUS_STATUS_UNKNOWN_ERROR;
	}
	// Deferred first, so each later failure must clear req->deferred after replying.
	ubus_defer_request(ctx, req, &pipe->req);
	pipe->priv_free = priv_free;
	// Tracked before the first failure point, so runs_drop_all can reach any pipe that is still
	// live.
	runs_track(pipe);

	const char *failure = nullptr;
	// The "data" array stays open through data_cookie, so the entries appended by test_asdu_cb go
	// inside it.
	if (blob_buf_init(&pipe->reply, 0) != 0 ||
	    !(pipe->data_cookie = blobmsg_open_array(&pipe->reply, "data")) ||
	    uloop_fd_add(&pipe->fd_watch, ULOOP_READ) != 0) {
		failure = "Failed to create UBUS pipe for test response";
	} else {
		failure = parse_run(pipe, msg);
		// the time-out counts from the call, also while the run waits
		if (!failure) {
			uloop_timeout_set(&pipe->timeout_timer, pipe->client.timeout);
			// A full queue refuses the call: the run is neither started nor queued, and it is
			// freed below.
			if (!runs_submit(pipe))
				failure = "Too many calls waiting";
		}
	}
	if (!failure)
		return 0;

	_log(4, "%s\n", failure);
	send_error_reply(ctx, req, failure, pipe->detail);
	_log(0, "Cleaning up UBUS pipe after error\n");
	pipe->priv_free = nullptr; // priv stays with the caller, who gets the failure
	// Freeing the pipe also drops a pipe that was never admitted.
	ubus_free_pipe(pipe);
	// Cleared so the bus answers the call with the returned status and does not wait for a
	// deferred completion.
	req->deferred = false;
	_log(0, "UBUS test callback exiting with error\n");
	return UBUS_STATUS_UNKNOWN_ERROR;
}

extern "C" int ubus_test_ext(struct ubus_context *ctx, struct ubus_object *obj,
			     struct ubus_request_data *req, const char *method, struct blob_attr *msg,
			     ubus_pipe_reader reader, void *priv)
{
	(void) obj;
	(void) method;
	// A null priv_free leaves priv with the caller.
	return test_start(ctx, req, msg, reader, priv, nullptr);
}

extern "C" int ubus_test_cb(struct ubus_context *ctx, struct ubus_object *obj,
			    struct ubus_request_data *req, const char *method, struct blob_attr *msg)
{
	// test_pipe_read_cb relays the run's answer to the deferred request.
	return ubus_test_ext(ctx, obj, req, method, msg, test_pipe_read_cb, nullptr);
}

extern "C" int ubus_scan_cb(struct ubus_context *ctx, struct ubus_object *obj,
			    struct ubus_request_data *req, const char *method, struct blob_attr *msg)
{
	struct blob_attr *tb[__SCAN_MAX];
	blob_buf_guard request;

	_log(0, "UBUS scan callback called\n");
	if (blob_buf_init(&request.b, 0) != 0) {
		_log(4, "Failed to initialize blob buffer\n");
		return UBUS_STATUS_UNKNOWN_ERROR;
	}
	// A missing message is treated as a parse failure.
	if (!msg || blobmsg_parse(scan_policy, __SCAN_MAX, tb, blob_data(msg), blob_len(msg)) != 0) {
		_log(4, "Failed to parse scan parameters\n");
		send_error_reply(ctx, req, "Failed to parse scan parameters");
		return UBUS_STATUS_INVALID_ARGUMENT;
	}
	// The "test" request is rebuilt from the fields present only. Integers are copied as u32 and
	// strings as strings; other types, such as the "ca" array, are copied raw.
	for (int i = 0; i < __SCAN_MAX; i++) {
		if (!tb[i])
			continue;
		switch (scan_policy[i].type) {
		case BLOBMSG_TYPE_INT32:
			blobmsg_add_u32(&request.b, scan_policy[i].name, blobmsg_get_u32(tb[i]));
			break;
		case BLOBMSG_TYPE_STRING:
			blobmsg_add_string(&request.b, scan_policy[i].name, blobmsg_get_string(tb[i]));
			break;
		default:
			blobmsg_add_field(&request.b, blobmsg_type(tb[i]), scan_policy[i].name,
					  blobmsg_data(tb[i]), blobmsg_data_len(tb[i]));
			break;
		}
	}
	// The command is forced to interrogation, so a scan is a test run of interrogation commands.
	blobmsg_add_u32(&request.b, "cmd", C_IC_NA_1);
	// request.b is freed when the guard leaves scope, after ubus_test_cb has returned.
	return ubus_test_cb(ctx, obj, req, method, request.b.head);
}
