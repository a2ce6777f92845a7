// Sending a reply only when the bus can carry it.
#include "debug.h"
#include "rpc.h"

// Installed bus headers leave the message limit to the bus's own build.
#ifndef UBUS_MAX_MSGLEN
#define UBUS_MAX_MSGLEN 1048576
#endif

namespace halyard {

namespace {

// What the library wraps around a reply: message header, container,
// object id attribute and the data attribute's header.
constexpr size_t kReplyEnvelope = sizeof(struct ubus_msghdr) + 4 + 8 + 4;

} // namespace

size_t rpc_reply_room()
{
	return UBUS_MAX_MSGLEN - kReplyEnvelope;
}

int rpc_send_reply(struct ubus_context *ctx, struct ubus_request_data *req, struct blob_buf *reply)
{
	int status = 0;

	if (!reply->head)
		return UBUS_STATUS_UNKNOWN_ERROR;

	// An oversized message would make the daemon drop the whole host.
	size_t size = blob_pad_len(reply->head) + kReplyEnvelope;
	if (size > UBUS_MAX_MSGLEN) {
		debug_trace(TRACE_ERROR, __func__, "%s -> Reply of %zu bytes exceeds the bus limit", size);
		blob_buf_init(reply, 0);
		blobmsg_add_string(reply, "error", "Reply too large");
		status = UBUS_STATUS_UNKNOWN_ERROR;
	}

	int rc = ubus_send_reply(ctx, req, reply->head);
	if (rc) {
		debug_trace(TRACE_ERROR, __func__, "%s -> Failed to send UBUS reply: %s", ubus_strerror(rc));
		return UBUS_STATUS_UNKNOWN_ERROR;
	}
	return status;
}

} // namespace halyard
