// A run's pipe: the hand-over of its answer to the event loop and its release.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <new>

#include "ubox.h"
#include <libubus.h>
#include <ubusmsg.h>

#include "client.h"
#include "logger.h"
#include "runs.h"
#include "ubus.h"

namespace bollard {
namespace {

// Stores a result unless another came first, then wakes the loop. The wake-up
// is one byte on a non-blocking pipe, so no thread ever blocks on the reader.
int hand_over(ubus_pipe *pipe, struct blob_attr *result, bool owned)
{
	if (pipe->answered.exchange(true)) {
		if (owned)
			free(result);
		return -1;
	}
	pipe->result = result;
	pipe->result_owned = owned;
	pipe->ready.store(true, std::memory_order_release);

	const char wake = 1;
	_log(0, "Writing response to UBUS pipe %zu bytes\n",
	     result ? (size_t) blob_pad_len(result) : (size_t) 0);
	if (pipe->fds[1] < 0) {
		_log(4, "UBUS pipe write end is invalid, cannot send error message\n");
		return -1;
	}
	if (write(pipe->fds[1], &wake, 1) != 1) {
		// the time-out still finds the stored result (pipe_timeout_cb)
		_log(4, "Failed to write response to UBUS pipe: %s\n", strerror(errno));
		return -1;
	}
	return 0;
}

// Reader side: drains the wake-up bytes and answers once a result is there.
void pipe_fd_cb(struct uloop_fd *fd, unsigned int events)
{
	ubus_pipe *pipe = container_of(fd, ubus_pipe, fd_watch);
	char buf[16];

	if (!(events & ULOOP_READ))
		return;
	while (read(fd->fd, buf, sizeof(buf)) > 0)
		;
	if (!pipe->ready.load(std::memory_order_acquire))
		return;
	_log(0, "UBUS pipe callback triggered\n");
	if (pipe->reader)
		pipe->reader(pipe, pipe->result);
	ubus_free_pipe(pipe);
}

void pipe_timeout_cb(struct uloop_timeout *t)
{
	ubus_pipe *pipe = container_of(t, ubus_pipe, timeout_timer);

	_log(0, "UBUS pipe timeout callback triggered\n");
	if (pipe->ready.load(std::memory_order_acquire)) {
		// answered, but the wake-up was lost: answer from here
		pipe_fd_cb(&pipe->fd_watch, ULOOP_READ);
		return;
	}
	pipe_write_error(pipe, "Timeout");
}

} // namespace

size_t blob_buf_used(const struct blob_buf *buf)
{
	if (!buf->buf || !buf->head)
		return 0;
	return (size_t) ((const char *) buf->head + blob_pad_len(buf->head) - (const char *) buf->buf);
}

int pipe_write_reply(ubus_pipe *pipe)
{
	blobmsg_close_array(&pipe->reply, pipe->data_cookie);
	if (!pipe->warnings.empty()) {
		void *list = blobmsg_open_array(&pipe->reply, "warnings");
		for (const std::string &w : pipe->warnings)
			blobmsg_add_string(&pipe->reply, nullptr, w.c_str());
		blobmsg_close_array(&pipe->reply, list);
	}
	return hand_over(pipe, pipe->reply.head, false);
}

// Creates the record with its pipe and watcher; null on failure (logged).
ubus_pipe *pipe_create(struct ubus_context *ctx, ubus_pipe_reader reader, void *priv)
{
	ubus_pipe *pipe = new (std::nothrow) ubus_pipe();

	if (!pipe) {
		_log(4, "Failed to allocate memory for ubus pipe\n");
		return nullptr;
	}
	pipe->fds[0] = pipe->fds[1] = -1;
	if (::pipe2(pipe->fds, O_CLOEXEC | O_NONBLOCK) < 0) {
		_log(4, "Failed to create pipe: %s\n", strerror(errno));
		pipe->fds[0] = pipe->fds[1] = -1;
		delete pipe;
		return nullptr;
	}
	pipe->ctx = ctx;
	pipe->reader = reader;
	pipe->priv = priv;
	pipe->timeout_timer.cb = pipe_timeout_cb;
	pipe->fd_watch.fd = pipe->fds[0];
	pipe->fd_watch.cb = pipe_fd_cb;
	return pipe;
}

int pipe_fail(ubus_pipe *pipe, const char *text, int status)
{
	if (pipe_write_error(pipe, text) != 0)
		return -1;
	pipe->fail_status = status; // the reader runs later, on this thread
	return 0;
}

} // namespace bollard

using namespace bollard;

extern "C" int pipe_write_error(struct ubus_pipe *pipe, const char *text)
{
	struct blob_buf b = {};

	if (!pipe) {
		_log(4, "UBUS pipe is NULL, cannot send error message\n");
		return -1;
	}
	if (pipe->answered.load())
		return -1;
	if (blob_buf_init(&b, 0) != 0) {
		_log(4, "Failed to initialize blob buffer for error message\n");
		return -1;
	}
	blobmsg_add_string(&b, "error", text);
	struct blob_attr *copy = (struct blob_attr *) malloc(blob_pad_len(b.head));
	if (copy)
		memcpy(copy, b.head, blob_pad_len(b.head));
	blob_buf_free(&b);
	if (!copy) {
		_log(4, "Failed to initialize blob buffer for error message\n");
		return -1;
	}
	if (hand_over(pipe, copy, true) != 0) {
		_log(4, "Failed to send error message to UBUS pipe\n");
		return -1;
	}
	return 0;
}

extern "C" void ubus_free_pipe(struct ubus_pipe *pipe)
{
	if (!pipe)
		return;
	// Detach first: after this no ASDU handler reaches the reply or the pipe.
	client_free(&pipe->client);
	// The device is closed now: a run waiting for it, or for the slot, starts.
	runs_release(pipe);
	if (pipe->fd_watch.registered)
		uloop_fd_delete(&pipe->fd_watch);
	uloop_timeout_cancel(&pipe->timeout_timer);
	for (int &fd : pipe->fds) {
		if (fd >= 0)
			close(fd);
		fd = -1;
	}
	blob_buf_free(&pipe->reply);
	if (pipe->result_owned)
		free(pipe->result);
	if (pipe->priv_free)
		pipe->priv_free(pipe->priv);
	free(pipe->serial_device);
	if (g_cfg.rpc_mode)
		_log(0, "UBUS pipe freed, exiting uloop\n");
	if (pipe->released)
		*pipe->released = true;
	delete pipe;
}
