// Stored bulks to the subscribers of iec60870_client.app.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

extern "C" {
#include <libubox/blobmsg.h>
#include <libubox/uloop.h>
#include <libubus.h>
}

#include "db.h"
#include "db_history.h"
#include "logger.h"
#include "ubus_data_notify.h"

namespace bollard {
namespace {

// One bulk as the store handed it: a copy of its rows plus the single timestamp that send_bulk
// gives every row of it.
struct stored_bulk {
	std::vector<db_record> rows;
	int64_t timestamp;
};

// State shared by the store's thread and the loop; the mutex covers the queue and its counters,
// while the atomic flag lets stored_cb skip work without locking.
struct notifier {
	struct ubus_context *ctx = nullptr;
	struct ubus_object *obj = nullptr;
	struct uloop_fd wake = {};
	int wake_write = -1;
	std::atomic<bool> subscribed{ false };
	std::mutex mutex;               // guards queue, queued, dropped
	std::deque<stored_bulk> queue;
	size_t queued = 0;
	uint64_t dropped = 0;
};

notifier g_n;

void subscribe_cb(struct ubus_context *, struct ubus_object *obj)
{
	g_n.subscribed = obj->has_subscribers;
	_log(0, "Data notifications %s\n", obj->has_subscribers ? "subscribed" : "unsubscribed");
}

// The store's thread, with the store locked.
void stored_cb(const db_record *rows, uint32_t count, int64_t timestamp)
{
	// Unlocked early exit: with nobody subscribed or an empty bulk, nothing is copied or queued.
	if (!g_n.subscribed || count == 0)
		return;
	std::lock_guard<std::mutex> lock(g_n.mutex);
	// wake_write is below zero before data_notify_start publishes it and after data_notify_stop
	// closes it, so a late bulk from the store is ignored.
	if (g_n.wake_write < 0)
		return;
	// A bulk is queued whole or dropped whole. With 19800 rows waiting, a bulk of 500 gives 20300
	// > 20000 and is counted in dropped; a single bulk above 20000 rows is always dropped.
	if (g_n.queued + count > DATA_NOTIFY_MAX_QUEUED) {
		g_n.dropped += count;
		return;
	}
	bool was_empty = g_n.queue.empty();
	g_n.queue.push_back({ std::vector<db_record>(rows, rows + count), timestamp });
	g_n.queued += count;
	// Only the first bulk into an empty queue writes a byte: wake_cb empties the queue under the
	// same lock, so later bulks ride on that wake-up.
	if (was_empty) {
		char one = 1;
		// a full pipe already holds a wake-up
		if (write(g_n.wake_write, &one, 1) < 0 && errno != EAGAIN)
			_log(3, "Failed to wake the loop for data notifications: %s\n", strerror(errno));
	}
}

void send_bulk(const stored_bulk &bulk)
{
	// Splits the rows into notifications of at most DATA_NOTIFY_MAX_ROWS; 1200 rows go out as 500,
	// 500 and 200.
	for (size_t start = 0; start < bulk.rows.size(); start += DATA_NOTIFY_MAX_ROWS) {
		struct blob_buf b = {};
		blob_buf_init(&b, 0);
		void *rows = blobmsg_open_array(&b, "rows");
		for (size_t i = start; i < bulk.rows.size() && i < start + DATA_NOTIFY_MAX_ROWS; i++) {
			const db_record &r = bulk.rows[i];
			db_add_row(&b, r.client_id, r.ca, r.ioa, r.type, r.cot, bulk.timestamp, r.data);
		}
		blobmsg_close_array(&b, rows);
		// no replies wanted: a slow subscriber never holds the loop
		int rc = ubus_notify(g_n.ctx, g_n.obj, "data", b.head, -1);
		if (rc != 0)
			_log(3, "Failed to send data notification: %s\n", ubus_strerror(rc));
		blob_buf_free(&b);
	}
}

void wake_cb(struct uloop_fd *fd, unsigned int)
{
	char buf[64];
	// Drains every wake-up byte; the read end is non-blocking, so the loop stops once the pipe is
	// empty.
	while (read(fd->fd, buf, sizeof(buf)) > 0) {
	}
	std::deque<stored_bulk> bulks;
	uint64_t dropped;
	{
		std::lock_guard<std::mutex> lock(g_n.mutex);
		// Takes the whole queue under the lock and sends outside it, so the store's thread never
		// waits on ubus_notify.
		bulks.swap(g_n.queue);
		g_n.queued = 0;
		dropped = g_n.dropped;
		g_n.dropped = 0;
	}
	if (dropped)
		_log(3, "Dropped %llu rows of data notifications: the loop fell behind\n",
		     static_cast<unsigned long long>(dropped));
	for (const stored_bulk &bulk : bulks)
		send_bulk(bulk);
}

} // namespace

int data_notify_start(struct ubus_context *ctx, struct ubus_object *obj)
{
	int fds[2];
	if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
		_log(4, "Failed to create the data notification pipe: %s\n", strerror(errno));
		return -1;
	}
	g_n.ctx = ctx;
	g_n.obj = obj;
	// Starts from the object's current subscriber state; subscribe_cb keeps it up to date
	// afterwards.
	g_n.subscribed = obj->has_subscribers;
	obj->subscribe_cb = subscribe_cb;
	g_n.wake = uloop_fd{};
	g_n.wake.fd = fds[0];
	g_n.wake.cb = wake_cb;
	if (uloop_fd_add(&g_n.wake, ULOOP_READ) != 0) {
		_log(4, "Failed to watch the data notification pipe\n");
		close(fds[0]);
		close(fds[1]);
		return -1;
	}
	{
		std::lock_guard<std::mutex> lock(g_n.mutex);
		// The write end is published last, under the lock, so stored_cb wakes the loop only once
		// the read end is watched.
		g_n.wake_write = fds[1];
	}
	// The hook goes in only after the pipe is ready.
	db_set_stored_hook(stored_cb);
	return 0;
}

void data_notify_stop()
{
	// Unhooks the store before closing the pipe, so no new bulks are handed over during teardown.
	db_set_stored_hook(nullptr);
	g_n.subscribed = false;
	{
		std::lock_guard<std::mutex> lock(g_n.mutex);
		if (g_n.wake_write >= 0)
			close(g_n.wake_write);
		g_n.wake_write = -1;
		g_n.queue.clear();
		g_n.queued = 0;
		g_n.dropped = 0;
	}
	// wake.cb is set only by data_notify_start and cleared below, so a second stop skips the
	// delete and close.
	if (g_n.wake.cb) {
		uloop_fd_delete(&g_n.wake);
		close(g_n.wake.fd);
	}
	g_n.wake = uloop_fd{};
	g_n.ctx = nullptr;
	g_n.obj = nullptr;
}

bool data_notify_has_subscribers()
{
	return g_n.subscribed;
}

} // namespace bollard
