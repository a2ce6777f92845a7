/* The local test and scan service: one master exchange per bus call.
 *
 * A run parses the request into a test client, defers the bus request and
 * returns; the run scheduler (runs.h) starts it when a slot and its serial
 * device are free. The handlers collect every accepted information object
 * into the run's reply. The finished reply (or an error) is handed to the
 * event loop by pointer: the first result wins, a wake-up byte on the run's
 * pipe calls the reader, which answers the request and releases the run.
 */
#ifndef BOLLARD_UBUS_H
#define BOLLARD_UBUS_H

#include <stdint.h>

#include "ubox.h"
#include <libubus.h>

#include "config.h"

/* Installed bus headers leave the message limit to the bus's own build. */
#ifndef UBUS_MAX_MSGLEN
#define UBUS_MAX_MSGLEN 1048576
#endif

#ifdef __cplusplus
#include <atomic>
#include <string>
#include <vector>

extern "C" {
#endif

struct ubus_pipe;

/* Receives the finished blob of a run (null when it could not be kept) on
 * the event-loop thread; the run is released right after it returns. */
typedef void (*ubus_pipe_reader)(struct ubus_pipe *pipe, struct blob_attr *reply);

#ifdef __cplusplus
struct ubus_pipe {
	int fds[2];                     /* read end, write end; -1 when closed */
	iec_client client;
	struct blob_buf reply;
	struct ubus_request_data req;
	struct uloop_fd fd_watch;
	struct uloop_timeout timeout_timer;
	struct ubus_context *ctx;
	void *data_cookie;
	void *priv;

	ubus_pipe_reader reader;
	void (*priv_free)(void *priv);  /* releases priv with the run, answered or not */
	bool *released;                 /* set when the run is released */
	int fail_status;                /* completion status of a start failure answered later */
	bool started;                   /* handlers installed, link in use */
	bool queued;
	char *serial_device;            /* IEC 101 device the run holds while started */
	std::string detail;             /* why the request was refused */
	std::vector<std::string> warnings; /* replaced values, answered beside "data" */
	/* Hand-over: whoever sets answered first owns result until the reader
	 * takes it; ready publishes it to the loop thread. */
	std::atomic<bool> answered;
	std::atomic<bool> ready;
	struct blob_attr *result;
	bool result_owned;              /* result is a copy to free, not reply's head */
};
#endif

int ubus_test_cb(struct ubus_context *ctx, struct ubus_object *obj,
		 struct ubus_request_data *req, const char *method, struct blob_attr *msg);
int ubus_scan_cb(struct ubus_context *ctx, struct ubus_object *obj,
		 struct ubus_request_data *req, const char *method, struct blob_attr *msg);
/* 0: the request is deferred and answered from the pipe; 9: an error reply
 * has been sent and nothing is deferred. */
int ubus_test_ext(struct ubus_context *ctx, struct ubus_object *obj,
		  struct ubus_request_data *req, const char *method, struct blob_attr *msg,
		  ubus_pipe_reader reader, void *priv);
void ubus_free_pipe(struct ubus_pipe *pipe);

/* Hand-over of a result; 0 when it is the run's answer, -1 when another
 * result came first or it could not be written. Safe on any thread. */
int pipe_write_error(struct ubus_pipe *pipe, const char *text);

#ifdef __cplusplus
}

namespace bollard {

/* ubus_test_ext with a release function for priv, called when the run is
 * released; on failure (9) priv stays with the caller. */
int test_start(struct ubus_context *ctx, struct ubus_request_data *req, struct blob_attr *msg,
	       ubus_pipe_reader reader, void *priv, void (*priv_free)(void *));

/* Starts a parsed run: handlers, connect, commands. A failure is answered
 * through the pipe with status 9. Called by the run scheduler. */
void run_launch(ubus_pipe *pipe);

/* Answers the run with an error and completes its request with status
 * (when this is the run's first result). */
int pipe_fail(ubus_pipe *pipe, const char *text, int status);

/* A run's record with its non-blocking pipe and watcher (not yet added to
 * the loop); null on failure, logged. */
ubus_pipe *pipe_create(struct ubus_context *ctx, ubus_pipe_reader reader, void *priv);

/* Hands the run's reply (closed "data" array) over as its answer. */
int pipe_write_reply(ubus_pipe *pipe);

/* Largest reply sent on the bus: the daemon's message limit less the
 * envelope that ubus_send_reply puts around it. */
constexpr size_t REPLY_ENVELOPE = 64;

/* Arguments of "test", in the order both bus objects publish them; the
 * handler reads the message as a client section. */
enum {
	TEST_NAME, TEST_PROTO, TEST_IP, TEST_PORT, TEST_TIMEOUT, TEST_CMD, TEST_QOI, TEST_IO,
	TEST_DEVICE, TEST_BAUDRATE, TEST_DATABITS, TEST_STOPBITS, TEST_PARITY, TEST_FLOWCONTROL,
	TEST_SA, TEST_BALANCED, TEST_LLA, TEST_OA, __TEST_MAX
};
extern const struct blobmsg_policy test_policy[__TEST_MAX];

/* Arguments of "scan", in the order the bus object publishes them. */
enum {
	SCAN_PROTO, SCAN_IP, SCAN_PORT, SCAN_CA, SCAN_DEVICE, SCAN_BAUDRATE, SCAN_DATABITS,
	SCAN_STOPBITS, SCAN_PARITY, SCAN_FLOWCONTROL, SCAN_SA, SCAN_BALANCED, SCAN_LLA,
	SCAN_TIMEOUT, SCAN_OA, __SCAN_MAX
};
extern const struct blobmsg_policy scan_policy[__SCAN_MAX];

/* The reply buffer's bytes in use, the open nests included. */
size_t blob_buf_used(const struct blob_buf *buf);

} // namespace bollard
#endif

#endif
