// "tcp.test" and "serial.test": forwarded to the DNP3 application when it is
// on the bus, else checked here and run locally.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "debug.h"
#include "rpc.h"
#include "rpc_forward.h"
#include "run_pool.h"
#include "serial_device.h"

namespace halyard {

namespace {

// The error answer of a forwarded call that failed with libubus status rc.
int app_call_failed(struct ubus_context *ctx, struct ubus_request_data *req, const char *method, int rc)
{
	// Sends {"error": "..."} and returns UBUS_STATUS_NO_DATA. If the reply cannot be built or
	// sent, that failure's status is returned instead.
	debug_trace(TRACE_ERROR, "ubus_dnp3_test_cb_app", "%s -> ubus_invoke for %s failed with code %d", method, rc);
	BlobBuf reply;
	if (!reply.ok()) {
		debug_trace(TRACE_ERROR, "ubus_dnp3_test_cb_app", "%s -> Failed to initialize blob buffer\n");
		return UBUS_STATUS_UNKNOWN_ERROR;
	}
	char text[100];
	// snprintf truncates to 99 characters, so a long method name cannot overrun the buffer.
	snprintf(text, sizeof(text), "Failed to invoke app method %s (err: %d)", method, rc);
	blobmsg_add_string(reply.get(), "error", text);
	int sent = rpc_send_reply(ctx, req, reply.get());
	return sent ? sent : UBUS_STATUS_NO_DATA;
}

// A call passed on to the application: every message it sends is relayed
// to the caller's deferred request as it comes.
class TestForward final : public Forward {
public:
	// req is taken by value: the deferred request's data lives inside this object until on_done
	// completes it.
	TestForward(struct ubus_context *ctx, const struct ubus_request_data &req, const char *method)
		: ctx_(ctx), req_(req), method_(method)
	{
	}

protected:
	// Each application message goes to the caller as it arrives. A failed relay is only noted, so
	// the rest of the messages are still passed on.
	void on_data(struct blob_attr *msg) override
	{
		if (ubus_send_reply(ctx_, &req_, msg)) {
			debug_trace(TRACE_ERROR, "ubus_dnp3_invoke_app_reply_cb", "%s -> Failed to relay the application's reply");
			send_failed_ = true;
		}
	}

	// A failed call sends the error reply and completes with NO_DATA, or with the send failure's
	// status. A successful call completes with OK, or with unknown error if any relay failed.
	void on_done(int rc) override
	{
		int status;
		if (rc)
			status = app_call_failed(ctx_, &req_, method_.c_str(), rc);
		else
			status = send_failed_ ? UBUS_STATUS_UNKNOWN_ERROR : UBUS_STATUS_OK;
		ubus_complete_deferred_request(ctx_, &req_, status);
	}

private:
	struct ubus_context *ctx_;
	struct ubus_request_data req_;
	std::string method_;
	bool send_failed_ = false;
};

int ubus_dnp3_test_cb_app(struct ubus_context *ctx, struct ubus_request_data *req, const char *method,
			  struct blob_attr *msg, uint32_t id)
{
	struct ubus_request_data deferred;

	// The deferred data is copied into the TestForward, and that copy is what on_done completes.
	ubus_defer_request(ctx, req, &deferred);
	Forward::start(std::make_unique<TestForward>(ctx, deferred, method), ctx, id, method, msg);
	return UBUS_STATUS_OK;
}

// Replaces whatever the reply holds by {"error": text}, with "detail"
// naming the argument when there is one.
int refuse(struct ubus_context *ctx, struct ubus_request_data *req, struct blob_buf *reply, const char *text,
	   int status, const std::string &detail = "")
{
	// Any partial content is discarded first, so the caller sees only the error and, when one is
	// given, the detail.
	blob_buf_init(reply, 0);
	blobmsg_add_string(reply, "error", text);
	if (!detail.empty())
		blobmsg_add_string(reply, "detail", detail.c_str());
	int sent = rpc_send_reply(ctx, req, reply);
	return sent ? sent : status;
}

// Bounds of numeric arguments: beyond them the stack would truncate a value
// to another one (a port, a link address, a point index), never refuse it.
struct ArgRange {
	// The slot of the argument in the parsed array.
	int arg;
	const char *name;
	// An inclusive range, compared against the value read as a signed 32-bit number.
	long long min, max;
};

// Link addresses above 0xFFEF are reserved for broadcast.
constexpr long long kMaxLinkAddress = 0xFFEF;

// Checked in this order. The first argument found outside its range is the one reported.
constexpr ArgRange kCommonRanges[] = {
	{ TEST_LOCAL_ADDR, "local_addr", 0, kMaxLinkAddress },
	{ TEST_REMOTE_ADDR, "remote_addr", 0, kMaxLinkAddress },
	{ TEST_TIMEOUT, "timeout", 0, kMaxTimeoutS },
	{ TEST_DATA_TYPE, "data_type", 0, 255 },
	{ TEST_INDEX, "index", 0, 65535 },
	{ TEST_COUNT, "count", 0, 65535 },
};

// What is wrong with the first argument given outside its range; "" when none is.
template <size_t N> std::string out_of_range(struct blob_attr **tb, const ArgRange (&ranges)[N])
{
	// Arguments that are absent are skipped; their absence is reported elsewhere.
	for (const auto &r : ranges) {
		if (!tb[r.arg])
			continue;
		// The 32-bit value is read back as signed, so 0xFFFFFFFF becomes -1 and fails a minimum of
		// 0 instead of passing as a large number.
		long long v = static_cast<int32_t>(blobmsg_get_u32(tb[r.arg]));
		if (v < r.min || v > r.max)
			return "\"" + std::string(r.name) + "\" " + std::to_string(v) + " is outside " +
			       std::to_string(r.min) + " to " + std::to_string(r.max);
	}
	return "";
}

// The common arguments into the records; 0, or the refusal's status.
int common_args(struct ubus_context *ctx, struct ubus_request_data *req, struct blob_buf *reply,
		struct blob_attr **tb, dnp3_master_opts *master, dnp3_request *request, const char *method)
{
	const char *func = "ubus_dnp3_test_cb_rpc";
	// Parsing runs first and fills master and request even when the request is then refused.
	bool parsed = rpc_parse_app_layer_ops(tb, master, request) == 0;
	bool present = true;

	// The range detail is sought only when every common number is present. A missing one is
	// reported by the parser's own log, and the refusal then carries no detail.
	for (int a = TEST_LOCAL_ADDR; a < TEST_COMMON_MAX; a++)
		present = present && tb[a];
	std::string detail = present ? out_of_range(tb, kCommonRanges) : "";
	if (parsed && detail.empty())
		return 0;
	if (!detail.empty())
		debug_trace(TRACE_ERROR, func, "%s -> %s", detail.c_str());
	debug_trace(TRACE_ERROR, func, "%s -> Failed to parse common DNP3 parameters for %s test", method);
	return refuse(ctx, req, reply, "Failed to parse DNP3 parameters", UBUS_STATUS_INVALID_ARGUMENT, detail);
}

// Whether a reply holds any entry of a "data" array.
bool has_points(struct blob_attr *head)
{
	struct blob_attr *cur;
	size_t rem;

	// Looks only at the reply's top-level attributes: an array named "data" with a non-empty
	// payload counts as points.
	blob_for_each_attr(cur, head, rem) {
		if (blobmsg_type(cur) == BLOBMSG_TYPE_ARRAY && !strcmp(blobmsg_name(cur), "data") &&
		    blobmsg_data_len(cur) > 0)
			return true;
	}
	return false;
}

// One local test, deferred: the records point into the run's own copies of
// the caller's texts, which live as long as the run.
class TestRun final : public Run {
public:
	TestRun(struct ubus_context *ctx, bool tcp) : ctx_(ctx), tcp_(tcp) {}

	bool ok() const { return reply_.ok(); }

	// Takes the request over from the handler, which returns without answering.
	void defer(struct ubus_request_data *req) { ubus_defer_request(ctx_, req, &req_); }

	// The caller's texts, copied; the records then point at the copies.
	void set_texts(const char *link, const char *name)
	{
		// The std::string members hold copies of the caller's texts, which live in the bus message
		// that is gone once the handler returns. The records are pointed at them again on every
		// call, because reassigning a string may move its buffer.
		link_ = link;
		name_ = name;
		(tcp_ ? client.tcp.ip : client.serial.port) = &link_[0];
		dnp3_client_master(&client)->name = &name_[0];
	}

	void work() override
	{
		// The reply is limited to rpc_reply_room(), the message size left after the bus envelope.
		result_ = rpc_handle_local_test_request(&client, &request, reply_.get(), signal, deadline,
							rpc_reply_room());
	}

	void finish() override
	{
		const char *func = "ubus_dnp3_test_cb_rpc";
		int status;

		// -2 means the outstation's reply would not fit on the bus. The caller then receives only
		// "Reply too large".
		if (result_ == -2) {
			debug_trace(TRACE_ERROR, func, "%s -> Reply of the outstation exceeds the bus limit");
			blob_buf_init(reply_.get(), 0);
			blobmsg_add_string(reply_.get(), "error", "Reply too large");
			int sent = rpc_send_reply(ctx_, &req_, reply_.get());
			status = sent ? sent : UBUS_STATUS_UNKNOWN_ERROR;
		} else if (tcp_ && result_) {
			debug_trace(TRACE_ERROR, func, "%s -> Failed to test req");
			status = -6;
		} else {
			if (tcp_) {
				debug_trace(TRACE_DEBUG, func, "%s -> TCP test handler completed");
			} else if (result_) {
				debug_trace(TRACE_ERROR, func, "%s -> serial_test_handler failed");
				blobmsg_add_string(reply_.get(), "error", "Serial test execution failed");
			}
			// A run that succeeded but returned no "data" points gets an error explaining why,
			// taken from what the stack reported.
			if (!result_ && !has_points(reply_.get()->head)) {
				std::string why = no_answer_reason();
				debug_trace(TRACE_WARNING, func, "%s -> %s", why.c_str());
				blobmsg_add_string(reply_.get(), "error", why.c_str());
			}
			debug_trace(TRACE_DEBUG, func, "%s -> Sending reply for method %s", tcp_ ? "tcp.test" : "serial.test");
			status = rpc_send_reply(ctx_, &req_, reply_.get());
		}
		ubus_complete_deferred_request(ctx_, &req_, status);
	}

	// Used when the pool does not run the test. The reason goes to the caller as the error, and
	// the request completes with TIMEOUT unless sending fails.
	void refuse(const char *why) override
	{
		debug_trace(TRACE_ERROR, "ubus_dnp3_test_cb_rpc", "%s -> %s: %s", why, endpoint.c_str());
		blob_buf_init(reply_.get(), 0);
		blobmsg_add_string(reply_.get(), "error", why);
		int sent = rpc_send_reply(ctx_, &req_, reply_.get());
		ubus_complete_deferred_request(ctx_, &req_, sent ? sent : UBUS_STATUS_TIMEOUT);
	}

	dnp3_client client = {};
	dnp3_request request = {};

private:
	// Why a run that ran brought no point back, as far as the stack told.
	std::string no_answer_reason()
	{
		// The reasons are tried in order: the link never opened, then rejection bits in the
		// outstation's IIN, then an answer with no objects, and finally silence. For example, an
		// IIN high byte of 0x05 gives "FUNC_NOT_SUPPORTED, PARAM_ERROR".
		const unsigned timeout = static_cast<unsigned>(dnp3_client_master(&client)->timeout);
		const std::string within = " within " + std::to_string(timeout) + " s";
		static const struct {
			uint8_t bit;
			const char *name;
		} rejections[] = {
			{ 0x01, "FUNC_NOT_SUPPORTED" },
			{ 0x02, "OBJECT_UNKNOWN" },
			{ 0x04, "PARAM_ERROR" },
		};

		// A timeout of 0 skips the connection reason, so such a run falls through to the IIN and
		// fragment checks.
		if (timeout && !signal->ever_open())
			return tcp_ ? "No connection to " + link_ + ":" + std::to_string(client.tcp.port) + within
				    : "Could not open " + link_ + within;
		std::string bits;
		uint8_t msb = signal->iin_msb();
		for (const auto &r : rejections)
			if (msb & r.bit)
				bits += (bits.empty() ? "" : ", ") + std::string(r.name);
		if (!bits.empty())
			return "Outstation rejected the request with IIN bits " + bits;
		if (signal->fragments())
			return "Outstation answered no objects";
		return "No response" + within;
	}

	struct ubus_context *ctx_;
	struct ubus_request_data req_ = {};
	bool tcp_;
	std::string link_, name_;
	BlobBuf reply_;
	int result_ = -1;
};

// Defers the request and hands the run to the pool.
int start_run(struct ubus_request_data *req, std::unique_ptr<TestRun> run,
	      const std::string &endpoint)
{
	// Checked before deferring, so this failure can still be returned as the handler's own status.
	if (!run->ok()) {
		debug_trace(TRACE_ERROR, "ubus_dnp3_test_cb_rpc", "%s -> Failed to initialize blob buffer for reply");
		return UBUS_STATUS_UNKNOWN_ERROR;
	}
	run->endpoint = endpoint;
	// The deadline is the master's timeout in seconds from now; timeout 0 gives a deadline that
	// has already been reached.
	run->deadline = Run::clock::now() +
			std::chrono::seconds(static_cast<unsigned>(dnp3_client_master(&run->client)->timeout));
	run->defer(req);
	run_submit(std::move(run));
	return UBUS_STATUS_OK;
}

// Returns tb when the message parses and null when it does not. A missing message parses as empty.
struct blob_attr *const *parse(const struct blobmsg_policy *policy, int n, struct blob_attr *msg,
			       struct blob_attr **tb)
{
	if (blobmsg_parse(policy, n, tb, msg ? blob_data(msg) : nullptr, msg ? blob_len(msg) : 0))
		return nullptr;
	return tb;
}

int tcp_test(struct ubus_context *ctx, struct ubus_request_data *req, struct blob_attr *msg,
	     struct blob_buf *reply)
{
	const char *func = "ubus_dnp3_test_cb_rpc";
	struct blob_attr *tb[TCP_TEST_MAX];

	if (!parse(tcp_test_policy, TCP_TEST_MAX, msg, tb)) {
		debug_trace(TRACE_ERROR, func, "%s -> Failed to parse TCP test message");
		return refuse(ctx, req, reply, "Failed to parse TCP parameters", UBUS_STATUS_INVALID_ARGUMENT);
	}
	if (!tb[TCP_IP]) {
		debug_trace(TRACE_ERROR, func, "%s -> Missing IP for TCP test");
		return refuse(ctx, req, reply, "Missing IP address", UBUS_STATUS_INVALID_ARGUMENT);
	}
	if (!tb[TCP_PORT]) {
		debug_trace(TRACE_ERROR, func, "%s -> Missing port for TCP test");
		return refuse(ctx, req, reply, "Missing port number", UBUS_STATUS_INVALID_ARGUMENT);
	}

	auto run = std::make_unique<TestRun>(ctx, true);
	dnp3_client &client = run->client;
	client.is_tcp = 1;
	// Stored as the stack will take it; the range check waits until common_args has run.
	client.tcp.port = static_cast<int>(blobmsg_get_u32(tb[TCP_PORT]));
	run->set_texts(blobmsg_get_string(tb[TCP_IP]), kDefaultMasterName);
	// The run is discarded on refusal; nothing has been deferred yet.
	if (int status = common_args(ctx, req, reply, tb, &client.tcp.master, &run->request, "TCP"))
		return status;
	// Port 0 is refused with the detail "\"port\" 0 is outside 1 to 65535".
	static constexpr ArgRange port_range[] = { { TCP_PORT, "port", 1, 65535 } };
	std::string detail = out_of_range(tb, port_range);
	if (!detail.empty()) {
		debug_trace(TRACE_ERROR, func, "%s -> %s", detail.c_str());
		return refuse(ctx, req, reply, "Invalid port number", UBUS_STATUS_INVALID_ARGUMENT, detail);
	}
	// The parser pointed master.name into the caller's message, so set_texts replaces it with the
	// run's own copy. Without a name, the earlier default copy stays.
	if (tb[TEST_NAME])
		run->set_texts(blobmsg_get_string(tb[TCP_IP]), blobmsg_get_string(tb[TEST_NAME]));
	debug_trace(TRACE_DEBUG, func, "%s -> Parsed TCP options: IP=%s, Port=%d, Name=%s, LocalAddr=%u, RemoteAddr=%u",
		    client.tcp.ip, client.tcp.port, client.tcp.master.name,
		    static_cast<unsigned>(client.tcp.master.local_addr),
		    static_cast<unsigned>(client.tcp.master.remote_addr));

	// the endpoint the channel connects to: the port as the stack takes it
	std::string endpoint = tcp_endpoint(client.tcp.ip, client.tcp.port);
	return start_run(req, std::move(run), endpoint);
}

bool standard_baud_rate(int baud)
{
	static constexpr int rates[] = { 50,     75,     110,    134,    150,    200,    300,    600,
					 1200,   1800,   2400,   4800,   9600,   19200,  38400,  57600,
					 115200, 230400, 460800, 500000, 576000, 921600, 1000000, 1152000,
					 1500000, 2000000, 2500000, 3000000, 3500000, 4000000 };
	// Only an exact match with one of the listed rates passes; 9601, for example, is refused.
	for (int r : rates)
		if (r == baud)
			return true;
	return false;
}

// Line settings the port could never be opened with; "" when they can be.
// Parity is not applied to a local run, but a word it does not know is a
// caller's mistake all the same.
std::string serial_line_problem(const dnp3_serial_opts &s, struct blob_attr *parity)
{
	// The checks run in order and the first problem found is returned.
	static constexpr const char *parities[] = { "none", "even", "odd", "mark", "space" };

	if (!standard_baud_rate(s.baud_rate))
		return "\"baudrate\" " + std::to_string(s.baud_rate) + " is not a standard line speed";
	// A data bits value outside 5..8, such as 9, is refused.
	if (s.data_bits < 5 || s.data_bits > 8)
		return "\"databits\" " + std::to_string(s.data_bits) + " is outside 5 to 8";
	// the stack's codes: 1 one stop bit, 3 two; 1.5 cannot be set on Linux
	if (s.stop_bits != 1 && s.stop_bits != 3)
		return "\"stopbits\" " + std::to_string(s.stop_bits) + " is not 1 (one stop bit) or 3 (two)";
	// A time_duration of 0, which is also the value used when the argument is absent, passes.
	if (s.time_duration < 0)
		return "\"time_duration\" " + std::to_string(s.time_duration) + " is negative";
	// Without a parity argument nothing is checked.
	if (parity) {
		const char *p = blobmsg_get_string(parity);
		for (const char *known : parities)
			if (!strcmp(p, known))
				return "";
		return "\"parity\" \"" + std::string(p) + "\" is not none, even, odd, mark or space";
	}
	return "";
}

int serial_test(struct ubus_context *ctx, struct ubus_request_data *req, struct blob_attr *msg,
		struct blob_buf *reply)
{
	const char *func = "ubus_dnp3_test_cb_rpc";
	struct blob_attr *tb[SERIAL_TEST_MAX];
	static const struct {
		int arg;
		const char *error;
	} line_args[] = {
		{ SERIAL_BAUDRATE, "Missing baud rate" },
		{ SERIAL_DATABITS, "Missing data bits" },
		{ SERIAL_STOPBITS, "Missing stop bits" },
	};

	if (!parse(serial_test_policy, SERIAL_TEST_MAX, msg, tb)) {
		debug_trace(TRACE_ERROR, func, "%s -> Failed to parse Serial test message");
		return refuse(ctx, req, reply, "Failed to parse Serial parameters", UBUS_STATUS_INVALID_ARGUMENT);
	}
	if (!tb[SERIAL_DEVICE]) {
		debug_trace(TRACE_ERROR, func, "%s -> Missing device for Serial test");
		return refuse(ctx, req, reply, "Missing device path", UBUS_STATUS_INVALID_ARGUMENT);
	}
	// Baud rate, data bits and stop bits are required; the first missing one names the refusal.
	for (const auto &a : line_args) {
		if (!tb[a.arg]) {
			debug_trace(TRACE_ERROR, func, "%s -> %s for Serial test", a.error);
			return refuse(ctx, req, reply, a.error, UBUS_STATUS_INVALID_ARGUMENT);
		}
	}

	auto run = std::make_unique<TestRun>(ctx, false);
	dnp3_client &client = run->client;
	client.is_tcp = 0;
	client.serial.baud_rate = static_cast<int>(blobmsg_get_u32(tb[SERIAL_BAUDRATE]));
	client.serial.data_bits = static_cast<int>(blobmsg_get_u32(tb[SERIAL_DATABITS]));
	client.serial.stop_bits = static_cast<int>(blobmsg_get_u32(tb[SERIAL_STOPBITS]));
	client.serial.time_duration =
		tb[SERIAL_TIME_DURATION] ? static_cast<int>(blobmsg_get_u32(tb[SERIAL_TIME_DURATION])) : 0;
	const char *device = blobmsg_get_string(tb[SERIAL_DEVICE]);
	// device points into the caller's message, which stays valid while this handler runs. It is
	// used for the tty check and the endpoint, and set_texts keeps the run's own copy.
	run->set_texts(device, kDefaultMasterName);

	if (int status = common_args(ctx, req, reply, tb, &client.serial.master, &run->request, "Serial"))
		return status;
	// As in the TCP path, replaces the message-owned name pointer set by the parser with the run's
	// copy.
	if (tb[TEST_NAME])
		run->set_texts(device, blobmsg_get_string(tb[TEST_NAME]));
	std::string detail = serial_line_problem(client.serial, tb[SERIAL_PARITY]);
	if (!detail.empty()) {
		debug_trace(TRACE_ERROR, func, "%s -> Invalid serial parameters: %s", detail.c_str());
		return refuse(ctx, req, reply, "Invalid serial parameters", UBUS_STATUS_INVALID_ARGUMENT, detail);
	}
	if (!serial_device_is_tty(device)) {
		debug_trace(TRACE_ERROR, func, "%s -> Not a terminal device: %s", device);
		return refuse(ctx, req, reply, "Invalid device path", UBUS_STATUS_INVALID_ARGUMENT);
	}
	return start_run(req, std::move(run), serial_endpoint(device));
}

} // namespace

int rpc_parse_app_layer_ops(struct blob_attr **tb, dnp3_master_opts *master, dnp3_request *request)
{
	static const struct {
		int arg;
		const char *missing;
	} required[] = {
		{ TEST_LOCAL_ADDR, "Missing local address" },
		{ TEST_REMOTE_ADDR, "Missing remote address" },
		{ TEST_TIMEOUT, "Missing timeout" },
		{ TEST_DATA_TYPE, "Missing instance data type" },
		{ TEST_INDEX, "Missing instance index" },
		{ TEST_COUNT, "Missing index count" },
	};
	// Kept parallel to required: entry i is stored into target[i], so the two tables must keep the
	// same order.
	int *const target[] = { &master->local_addr, &master->remote_addr, &master->timeout,
				&request->data_type, &request->index, &request->index_count };

	// The name is optional: without it the record keeps whatever name it already held, and the
	// absence is only logged.
	if (tb[TEST_NAME])
		master->name = blobmsg_get_string(tb[TEST_NAME]);
	else
		debug_trace(TRACE_ERROR, __func__, "%s -> Missing request name");

	for (size_t i = 0; i < sizeof(required) / sizeof(required[0]); i++) {
		// Stops at the first missing argument and returns 1. Fields filled before it keep their
		// values.
		if (!tb[required[i].arg]) {
			debug_trace(TRACE_ERROR, __func__, "%s -> %s", required[i].missing);
			return 1;
		}
		*target[i] = static_cast<int>(blobmsg_get_u32(tb[required[i].arg]));
	}
	// The unsigned comparison also rejects negative timeouts: -1 becomes a huge value and is
	// refused.
	if (static_cast<unsigned>(master->timeout) > kMaxTimeoutS) {
		debug_trace(TRACE_ERROR, __func__, "%s -> Timeout %d out of range (0 to %u s)", master->timeout,
			    kMaxTimeoutS);
		return 1;
	}
	// Fixed values for every test run, since the test arguments carry neither field.
	master->integrity_period = 5;
	master->save_to_flash = 0;
	return 0;
}

int ubus_dnp3_test_cb_rpc(struct ubus_context *ctx, struct ubus_request_data *req, const char *method,
			  struct blob_attr *msg)
{
	debug_trace(TRACE_DEBUG, __func__, "%s -> Processing RPC method: %s", method ? method : "");
	// This buffer only carries refusals sent before a run starts. A started run answers through
	// its own buffer.
	BlobBuf reply;
	if (!reply.ok()) {
		debug_trace(TRACE_ERROR, __func__, "%s -> Failed to initialize blob buffer for reply");
		return UBUS_STATUS_UNKNOWN_ERROR;
	}
	if (method && !strcmp(method, "tcp.test"))
		return tcp_test(ctx, req, msg, reply.get());
	if (method && !strcmp(method, "serial.test"))
		return serial_test(ctx, req, msg, reply.get());

	debug_trace(TRACE_ERROR, __func__, "%s -> Unknown test method: %s", method ? method : "");
	// An unknown method gets an error reply and NOT_FOUND.
	return refuse(ctx, req, reply.get(), "Unknown test method", UBUS_STATUS_NOT_FOUND);
}

int ubus_dnp3_test_cb(struct ubus_context *ctx, struct ubus_object *, struct ubus_request_data *req,
		      const char *method, struct blob_attr *msg)
{
	return no_throw(__func__, UBUS_STATUS_UNKNOWN_ERROR, [&] {
		uint32_t id = 0;

		// The application is looked up on every call. When it is missing or has id 0, the test
		// runs here; otherwise the call is forwarded and the application's messages are relayed
		// back.
		if (ubus_lookup_id(ctx, kAppObject, &id) || !id) {
			debug_trace(TRACE_INFO, "ubus_dnp3_test_cb",
				    "%s -> DNP3 application '%s' not found or ID is 0, handling RPC locally.", kAppObject);
			return ubus_dnp3_test_cb_rpc(ctx, req, method, msg);
		}
		debug_trace(TRACE_INFO, "ubus_dnp3_test_cb", "%s -> DNP3 application '%s' found, forwarding request ID: '%d'",
			    kAppObject, static_cast<int>(id));
		return ubus_dnp3_test_cb_app(ctx, req, method, msg, id);
	});
}

} // namespace halyard
