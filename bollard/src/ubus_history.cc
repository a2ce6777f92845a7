// Argument checks and replies of "history" and "latest".
#include <stdint.h>

#include <string>

extern "C" {
#include <libubox/blobmsg.h>
#include <libubus.h>
}

#include "db_history.h"
#include "logger.h"
#include "ubus_history.h"

namespace bollard {

// Integers arrive as INT32 or INT64 depending on their size: checked below.
const struct blobmsg_policy history_policy[__HISTORY_MAX] = {
	{ "client_id", BLOBMSG_TYPE_UNSPEC },
	{ "ca", BLOBMSG_TYPE_UNSPEC },
	{ "ioa", BLOBMSG_TYPE_UNSPEC },
	{ "type", BLOBMSG_TYPE_UNSPEC },
	{ "since", BLOBMSG_TYPE_UNSPEC },
	{ "until", BLOBMSG_TYPE_UNSPEC },
	{ "points", BLOBMSG_TYPE_UNSPEC },
};

// An absent client_id leaves latest_cb's -1 in place.
const struct blobmsg_policy latest_policy[__LATEST_MAX] = {
	{ "client_id", BLOBMSG_TYPE_UNSPEC },
};

namespace {

// Frees the reply buffer on every return path of the handlers.
struct reply_buf {
	struct blob_buf b = {};
	~reply_buf() { blob_buf_free(&b); }
};

// Inclusive limits checked by read_int.
struct bound {
	int64_t lo, hi;
};

// Reads tb as an integer within bounds; false with *error set otherwise.
bool read_int(struct blob_attr *tb, const char *name, bound range, int64_t *out, std::string *error)
{
	// Accepts every integer width blobmsg carries except INT8, the bool type, which gets the "must
	// be an integer" error.
	switch (blobmsg_type(tb)) {
	case BLOBMSG_TYPE_INT16:
	case BLOBMSG_TYPE_INT32:
	case BLOBMSG_TYPE_INT64:
		*out = blobmsg_cast_s64(tb);
		break;
	default:
		*error = std::string("\"") + name + "\" must be an integer";
		return false;
	}
	// Both ends are allowed; an ioa of 16777216 is refused with "\"ioa\" must be 0 to 16777215".
	if (*out < range.lo || *out > range.hi) {
		*error = std::string("\"") + name + "\" must be " + std::to_string(range.lo) + " to " +
			 std::to_string(range.hi);
		return false;
	}
	return true;
}

// On a non-zero status, the buffer is reset so any partial rows are discarded, and only {"error":
// text} is sent. The status is returned so the bus completes the request with it after the reply.
int answer(struct ubus_context *ctx, struct ubus_request_data *req, reply_buf &r, const db_answer &a)
{
	if (a.status != 0) {
		blob_buf_init(&r.b, 0);
		blobmsg_add_string(&r.b, "error", a.error.c_str());
	}
	int rc = ubus_send_reply(ctx, req, r.b.head);
	if (rc != 0)
		_log(4, "Failed to send reply: %s\n", ubus_strerror(rc));
	return a.status;
}

} // namespace

int history_cb(struct ubus_context *ctx, struct ubus_object *, struct ubus_request_data *req, const char *,
	       struct blob_attr *msg)
{
	struct blob_attr *tb[__HISTORY_MAX];
	reply_buf r;
	// The buffer is set up before parsing, since answer sends r.b even when it only holds an
	// error.
	if (blob_buf_init(&r.b, 0) != 0)
		return UBUS_STATUS_UNKNOWN_ERROR;
	blobmsg_parse(history_policy, __HISTORY_MAX, tb, blob_data(msg), blob_len(msg));

	static const struct {
		int index;
		bound range;
		bool required;
	} fields[] = {
		{ HISTORY_CLIENT_ID, { 0, UINT16_MAX }, true },
		{ HISTORY_CA, { 0, UINT16_MAX }, true },
		{ HISTORY_IOA, { 0, 0xffffff }, true },
		{ HISTORY_TYPE, { 1, 127 }, false },
		{ HISTORY_SINCE, { INT64_MIN, INT64_MAX }, false },
		{ HISTORY_UNTIL, { INT64_MIN, INT64_MAX }, false },
		{ HISTORY_POINTS, { 1, DB_HISTORY_MAX_POINTS }, false },
	};
	// Defaults follow the enum's order: type -1, since and until over the whole int64 range, the
	// default point count; values for required fields are always overwritten.
	int64_t v[__HISTORY_MAX] = { 0, 0, 0, -1, INT64_MIN, INT64_MAX, DB_HISTORY_DEFAULT_POINTS };
	std::string error;
	// Fields are checked in table order and the first bad or missing one is answered, so a request
	// missing both client_id and ca reports only client_id.
	for (const auto &f : fields) {
		const char *name = history_policy[f.index].name;
		if (!tb[f.index]) {
			if (f.required)
				return answer(ctx, req, r, { UBUS_STATUS_INVALID_ARGUMENT,
							     std::string("\"") + name + "\" is required" });
			continue;
		}
		if (!read_int(tb[f.index], name, f.range, &v[f.index], &error))
			return answer(ctx, req, r, { UBUS_STATUS_INVALID_ARGUMENT, error });
	}
	// The narrowing casts are exact, because read_int has already bounded each value to its range.
	history_query q{};
	q.client_id = static_cast<uint16_t>(v[HISTORY_CLIENT_ID]);
	q.ca = static_cast<int>(v[HISTORY_CA]);
	q.ioa = static_cast<int>(v[HISTORY_IOA]);
	q.type = static_cast<int>(v[HISTORY_TYPE]);
	q.since = v[HISTORY_SINCE];
	q.until = v[HISTORY_UNTIL];
	q.points = static_cast<uint32_t>(v[HISTORY_POINTS]);
	return answer(ctx, req, r, db_history(q, &r.b));
}

int latest_cb(struct ubus_context *ctx, struct ubus_object *, struct ubus_request_data *req, const char *,
	      struct blob_attr *msg)
{
	struct blob_attr *tb[__LATEST_MAX];
	reply_buf r;
	if (blob_buf_init(&r.b, 0) != 0)
		return UBUS_STATUS_UNKNOWN_ERROR;
	blobmsg_parse(latest_policy, __LATEST_MAX, tb, blob_data(msg), blob_len(msg));
	int64_t client = -1;
	std::string error;
	if (tb[LATEST_CLIENT_ID] && !read_int(tb[LATEST_CLIENT_ID], "client_id", { 0, UINT16_MAX }, &client, &error))
		return answer(ctx, req, r, { UBUS_STATUS_INVALID_ARGUMENT, error });
	// db_latest writes its rows into r.b, and answer sends them or replaces them with the error.
	return answer(ctx, req, r, db_latest(static_cast<int>(client), &r.b));
}

} // namespace bollard
