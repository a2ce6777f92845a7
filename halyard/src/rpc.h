// The bus object "dnp3_client.rpc": its methods, their policies and the
// local DNP3 run behind them.
#pragma once

#include <exception>
#include <memory>

#include <libubus.h>

#include "config.h"
#include "debug.h"
#include "run_signal.h"

extern "C" struct ubus_object *rpc_init_dnp_test_functions(void);

namespace halyard {

// Argument positions; the first seven are common to both test methods.
enum {
	TEST_NAME,
	TEST_LOCAL_ADDR,
	TEST_REMOTE_ADDR,
	TEST_TIMEOUT,
	TEST_DATA_TYPE,
	TEST_INDEX,
	TEST_COUNT,
	TEST_COMMON_MAX,
};
enum { TCP_IP = TEST_COMMON_MAX, TCP_PORT, TCP_TEST_MAX };
enum {
	SERIAL_DEVICE = TEST_COMMON_MAX,
	SERIAL_BAUDRATE,
	SERIAL_DATABITS,
	SERIAL_FLOWCONTROL,
	SERIAL_PARITY,
	SERIAL_STOPBITS,
	SERIAL_TIME_DURATION,
	SERIAL_TEST_MAX,
};
enum { TAG_VALUE_ID, TAG_VALUE_INDEX, TAG_VALUE_COUNT, TAG_VALUE_MAX };

extern const struct blobmsg_policy tcp_test_policy[TCP_TEST_MAX];
extern const struct blobmsg_policy serial_test_policy[SERIAL_TEST_MAX];
extern const struct blobmsg_policy tag_value_policy[TAG_VALUE_MAX];

constexpr char kDefaultMasterName[] = "dnp3_client.rpc";
constexpr char kAppObject[] = "dnp3_client";
constexpr int kForwardTimeoutMs = 5000;
// Longest run a caller may ask for, as the configuration allows: the
// host's only event-loop thread waits for all of it.
constexpr unsigned kMaxTimeoutS = 60;

// Method handlers.
int ubus_dnp3_test_cb(struct ubus_context *ctx, struct ubus_object *obj, struct ubus_request_data *req,
		      const char *method, struct blob_attr *msg);
int ubus_dnp3_get_tags_cb(struct ubus_context *ctx, struct ubus_object *obj, struct ubus_request_data *req,
			  const char *method, struct blob_attr *msg);
int ubus_dnp3_get_tag_value_cb(struct ubus_context *ctx, struct ubus_object *obj, struct ubus_request_data *req,
			       const char *method, struct blob_attr *msg);

int ubus_dnp3_test_cb_rpc(struct ubus_context *ctx, struct ubus_request_data *req, const char *method,
			  struct blob_attr *msg);
// 0, or 1 when a required common argument is missing or out of range.
int rpc_parse_app_layer_ops(struct blob_attr **tb, dnp3_master_opts *master, dnp3_request *request);

// One DNP3 read on a fresh master; points go into reply. 0 when the read
// ran (answered or not), -1 when it could not be started.
int rpc_handle_local_test_request(const dnp3_client *client, const dnp3_request *request, struct blob_buf *reply);
// The same within a deadline fixed by the caller; signal->cancel() ends it
// early. With reply_limit set, -2 when the points would not fit in that many
// bytes: the reply then holds only part of them.
int rpc_handle_local_test_request(const dnp3_client *client, const dnp3_request *request, struct blob_buf *reply,
				  const std::shared_ptr<RunSignal> &signal, RunSignal::clock::time_point deadline,
				  size_t reply_limit = 0);

// Bytes a reply may hold and still be carried by the bus.
size_t rpc_reply_room();

// Sends reply after checking that the bus can carry it; a reply too large
// is replaced by {"error":"Reply too large"}. 0 when the reply sent was the
// caller's, else UBUS_STATUS_UNKNOWN_ERROR.
int rpc_send_reply(struct ubus_context *ctx, struct ubus_request_data *req, struct blob_buf *reply);

// Runs a handler's body: nothing it throws reaches the host or a C library.
template <class F> int no_throw(const char *func, int failure, F &&body) noexcept
{
	try {
		return body();
	} catch (const std::exception &e) {
		debug_trace(TRACE_ERROR, func, "%s -> %s", e.what());
	} catch (...) {
		debug_trace(TRACE_ERROR, func, "%s -> unexpected exception");
	}
	return failure;
}

// A blob_buf owned by one scope.
class BlobBuf {
public:
	BlobBuf() { ok_ = blob_buf_init(&buf_, 0) == 0; }
	~BlobBuf() { blob_buf_free(&buf_); }
	BlobBuf(const BlobBuf &) = delete;
	BlobBuf &operator=(const BlobBuf &) = delete;

	bool ok() const { return ok_; }
	struct blob_buf *get() { return &buf_; }

private:
	struct blob_buf buf_ = {};
	bool ok_;
};

} // namespace halyard
