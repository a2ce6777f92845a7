/*
 * Bridges one bus subscription to many Server-Sent Event responses. The bus thread, run, connects
 * and subscribes while any client exists, and turns each "data" notification into an SSE frame
 * that broadcast queues on every Client. libmicrohttpd threads pull frames through read_cb, which
 * blocks on changed_ until events arrive, a heartbeat falls due, or stop is called. answer
 * registers a client and wakes the bus thread through the pipe; free_cb removes the client and
 * wakes the thread again, so it can unsubscribe once no client is left. mutex_ guards the client
 * set, the queues and the flags, and every ubus call also runs under bus_loop_mutex.
 */
#include "event_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>

extern "C" {
#include <libubox/blobmsg_json.h>
#include <libubox/list.h>
#include <libubus.h>
}

#include "bus_pool.h"

namespace busweb {

const char kStreamObject[] = "iec60870_client.app";
const char kStreamMethod[] = "latest";

using Clock = std::chrono::steady_clock;

// The queue is filled by broadcast and drained by read_cb. out and sent belong to the response's
// reader alone. next_check is when a quiet stream next sends a keep-alive and checks its access
// again.
struct EventStream::Client {
	std::string session;
	std::deque<std::string> queue;  // under the stream's mutex
	std::string out;                // the reader's own: being sent
	size_t sent = 0;
	bool closing = false;
	Clock::time_point next_check;
};

namespace {

// The callback context handed to microhttpd. The shared_ptr keeps the Client alive while the
// response is in use, even after clients_ has dropped it; free_cb deletes it.
struct StreamCtx {
	EventStream *self;
	std::shared_ptr<EventStream::Client> client;
};

// The bus side, touched only by the bus thread.
struct Subscriber {
	ubus_subscriber sub;            // first: the callbacks get back here
	std::function<void(const std::string &)> on_event;
	bool subscribed = false;
	uint32_t target = 0;
};

// Set by the connection's own callback, on the bus thread.
thread_local bool t_lost;

// Steps back from the embedded ubus_object to its ubus_subscriber by the member's offset. Because
// sub is Subscriber's first member, that same address is the Subscriber.
Subscriber *subscriber_of(ubus_object *obj)
{
	auto *sub = reinterpret_cast<ubus_subscriber *>(reinterpret_cast<char *>(obj) - offsetof(ubus_subscriber, obj));
	return reinterpret_cast<Subscriber *>(sub);
}

// Only "data" notifications are passed on. The message is formatted as JSON and framed as one SSE
// event, and the blank line ends the frame.
int notify_cb(ubus_context *, ubus_object *obj, ubus_request_data *, const char *method, blob_attr *msg)
{
	if (strcmp(method, "data"))
		return UBUS_STATUS_OK;
	char *json = blobmsg_format_json(msg, true);
	if (json) {
		subscriber_of(obj)->on_event("event: data\ndata: " + std::string(json) + "\n\n");
		free(json);
	}
	return UBUS_STATUS_OK;
}

void remove_cb(ubus_context *, ubus_subscriber *sub, uint32_t)
{
	// the object left the bus; the thread looks for it again
	reinterpret_cast<Subscriber *>(sub)->subscribed = false;
}

// t_lost is thread_local and only the bus thread's context installs this callback, so run sees the
// flag for its own connection and frees that connection on its next pass.
void lost_cb(ubus_context *)
{
	t_lost = true;
}

// Messages that arrived while a call of this thread waited: served now,
// since no event loop runs here to do it.
void serve_pending(ubus_context *ctx)
{
	// Calls the handler that would otherwise run from the context's pending timer, so queued
	// messages are dispatched here.
	if (!list_empty(&ctx->pending))
		ctx->pending_timer.cb(&ctx->pending_timer);
}

// MHD_RESPMEM_PERSISTENT uses text without copying it, so callers pass only string literals.
MHD_Result plain(MHD_Connection *c, unsigned int status, const char *text)
{
	MHD_Response *r = MHD_create_response_from_buffer(strlen(text), const_cast<char *>(text),
							  MHD_RESPMEM_PERSISTENT);
	if (!r)
		return MHD_NO;
	MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain");
	MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
	MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
	MHD_Result ret = MHD_queue_response(c, status, r);
	MHD_destroy_response(r);
	return ret;
}

// One byte on the non-blocking pipe. A failed write is ignored, because a full pipe already makes
// poll return.
void wake(int fd)
{
	char one = 1;
	// a full pipe already holds a wake-up
	if (write(fd, &one, 1) < 0) {
	}
}

} // namespace

EventStream::EventStream(std::string socket, Sessions &sessions, std::function<Settings()> settings,
			 int heartbeat_s)
	: socket_(std::move(socket)), sessions_(sessions), settings_(std::move(settings)), heartbeat_s_(heartbeat_s)
{
	// Without the pipe no bus thread is started, and stopping_ makes answer refuse every request.
	if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
		wake_[0] = wake_[1] = -1;
		stopping_ = true;       // refuses every stream
		return;
	}
	bus_thread_ = std::thread(&EventStream::run, this);
}

EventStream::~EventStream()
{
	// stop runs before the descriptors are closed, because the bus thread polls wake_[0] until it
	// is joined.
	stop();
	for (int fd : wake_)
		if (fd >= 0)
			close(fd);
}

// stopping_ is set under the mutex. notify_all then wakes every waiting read_cb so it ends its
// stream, the pipe wakes the bus thread's poll, and join waits until that thread has unsubscribed
// and freed its connection. On a second call join is skipped because the thread is no longer
// joinable.
void EventStream::stop()
{
	{
		std::lock_guard<std::mutex> lock(mutex_);
		stopping_ = true;
	}
	changed_.notify_all();
	if (wake_[1] >= 0)
		wake(wake_[1]);
	if (bus_thread_.joinable())
		bus_thread_.join();
}

// The session must be live, and the current settings must grant kStreamMethod on kStreamObject.
// settings_ is called on each check, so a change to the access list takes effect at the next
// heartbeat.
bool EventStream::allowed(const std::string &session)
{
	if (!sessions_.live(session))
		return false;
	Settings st = settings_();
	auto acc = st.access.find(kStreamObject);
	return acc != st.access.end() && acc->second.methods.count(kStreamMethod);
}

// A client whose queue has reached kMaxQueuedEvents loses everything queued, the new event
// included, and gets one resync event instead. Example: with 256 events waiting and one more
// arriving, the queue then holds only the resync event.
void EventStream::broadcast(const std::string &event)
{
	{
		std::lock_guard<std::mutex> lock(mutex_);
		for (const auto &c : clients_) {
			if (c->queue.size() >= kMaxQueuedEvents) {
				c->queue.clear();
				c->queue.push_back("event: resync\ndata: {}\n\n");
			} else {
				c->queue.push_back(event);
			}
		}
	}
	changed_.notify_all();
}

MHD_Result EventStream::answer(MHD_Connection *c, const char *method)
{
	if (strcmp(method, MHD_HTTP_METHOD_GET))
		return plain(c, MHD_HTTP_METHOD_NOT_ALLOWED, "Method not allowed\n");
	const char *sid = MHD_lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, "session");
	if (!sid || !allowed(sid))
		return plain(c, MHD_HTTP_FORBIDDEN, "Access denied\n");

	auto client = std::make_shared<Client>();
	client->session = sid;
	// The first heartbeat falls heartbeat_s_ seconds after the stream opens.
	client->next_check = Clock::now() + std::chrono::seconds(heartbeat_s_);
	{
		std::lock_guard<std::mutex> lock(mutex_);
		// Both limits are checked under the same lock as the insert, so neither a stop nor a ninth
		// stream can slip in between.
		if (stopping_)
			return plain(c, MHD_HTTP_SERVICE_UNAVAILABLE, "Shutting down\n");
		if (clients_.size() >= kMaxStreams)
			return plain(c, MHD_HTTP_SERVICE_UNAVAILABLE, "Too many live streams\n");
		// The first frame is built under mutex_, the same lock broadcast takes for subscription
		// changes, so a client learns each state either from this frame or from a later queued
		// event.
		client->out = std::string("retry: 3000\n\nevent: ") + (subscribed_ ? "subscribed" : "unsubscribed") +
			      "\ndata: {}\n\n";
		clients_.insert(client);
	}
	// Wakes the bus thread, so it subscribes if this is the first client.
	wake(wake_[1]);

	auto *sc = new StreamCtx{ this, client };
	// An unknown size makes the response a stream; free_cb runs once microhttpd is done with it.
	MHD_Response *r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &read_cb, sc, &free_cb);
	if (!r) {
		// free_cb also takes the client back out of clients_ and wakes the bus thread.
		free_cb(sc);
		return MHD_NO;
	}
	MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, "text/event-stream");
	MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
	MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
	MHD_Result ret = MHD_queue_response(c, MHD_HTTP_OK, r);
	MHD_destroy_response(r);
	return ret;
}

// Unsent bytes of out are returned first, in pieces of at most max. Only when out has been fully
// sent does the stream end, if closing is set, or wait for more.
ssize_t EventStream::read_cb(void *cls, uint64_t, char *buf, size_t max)
{
	auto *sc = static_cast<StreamCtx *>(cls);
	EventStream *self = sc->self;
	Client &c = *sc->client;
	for (;;) {
		if (c.sent < c.out.size()) {
			size_t n = std::min(max, c.out.size() - c.sent);
			memcpy(buf, c.out.data() + c.sent, n);
			c.sent += n;
			return static_cast<ssize_t>(n);
		}
		if (c.closing)
			return MHD_CONTENT_READER_END_OF_STREAM;
		c.out.clear();
		c.sent = 0;
		std::unique_lock<std::mutex> lock(self->mutex_);
		// The wait ends at next_check even when no events arrive; the predicate guards against
		// spurious wake-ups.
		self->changed_.wait_until(lock, c.next_check, [&] { return self->stopping_ || !c.queue.empty(); });
		if (self->stopping_)
			return MHD_CONTENT_READER_END_OF_STREAM;
		if (!c.queue.empty()) {
			// All queued frames are joined into one out, so one wait delivers several events.
			for (const std::string &e : c.queue)
				c.out += e;
			c.queue.clear();
			lock.unlock();
			// a session that ended (logout, idle time) gets nothing more
			if (!self->sessions_.live(c.session)) {
				// The events just collected are replaced, not sent.
				c.out = "event: denied\ndata: {}\n\n";
				c.closing = true;
			}
			continue;
		}
		lock.unlock();
		// quiet for a while: a comment keeps the connection, and the
		// session and access list are checked again
		c.next_check = Clock::now() + std::chrono::seconds(self->heartbeat_s_);
		if (self->allowed(c.session)) {
			c.out = ": keep-alive\n\n";
		} else {
			c.out = "event: denied\ndata: {}\n\n";
			c.closing = true;
		}
	}
}

// Dropping the client from clients_ leaves the StreamCtx holding the last reference shown here,
// and deleting sc then frees the Client.
void EventStream::free_cb(void *cls)
{
	auto *sc = static_cast<StreamCtx *>(cls);
	{
		std::lock_guard<std::mutex> lock(sc->self->mutex_);
		sc->self->clients_.erase(sc->client);
	}
	if (sc->self->wake_[1] >= 0)
		wake(sc->self->wake_[1]);
	delete sc;
}

// ctx and sub live only on this thread, so the bus side needs no lock of its own beyond
// bus_loop_mutex.
void EventStream::run()
{
	ubus_context *ctx = nullptr;
	Subscriber sub{};
	sub.sub.cb = notify_cb;
	sub.sub.remove_cb = remove_cb;
	sub.on_event = [this](const std::string &e) { broadcast(e); };
	// Broadcasts only on a change, so clients see each transition once.
	auto set_subscribed = [&](bool on) {
		bool was;
		{
			std::lock_guard<std::mutex> lock(mutex_);
			was = subscribed_;
			subscribed_ = on;
		}
		if (on != was)
			broadcast(on ? "event: subscribed\ndata: {}\n\n" : "event: unsubscribed\ndata: {}\n\n");
	};
	// subscribed is reset because the subscription belonged to the connection being freed.
	auto disconnect = [&] {
		std::lock_guard<std::mutex> loop(bus_loop_mutex());
		ubus_free(ctx);
		ctx = nullptr;
		sub.subscribed = false;
	};

	for (;;) {
		bool want;
		{
			std::lock_guard<std::mutex> lock(mutex_);
			if (stopping_)
				break;
			want = !clients_.empty();
		}
		// A lost connection is freed before reconnecting is tried.
		if (ctx && t_lost)
			disconnect();
		if (want && !ctx) {
			std::lock_guard<std::mutex> loop(bus_loop_mutex());
			ctx = ubus_connect(socket_.empty() ? nullptr : socket_.c_str());
			t_lost = false;
			if (ctx) {
				ctx->connection_lost = lost_cb;
				// The embedded object is reset, since any earlier registration belonged to a
				// connection that has been freed.
				sub.sub.obj = ubus_object{};
				if (ubus_register_subscriber(ctx, &sub.sub) != 0) {
					ubus_free(ctx);
					ctx = nullptr;
				}
			}
		}
		if (want && ctx && !sub.subscribed) {
			std::lock_guard<std::mutex> loop(bus_loop_mutex());
			// If the object is not on the bus yet, subscribed stays false and the one-second poll
			// time-out brings a retry.
			sub.subscribed = ubus_lookup_id(ctx, kStreamObject, &sub.target) == 0 &&
					 ubus_subscribe(ctx, &sub.sub, sub.target) == 0;
			// The lookup and subscribe calls wait for their answers, so other messages that
			// arrived meanwhile are served here.
			serve_pending(ctx);
		} else if (!want && ctx && sub.subscribed) {
			std::lock_guard<std::mutex> loop(bus_loop_mutex());
			ubus_unsubscribe(ctx, &sub.sub, sub.target);
			sub.subscribed = false;
			serve_pending(ctx);
		}
		set_subscribed(sub.subscribed);

		// poll ignores a descriptor of -1, so with no connection only the pipe is watched.
		pollfd fds[2] = { { wake_[0], POLLIN, 0 }, { ctx ? ctx->sock.fd : -1, POLLIN, 0 } };
		// not yet subscribed though wanted: look for the object again soon
		int timeout = want && !sub.subscribed ? 1000 : -1;
		// A failed poll, for example one interrupted by a signal, simply starts the loop again.
		if (poll(fds, 2, timeout) < 0)
			continue;
		if (fds[0].revents) {
			char buf[64];
			// The pipe is drained completely, so many wake-ups count as one.
			while (read(wake_[0], buf, sizeof(buf)) > 0) {
			}
		}
		if (ctx && fds[1].revents) {
			std::lock_guard<std::mutex> loop(bus_loop_mutex());
			ubus_handle_event(ctx);
			serve_pending(ctx);
		}
	}
	if (ctx) {
		std::lock_guard<std::mutex> loop(bus_loop_mutex());
		// Unsubscribing over a lost connection is skipped; the connection is only freed.
		if (sub.subscribed && !t_lost)
			ubus_unsubscribe(ctx, &sub.sub, sub.target);
		ubus_free(ctx);
	}
}

} // namespace busweb
