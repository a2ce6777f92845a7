// "get_tags" and "get_tag_value": configured information objects as tags.
#include <endian.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "ubox.h"
#include <libubus.h>
#include <ubusmsg.h>

#include "channel.h"
#include "config.h"
#include "forward.h"
#include "logger.h"
#include "rpc.h"
#include "rpc_tags.h"
#include "ubus.h"

namespace bollard {
namespace {

// Size of the id and description buffers in register_io_tag; snprintf cuts longer texts to fit.
constexpr int TAG_TEXT_LEN = 256;
// Originator addresses a read may take when the client's own is in use.
constexpr uint32_t READ_OA_FIRST = CH_RUN_OA_FIRST;
constexpr uint32_t READ_OA_LAST = CH_RUN_OA_LAST;

// What a tag's priv holds: the client and object a read of the tag is built from, both inside the
// snapshot.
struct tag_io_ref {
	iec_client *client;
	iec_io *io;
};

// State of one get_tag_value read. It is copied into a tag_read_run once the read outlives its
// handler.
struct tag_read_ctx {
	struct ubus_context *ctx;
	struct ubus_request_data *req;
	uintptr_t reserved;
	struct tag *tag;
	// First value asked for; read_tag_value sets it to 0 when index is absent.
	uint32_t index;
	// Number of values asked for; read_tag_value sets it to 1 when count is absent.
	uint32_t count;
	int result;     /* what the read's answer came to */
};

// The configured clients of one load. Tags point into it; a read in flight
// keeps it (and its tag manager) alive while a later call loads anew.
struct config_snapshot {
	iec_client *clients = nullptr;
	uint32_t count = 0;

	config_snapshot(iec_client *c, uint32_t n) : clients(c), count(n) {}
	// Frees every client and then the array, both owned by the snapshot from snapshot_take on.
	~config_snapshot()
	{
		for (uint32_t i = 0; i < count; i++)
			client_free(&clients[i]);
		free(clients);
	}
	config_snapshot(const config_snapshot &) = delete;
	config_snapshot &operator=(const config_snapshot &) = delete;
};

// The current load. Reads started from it hold their own reference, so its clients outlive a reset
// here until the last such read lets go.
std::shared_ptr<config_snapshot> g_snapshot;

using manager_ptr = std::shared_ptr<struct tag_manager>;

// One read that outlives its handler: what its answer is turned into.
struct tag_read_run {
	tag_read_ctx ctx;
	// Keeps the tag manager, and with it the tag that ctx.tag points at, alive until the read
	// answers.
	manager_ptr manager;
	// Keeps the clients behind the tag's priv alive across a later reload.
	std::shared_ptr<config_snapshot> config;
};

// The read under way in read_tag_value, for iec_tag_read_cb.
struct tag_read_call {
	tag_read_ctx ctx;
	// Copied into the run when the read outlives the handler.
	manager_ptr manager;
};

// Hands g_cfg's clients to a new snapshot; g_cfg keeps pointing at them
// for the dump, but no longer owns them.
void snapshot_take()
{
	g_snapshot = std::make_shared<config_snapshot>(g_cfg.clients, g_cfg.client_count);
}

// Before g_cfg is loaded again: its clients belong to the snapshot, which
// runs in flight may still hold.
void snapshot_drop()
{
	// The pointers are cleared before the reset, so g_cfg never refers to clients the snapshot has
	// just freed.
	g_cfg.clients = nullptr;
	g_cfg.client_count = 0;
	g_snapshot.reset();
}

// User data of register_io_tag: the client whose io_table is walked, and the manager the tags go
// to.
struct register_pair {
	iec_client *client;
	struct tag_manager *manager;
};

enum { TAG_ID, TAG_INDEX, TAG_COUNT, __TAG_MAX };
const struct blobmsg_policy tag_value_policy[__TAG_MAX] = {
	{ "id", BLOBMSG_TYPE_STRING },
	{ "index", BLOBMSG_TYPE_INT32 },
	{ "count", BLOBMSG_TYPE_INT32 },
};

enum { RSP_TYPEID, RSP_COTID, RSP_CA, RSP_IOA, __RSP_MAX };
// Fields of an answer entry that are compared with the tag's object; only a matching entry fills a
// value.
const struct blobmsg_policy response_policy[__RSP_MAX] = {
	{ "typeid", BLOBMSG_TYPE_INT32 },
	{ "cotid", BLOBMSG_TYPE_INT32 },
	{ "ca", BLOBMSG_TYPE_INT32 },
	{ "ioa", BLOBMSG_TYPE_INT32 },
};

enum { ENT_TYPE, ENT_CA, ENT_IOA, ENT_COT, ENT_DATA, __ENT_MAX };
// Fields of an answer entry as iec_blob_to_tag_value reads them; only type and data are required
// there.
const struct blobmsg_policy entry_policy[__ENT_MAX] = {
	{ "type", BLOBMSG_TYPE_STRING },
	{ "ca", BLOBMSG_TYPE_INT32 },
	{ "ioa", BLOBMSG_TYPE_INT32 },
	{ "cot", BLOBMSG_TYPE_STRING },
	{ "data", BLOBMSG_TYPE_TABLE },
};

enum { DATA_VALUE, DATA_QUALITY, DATA_TIMESTAMP, DATA_SEQ, __DATA_MAX };
// value is left unspecified so any blobmsg type passes; its length is checked against the tag type
// later.
const struct blobmsg_policy data_policy[__DATA_MAX] = {
	{ "value", BLOBMSG_TYPE_UNSPEC },
	{ "quality", BLOBMSG_TYPE_STRING },
	{ "timestamp", BLOBMSG_TYPE_INT64 },
	{ "sequence_number", BLOBMSG_TYPE_INT32 },
};

using tag_request_fn = int (*)(const std::shared_ptr<struct tag_manager> &manager, struct ubus_context *ctx,
			       struct ubus_request_data *req, struct blob_attr *msg, struct blob_buf *out);

// Frees the buffer on every return path, including after a failed init.
struct blob_buf_guard {
	struct blob_buf b = {};
	~blob_buf_guard() { blob_buf_free(&b); }
};

const char *name_of(const iec_client *client)
{
	return client && client->name ? client->name : "N/A";
}

bool read_key_taken(const iec_channel *ch, uint32_t oa)
{
	// The eight bytes looked up in the channel's client table: oa, then the read command.
	uint32_t key[2] = { oa, C_RD_NA_1 };
	// A missing channel or table counts as not taken.
	return ch && ch->clients && hash_table_find(ch->clients, key) != nullptr;
}

// The read's own originator address: the client's, unless a client of the
// channel already owns (oa, read); then the lowest of 100..254 that no client
// of the channel uses (a run's answers are told apart by it).
uint32_t read_oa(const iec_client *client)
{
	iec_channel *ch = client->channel;

	if (!read_key_taken(ch, client->oa))
		return client->oa;
	// The first OA in the range that no client of the channel answers to is used, and the switch
	// is logged.
	for (uint32_t oa = READ_OA_FIRST; oa <= READ_OA_LAST; oa++) {
		if (!ch_find_client(ch, static_cast<int>(oa))) {
			_log(1, "Client %s: OA %u is taken for reads on its channel, reading with OA %u\n",
			     name_of(client), client->oa, oa);
			return oa;
		}
	}
	_log(3, "Client %s: no free OA for a read on its channel\n", name_of(client));
	// With every OA in the range taken, the client's own OA is used anyway, with only a warning.
	return client->oa;
}

int iec_tag_read_cb(struct tag *tag, void *user);

// Called for each entry of one client's io_table. Objects without a configured type are skipped,
// so they get no tag.
void register_io_tag(const void *, void *value, void *user)
{
	auto *pair = static_cast<register_pair *>(user);
	auto *io = static_cast<iec_io *>(value);

	if (!pair || !io || !pair->client || !pair->manager) {
		_log(4, "Invalid data in hash table iteration for tag creation\n");
		return;
	}
	if (io->type_id == 0) {
		_log(3, "Skipping IO with type_id 0 for CA %u IOA %u\n", io->ca, io->ioa);
		return;
	}
	char id[TAG_TEXT_LEN];
	char description[TAG_TEXT_LEN];
	// The id is the client id, the IOA, then the CA: client 3 with IOA 1001 at CA 1 gives
	// "3.1001.1". The description orders IOA and CA the same way.
	snprintf(id, sizeof(id), "%llu.%u.%u", (unsigned long long) pair->client->id, io->ioa, io->ca);
	snprintf(description, sizeof(description), "Client: %s | IO %u.%u", name_of(pair->client),
		 io->ioa, io->ca);

	// ref lives on this frame. priv_size lets io_ref_of check the size before reading priv back as
	// a tag_io_ref.
	tag_io_ref ref = { pair->client, io };
	struct tag_description d = {};
	d.name = io->name;
	d.id = id;
	d.description = description;
	d.source = "iec60870_client";
	// A type_id missing from the mapping gives TAG_TYPE_NONE, which iec_blob_to_tag_value refuses.
	// Such a tag is registered but never gets a value.
	d.type = get_tag_type_by_asdu_type(io->type_id);
	d.count = 1;
	d.flags = 1;
	d.read_cb = iec_tag_read_cb;
	d.priv = &ref;
	d.priv_size = sizeof(ref);
	// A failed registration only skips this object; the walk goes on with the next.
	int rc = tag_register(pair->manager, &d);
	if (rc != 0)
		_log(3, "Failed to register tag %s with error %s\n", id, tag_error_to_string(rc));
}

const tag_io_ref *io_ref_of(const struct tag *tag)
{
	auto *ref = static_cast<const tag_io_ref *>(tag ? tag->priv : nullptr);
	// Null when the tag or its priv is missing, priv is smaller than a tag_io_ref, or either
	// pointer in it is null.
	if (!ref || tag->priv_size < sizeof(*ref) || !ref->client || !ref->io)
		return nullptr;
	return ref;
}

const char *tag_name(const struct tag *tag)
{
	return tag && tag->name ? tag->name : "";
}

} // namespace

// Walks the answer's data array and fills tag->values from index on, one slot per matching entry.
// It then writes count values starting at index to out. Entries that fail to parse or match take
// no slot. Example: with index 2 and count 1, the first matching entry fills values[2], and the
// loop stops at the next entry.
int tag_reply_to_values(struct blob_attr *reply, struct tag *tag, uint32_t index, uint32_t count,
			struct blob_buf *out)
{
	static const struct blobmsg_policy data_array = { "data", BLOBMSG_TYPE_ARRAY };
	struct blob_attr *data = nullptr;
	// A reply whose top level does not parse, or that has no data array, gives -1 with nothing
	// written to out.
	if (!reply || blobmsg_parse(&data_array, 1, &data, blob_data(reply), blob_len(reply)) != 0) {
		_log(4, "Failed to parse response blob\n");
		return -1;
	}
	if (!data) {
		_log(4, "Missing 'data' array in response\n");
		return -1;
	}

	uint32_t processed = 0;
	struct blob_attr *entry;
	size_t rem;
	blobmsg_for_each_attr(entry, data, rem) {
		// Entries beyond the requested count are left unread.
		if (processed >= count) {
			_log(0, "Reached requested count limit: %u\n", count);
			break;
		}
		uint32_t target = index + processed;
		// processed does not grow here, so every later entry gets the same target and is skipped
		// too.
		if (target >= tag->count) {
			_log(3, "Target index %u out of bounds for tag %s (len: %zu)\n", target, tag_name(tag),
			     tag->count);
			continue;
		}
		struct blob_attr *tb[__RSP_MAX];
		bool valid = false;
		const tag_io_ref *ref = io_ref_of(tag);
		// the bus checks the message's own length only: an entry's name
		// header may still claim more octets than the entry holds
		if (blobmsg_type(entry) != BLOBMSG_TYPE_TABLE || !blobmsg_check_attr(entry, false) ||
		    blobmsg_parse(response_policy, __RSP_MAX, tb, blobmsg_data(entry), blobmsg_data_len(entry)) != 0) {
			_log(4, "Failed to parse IO table in response\n");
		} else if (!tb[RSP_TYPEID] || !tb[RSP_COTID] || !tb[RSP_CA] || !tb[RSP_IOA]) {
			_log(4, "Missing required fields in IO table of response\n");
		} else if (!ref) {
			_log(4, "Invalid tag data for tag %s\n", tag_name(tag));
		} else {
			int typeid_ = (int) blobmsg_get_u32(tb[RSP_TYPEID]);
			int cotid = (int) blobmsg_get_u32(tb[RSP_COTID]);
			int ca = (int) blobmsg_get_u32(tb[RSP_CA]);
			int ioa = (int) blobmsg_get_u32(tb[RSP_IOA]);
			// An entry is accepted only when it has the tag's own type, CA and IOA and the request
			// cause; any other entry is logged and skipped.
			if (typeid_ == ref->io->type_id && cotid == CS101_COT_REQUEST && ca == (int) ref->io->ca &&
			    ioa == (int) ref->io->ioa)
				valid = true;
			else
				_log(4, "Response IO does not match expected tag parameters (expected typeid: %d, cotid: %d, ca: %d, ioa: %d; got typeid: %d, cotid: %d, ca: %d, ioa: %d)\n",
				     ref->io->type_id, CS101_COT_REQUEST, (int) ref->io->ca, (int) ref->io->ioa,
				     typeid_, cotid, ca, ioa);
		}
		if (!valid) {
			_log(3, "Skipping invalid IO data at index %u in response\n", target);
			continue;
		}
		// A failed conversion leaves the slot as it was and does not advance the target.
		if (iec_blob_to_tag_value(entry, &tag->values[target], tag->type) != 0) {
			_log(3, "Failed to convert blob to tag value for tag %s at index %u\n", tag_name(tag), target);
			continue;
		}
		processed++;
		_log(0, "Converted value %u/%u for tag %s\n", processed, count, tag_name(tag));
	}
	if (processed == 0) {
		// a negative read or no matching entry: no value of this read to show
		_log(3, "No values were processed from response for tag %s\n", tag_name(tag));
		return -1;
	}
	// The result is tag_values_to_blob's return code, so values can be filled while the call still
	// fails.
	int rc = tag_values_to_blob(tag, index, count, out);
	if (rc != 0)
		_log(4, "Failed to convert tag values to blob\n");
	return rc;
}

namespace {

// Guards the ctx pointer before handing on its tag, index and count.
int tag_response_to_values(struct blob_attr *reply, tag_read_ctx *ctx, struct blob_buf *out)
{
	if (!ctx || !ctx->tag) {
		_log(4, "Invalid invoke data in tag response processing\n");
		return -1;
	}
	return tag_reply_to_values(reply, ctx->tag, ctx->index, ctx->count, out);
}

// Data callback of a forwarded read: the values, or the failure in result.
void ubus_iec_invoke_tag_reply_cb(struct ubus_request *request, int, struct blob_attr *msg)
{
	// priv is a tag_read_ctx. result is where the caller finds the outcome of this message.
	auto *ctx = static_cast<tag_read_ctx *>(request ? request->priv : nullptr);

	if (!ctx || !ctx->ctx || !ctx->req) {
		_log(4, "Invalid callback data in ubus_iec_invoke_tag_reply_cb\n");
		return;
	}
	blob_buf_guard g;
	if (blob_buf_init(&g.b, 0) != 0) {
		_log(4, "Failed to initialize blob buffer for tag reply\n");
		ctx->result = -12;
		return;
	}
	int r = tag_response_to_values(msg, ctx, &g.b);
	// result is set on every path past the checks, so the last message decides it.
	ctx->result = r;
	if (r != 0) {
		_log(4, "Failed to process tag response: %d\n", r);
		return;
	}
	// A failed send is only logged and leaves result at 0.
	if (ubus_send_reply(ctx->ctx, ctx->req, g.b.head) != 0)
		_log(3, "Failed to send reply after invoking tag\n");
}

// Reader of a local read: the run's finished answer as the tag's values.
void tag_pipe_read_cb(ubus_pipe *pipe, struct blob_attr *reply)
{
	// pipe->priv is the tag_read_run that iec_tag_read_cb gave to test_start.
	auto *run = static_cast<tag_read_run *>(pipe->priv);
	tag_read_ctx *ctx = run ? &run->ctx : nullptr;
	int status;

	// A null reply is taken as a failed read with status -2.
	if (!reply) {
		_log(4, "Failed to allocate memory for buffer\n");
		status = -2;
	} else {
		char *json = blobmsg_format_json(reply, true);
		_log(0, "Received data from pipe: %s\n", json ? json : "<null>");
		free(json);
		blob_buf_guard g;
		if (blob_buf_init(&g.b, 0) != 0) {
			_log(4, "Failed to initialize blob buffer for pipe callback response\n");
			status = -12;
		} else {
			status = tag_response_to_values(reply, ctx, &g.b);
			if (status == 0) {
				int rc = ubus_send_reply(pipe->ctx, &pipe->req, g.b.head);
				if (rc != 0)
					_log(4, "Failed to send reply to the deferred request: %s\n", ubus_strerror(rc));
			}
		}
	}
	if (ctx)
		ctx->result = status;
	_log(0, "Tag read callback completed for tag %s with result: %d\n",
	     tag_name(ctx ? ctx->tag : nullptr), status);
	// Completes the deferred request on every path, with 0 only when the values were converted.
	ubus_complete_deferred_request(pipe->ctx, &pipe->req, status);
}

void tag_read_run_free(void *priv)
{
	// Free hook given to test_start with the run. Deleting the run ends its references to the
	// manager and the snapshot.
	delete static_cast<tag_read_run *>(priv);
}

// A forwarded read: the values go out as the application's answer arrives,
// then the empty table that ends every get_tag_value answer.
int forward_read(tag_read_call *call, uint32_t id, struct blob_attr *request)
{
	// Shared by both callbacks, so the run lives as long as the forward keeps them. Its ctx.result
	// starts as the -1 that iec_tag_read_cb set.
	auto run = std::make_shared<tag_read_run>();
	run->ctx = call->ctx;
	run->manager = call->manager;
	run->config = g_snapshot;
	return forward_start(
		call->ctx.ctx, call->ctx.req, id, "test", request, RPC_FORWARD_TIMEOUT_MS,
		[run](forward_call *fwd, struct blob_attr *msg) {
			// Works on a copy aimed at the forward's deferred request, since ctx.req belonged to
			// the handler; only the result goes back into run.
			tag_read_ctx c = run->ctx;
			c.req = &fwd->deferred;
			struct ubus_request r = {};
			r.priv = &c;
			ubus_iec_invoke_tag_reply_cb(&r, 0, msg);
			run->ctx.result = c.result;
		},
		[run](forward_call *fwd, int status) {
			// Runs when the forward ends. It sends the empty table that closes the answer, then
			// combines status and the last data result. If no data message came, result is still
			// -1, so a status of 0 still gives -9.
			blob_buf_guard g;
			if (blob_buf_init(&g.b, 0) != 0 || ubus_send_reply(fwd->ctx, &fwd->deferred, g.b.head) != 0)
				_log(4, "Failed to send UBUS reply\n");
			// an answer that gave no value is a failed read, not an empty success
			int result = status == 0 && run->ctx.result == 0 ? 0 : -9;
			_log(0, "Tag read callback completed for tag %s with result: %d\n", tag_name(run->ctx.tag),
			     result);
			return result;
		});
}

// Read callback of every registered tag, called through tag_read_by_id with the handler's
// tag_read_call as user. It builds a read request for the tag's object and starts it. The read is
// forwarded when the application is on the bus and run locally otherwise. A return of 0 means the
// read will answer by itself.
int iec_tag_read_cb(struct tag *tag, void *user)
{
	auto *call = static_cast<tag_read_call *>(user);
	const tag_io_ref *ref = io_ref_of(tag);

	if (!ref || !call) {
		_log(4, "Invalid tag data for tag %s\n", tag_name(tag));
		return -1;
	}
	tag_read_ctx *ctx = &call->ctx;
	blob_buf_guard request;
	if (blob_buf_init(&request.b, 0) != 0) {
		_log(4, "Failed to initialize blob buffer for tag read callback\n");
		return -12;
	}
	_log(0, "Building IEC test request for client %s, ASDU IOA: %u\n", name_of(ref->client), ref->io->ioa);
	build_iec_test_request(&request.b, ref->client, ref->io);

	uint32_t id = 0;
	ctx->tag = tag;
	// Stays -1 until an answer says otherwise, so a read that gets no message reports failure.
	ctx->result = -1;
	// Any failure to start the forward is returned as -9.
	if (ubus_lookup_id(ctx->ctx, "iec60870_client.app", &id) == 0 && id != 0)
		return forward_read(call, id, request.b.head) == 0 ? 0 : -9;

	// A heap run, because its answer arrives after this handler returns. tag_read_run_free is
	// passed along for the run to release it. If the run cannot start, it is deleted here.
	auto *run = new tag_read_run();
	run->ctx = *ctx;
	run->manager = call->manager;
	run->config = g_snapshot;
	int rc = test_start(ctx->ctx, ctx->req, request.b.head, tag_pipe_read_cb, run, tag_read_run_free);
	if (rc != 0) {
		delete run;
		_log(4, "Failed to invoke UBUS method for tag read callback\n");
		return -9;
	}
	_log(0, "UBUS method invoked successfully for tag read callback, waiting for response...\n");
	return 0;
}

// get_tags: every registered tag goes into out, unless the result is too large for one bus
// message.
int serialize_tags(const manager_ptr &manager, struct ubus_context *, struct ubus_request_data *,
		   struct blob_attr *, struct blob_buf *out)
{
	int rc = tag_manager_to_blob(manager.get(), out);
	if (rc != 0) {
		_log(4, "Failed to serialize tags to blobmsg: %s\n", tag_error_to_string(rc));
		return rc;
	}
	// measured before sending: the daemon drops a message over its limit
	if (blob_buf_used(out) + REPLY_ENVELOPE > UBUS_MAX_MSGLEN) {
		_log(4, "Tag list of %zu bytes exceeds the bus message limit\n", blob_buf_used(out));
		// Re-initialising discards the list, so out holds only the error, which rpc_tag_request
		// still sends with the failing status.
		blob_buf_init(out, 0);
		blobmsg_add_string(out, "error", "Reply too large");
		return UBUS_STATUS_UNKNOWN_ERROR;
	}
	return 0;
}

// get_tag_value: checks the arguments and starts the read. It returns 0 once the read is started.
// Otherwise it returns a negative status, and out stays empty unless the tag is unknown.
int read_tag_value(const manager_ptr &manager, struct ubus_context *ctx, struct ubus_request_data *req,
		   struct blob_attr *msg, struct blob_buf *out)
{
	struct blob_attr *tb[__TAG_MAX];

	if (!msg || blobmsg_parse(tag_value_policy, __TAG_MAX, tb, blob_data(msg), blob_len(msg)) != 0) {
		_log(4, "Failed to parse get_tag_value message\n");
		return -1;
	}
	if (!tb[TAG_ID]) {
		_log(4, "Tag ID is required for get_tag_value\n");
		return -1;
	}
	// index and count come together or not at all: exactly one of them present is refused.
	if (!tb[TAG_INDEX] != !tb[TAG_COUNT]) {
		_log(4, "Tag index and count is required\n");
		return -1;
	}
	const char *id = blobmsg_get_string(tb[TAG_ID]);
	tag_read_call call = {};
	call.ctx.ctx = ctx;
	call.ctx.req = req;
	// With neither given, the read asks for one value at index 0.
	call.ctx.index = tb[TAG_INDEX] ? blobmsg_get_u32(tb[TAG_INDEX]) : 0;
	call.ctx.count = tb[TAG_COUNT] ? blobmsg_get_u32(tb[TAG_COUNT]) : 1;
	call.manager = manager;

	// refused before the read starts: a started read answers by itself
	struct tag *known = tag_get_by_id(manager.get(), id);
	// A tag with count 0 skips this bound check.
	if (known && known->count > 0 && call.ctx.index >= known->count) {
		_log(4, "Index %u out of bounds for tag %s which has %zu values\n", call.ctx.index, id,
		     known->count);
		return -10;
	}
	// call lives on this frame; iec_tag_read_cb copies into a run what a read that outlives it
	// needs.
	struct tag *tag = tag_read_by_id(manager.get(), id, &call);
	if (!tag) {
		_log(4, "Failed to read tag: %s (or tag not found)\n", id);
		if (!known)
			blobmsg_add_string(out, "error", "Tag not found");
		// An unknown tag gets an error table and -3. A known tag whose read would not start gets
		// -9 and no body.
		return known ? -9 : -3;
	}
	return 0;
}

// Shared body of get_tags and get_tag_value. It reloads the configuration into a fresh snapshot
// and registers one tag per typed object of every client in a new manager. It then runs callback
// and sends out, unless the request was deferred.
int rpc_tag_request(struct ubus_context *ctx, struct ubus_request_data *req, struct blob_attr *msg,
		    tag_request_fn callback)
{
	blob_buf_guard reply;

	if (blob_buf_init(&reply.b, 0) != 0) {
		_log(4, "Failed to initialize blob buffer\n");
		return UBUS_STATUS_UNKNOWN_ERROR;
	}
	// manager is shared so that a read which outlives this call keeps it; tag_manager_cleanup runs
	// when the last holder lets go.
	manager_ptr manager(tag_manager_init(), tag_manager_cleanup);
	if (!manager) {
		_log(4, "Failed to initialize tag manager\n");
		return UBUS_STATUS_UNKNOWN_ERROR;
	}
	rpc_logger_init();
	_log(0, "Creating tags for RPC\n");
	// The old snapshot is dropped before the load and a new one taken right after, even when the
	// load failed, so whatever the load left in g_cfg has an owner.
	snapshot_drop();
	int loaded = config_load();
	snapshot_take();
	if (loaded != 0) {
		_log(3, "Failed to read tags from configuration\n");
		return UBUS_STATUS_UNKNOWN_ERROR;
	}
	config_print(&g_cfg);
	// The loop also stops when clients is null, whatever client_count says.
	for (uint32_t i = 0; i < g_cfg.client_count && g_cfg.clients; i++) {
		register_pair pair = { &g_cfg.clients[i], manager.get() };
		hash_table_foreach(g_cfg.clients[i].io_table, register_io_tag, &pair);
	}

	int result = callback(manager, ctx, req, msg, &reply.b);
	// libubus sets req->deferred once the request is deferred; from then on this call must not
	// reply.
	if (req->deferred) {
		// a read under way answers by itself; it holds the manager
	} else if (!reply.b.head) {
		_log(4, "No blob data to send in response\n");
		result = UBUS_STATUS_UNKNOWN_ERROR;
	} else if (ubus_send_reply(ctx, req, reply.b.head) != 0) {
		_log(4, "Failed to send UBUS reply\n");
		result = UBUS_STATUS_UNKNOWN_ERROR;
	}
	return result;
}

} // namespace

int rpc_tags_get_tags(struct ubus_context *ctx, struct ubus_object *, struct ubus_request_data *req,
		      const char *, struct blob_attr *msg)
{
	return rpc_tag_request(ctx, req, msg, serialize_tags);
}

int rpc_tags_get_value(struct ubus_context *ctx, struct ubus_object *, struct ubus_request_data *req,
		       const char *, struct blob_attr *msg)
{
	return rpc_tag_request(ctx, req, msg, read_tag_value);
}

// Drops this file's snapshot; it is called at exit and when the loop cannot start.
void rpc_tags_release(void)
{
	snapshot_drop();
}

} // namespace bollard

using namespace bollard;

extern "C" {

// Maps an object's configured ASDU type to a tag value type; each group of cases shares one type,
// and unlisted types give TAG_TYPE_NONE.
int get_tag_type_by_asdu_type(int type_id)
{
	switch (type_id) {
	case 1: case 2: case 30:
		return TAG_TYPE_BOOL;
	case 3: case 4: case 31:
	case 5: case 6: case 32:
		return TAG_TYPE_INT16;
	case 7: case 8: case 33:
	case 15: case 16: case 37:
		return TAG_TYPE_UINT32;
	case 9: case 10: case 34:
	case 13: case 14: case 36:
	case 21:
		return TAG_TYPE_FLOAT;
	case 11: case 12: case 35:
		return TAG_TYPE_INT32;
	case 17: case 18: case 19: case 38: case 39: case 40:
		return TAG_TYPE_UINT8;
	case 20:
		return TAG_TYPE_UINT16;
	default:
		return TAG_TYPE_NONE;
	}
}

// Builds a read, in the form of a test request, for one object of client on the client's channel.
// Common fields come first, then serial or network fields by protocol. A null argument leaves buf
// untouched.
void build_iec_test_request(struct blob_buf *buf, const iec_client *client, const iec_io *io)
{
	if (!buf || !client || !io)
		return;
	const iec_channel *ch = client->channel;
	// A client without a channel gets proto 0 and neither branch below, so only the common fields
	// are written.
	int proto = ch ? ch->protocol : 0;
	char ioa_ca[32];

	blobmsg_add_string(buf, "name", name_of(client));
	blobmsg_add_u64(buf, "proto", (uint64_t) proto);
	// client->timeout divided by 1000: 5000 becomes 5, and anything under 1000 becomes 0.
	blobmsg_add_u64(buf, "timeout", client->timeout / 1000);
	blobmsg_add_u64(buf, "cmd", C_RD_NA_1);
	blobmsg_add_u64(buf, "oa", read_oa(client));
	void *arr = blobmsg_open_array(buf, "io");
	// One io element ":ioa:ca", for example ":1001:1" for IOA 1001 at CA 1.
	snprintf(ioa_ca, sizeof(ioa_ca), ":%u:%u", io->ioa, io->ca);
	blobmsg_add_string(buf, nullptr, ioa_ca);
	blobmsg_close_array(buf, arr);

	if (proto == 101) {
		const serial_settings &s = ch->serial_settings;
		// The channel's own device name wins over the one in its serial settings.
		blobmsg_add_string(buf, "device", ch->device ? ch->device : s.device);
		blobmsg_add_u64(buf, "baudrate", s.baudrate);
		blobmsg_add_string(buf, "parity", s.parity);
		blobmsg_add_u64(buf, "stopbits", s.stopbits);
		blobmsg_add_u64(buf, "databits", s.databits);
		blobmsg_add_string(buf, "flowcontrol", s.flowcontrol);
		blobmsg_add_u64(buf, "balanced", ch->link_layer_mode == IEC60870_LINK_LAYER_BALANCED ? 1 : 0);
		blobmsg_add_u64(buf, "link_layer_address", (uint64_t) ch->link_layer_address);
		blobmsg_add_u64(buf, "sa", client->sa);
		// the read joins the configured channel: keep its link parameters
		LinkLayerParameters llp = ch->master ? CS101_Master_getLinkLayerParameters(ch->master) : nullptr;
		// Link parameters are sent only when the channel has a master that gives them; otherwise
		// the request carries none of them.
		if (llp) {
			blobmsg_add_u64(buf, "llp_address_length", (uint64_t) llp->addressLength);
			blobmsg_add_u64(buf, "llp_timeout_for_ack", (uint64_t) llp->timeoutForAck);
			blobmsg_add_u64(buf, "llp_timeout_repeat", (uint64_t) llp->timeoutRepeat);
			blobmsg_add_u64(buf, "llp_timeout_link_state", (uint64_t) llp->timeoutLinkState);
			blobmsg_add_u64(buf, "llp_use_single_char_ack", llp->useSingleCharACK ? 1 : 0);
		}
	} else if (proto == 104) {
		// A null host is sent as "".
		blobmsg_add_string(buf, "ip", ch->host ? ch->host : "");
		blobmsg_add_u64(buf, "port", ch->port);
	}
}

// Converts the data.value of one answer entry into slot as type. The value's bytes are read
// big-endian at the tag type's width, and slot is written only on success.
int iec_blob_to_tag_value(struct blob_attr *entry, tag_value *slot, int type)
{
	if (!entry || !slot || type == TAG_TYPE_NONE)
		return -1;
	struct blob_attr *tb[__ENT_MAX];
	if (blobmsg_parse(entry_policy, __ENT_MAX, tb, blobmsg_data(entry), blobmsg_data_len(entry)) != 0) {
		_log(4, "Failed to parse ubus response\n");
		return -1;
	}
	if (!tb[ENT_TYPE] || !tb[ENT_DATA]) {
		_log(4, "Missing required fields in ubus response\n");
		return -1;
	}
	struct blob_attr *dt[__DATA_MAX];
	if (blobmsg_parse(data_policy, __DATA_MAX, dt, blobmsg_data(tb[ENT_DATA]),
			  blobmsg_data_len(tb[ENT_DATA])) != 0) {
		_log(4, "Failed to parse data table\n");
		return -1;
	}
	struct blob_attr *value = dt[DATA_VALUE];
	if (!value) {
		_log(4, "Missing value field in data table\n");
		return -1;
	}
	_log(0, "Parsing blob to tag value: expected type=%d, blob type=%d\n", type, blobmsg_type(value));

	// FLOAT is read as an eight-byte double and then narrowed, so it needs eight bytes, like the
	// 64-bit types.
	size_t width;
	switch (type) {
	case TAG_TYPE_BOOL: case TAG_TYPE_INT8: case TAG_TYPE_UINT8: width = 1; break;
	case TAG_TYPE_INT16: case TAG_TYPE_UINT16: width = 2; break;
	case TAG_TYPE_INT32: case TAG_TYPE_UINT32: width = 4; break;
	case TAG_TYPE_INT64: case TAG_TYPE_UINT64: case TAG_TYPE_DOUBLE: case TAG_TYPE_FLOAT: width = 8; break;
	default:
		_log(4, "Unsupported or invalid tag type: %d\n", type);
		return -5;
	}
	// read at the tag's width only when the payload has that many bytes
	if ((size_t) blobmsg_data_len(value) < width) {
		_log(4, "Value of %u bytes is too short for tag type %d\n", (unsigned) blobmsg_data_len(value), type);
		return -1;
	}
	const void *p = blobmsg_data(value);
	tag_value v = {};
	switch (width) {
	case 1: {
		uint8_t b;
		memcpy(&b, p, 1);
		// Any nonzero byte is true for BOOL.
		if (type == TAG_TYPE_BOOL)
			v.b = b ? 1 : 0;
		else
			v.u8 = b;
		break;
	}
	case 2: {
		uint16_t w;
		memcpy(&w, p, 2);
		// INT16 tags also land in u16, with the bytes unchanged.
		v.u16 = be16toh(w);
		break;
	}
	case 4: {
		uint32_t w;
		memcpy(&w, p, 4);
		v.u32 = be32toh(w);
		break;
	}
	default: {
		uint64_t w;
		memcpy(&w, p, 8);
		w = be64toh(w);
		if (type == TAG_TYPE_FLOAT) {
			double d;
			memcpy(&d, &w, 8);
			v.f32 = (float) d;
		} else {
			v.u64 = w;
		}
		break;
	}
	}
	*slot = v;
	_log(0, "Converted blob to tag value: type=%d\n", type);
	return 0;
}

} // extern "C"
