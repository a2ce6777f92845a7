// Events, subscriptions, notifications and the monitor between real
// processes: the daemon, the ubus command, the example programs and this
// process as one or two library clients.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <sstream>

extern "C" {
#include <libubox/blobmsg_json.h>
}
#include <libubus.h>

#include "testkit.h"
#include "time_scale.h"

namespace {

// Exercises ubus events, subscriptions, notifications and the monitor end to end against a test
// bus whose daemon, ubus command and example programs run as separate processes, while this
// process joins as one or two library clients. Library callbacks here only run when pump_until
// calls ubus_handle_event on a context, so every wait for a callback goes through it. EventTest
// connects ctx before each test and frees it afterwards; listener starts a `ubus listen` process
// and keeps sending "ready" until its log shows it, so that later sends are not lost before it has
// registered. Published, Follower, AutoFollower and AsyncNotify wrap library structs so that each
// C callback can get back to its enclosing test object and record what it saw.
std::string hex_id(uint32_t id)
{
	char buf[16];
	// Zero-padded to 8 lowercase hex digits, e.g. 0x1a2b gives "00001a2b", the form the monitor
	// prints for peers and sequence fields; 16 bytes hold the 8 digits and the terminator.
	snprintf(buf, sizeof(buf), "%08x", id);
	return buf;
}

std::vector<std::string> lines_of(const std::string &text)
{
	std::vector<std::string> out;
	std::istringstream in(text);
	// getline drops each newline, a last line without one still counts, and empty text gives an
	// empty vector.
	for (std::string line; std::getline(in, line);)
		out.push_back(line);
	return out;
}

// Serves the given contexts from this thread until cond holds.
bool pump_until(std::vector<struct ubus_context *> ctxs, const std::function<bool()> &cond,
		int timeout_ms = 10000)
{
	// Each attempt polls all the given sockets for at most 5 ms, then handles every context
	// whether it was readable or not, then checks cond. Serving several contexts matters when two
	// clients of this process must answer each other.
	return testkit::wait_until(
		[&] {
			std::vector<struct pollfd> fds;
			for (auto *c : ctxs)
				fds.push_back({ c->sock.fd, POLLIN, 0 });
			// The poll result is not checked; it only paces the loop.
			poll(fds.data(), fds.size(), 5);
			for (auto *c : ctxs)
				ubus_handle_event(c);
			return cond();
		},
		fb_scaled(timeout_ms));
}

// Owns a blob_buf for its scope, holding an empty table or one filled from a JSON object.
struct Blob {
	struct blob_buf b = {};
	explicit Blob(const char *json = nullptr)
	{
		blob_buf_init(&b, 0);
		// With no JSON the buffer stays an empty table, which the "ready" handshake and other
		// empty events send.
		if (json)
			blobmsg_add_json_from_string(&b, json);
	}
	~Blob() { blob_buf_free(&b); }
	struct blob_attr *head() { return b.head; }
};

class EventTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The fixture member bus is built before SetUp runs, and TearDown frees ctx before bus is
		// destroyed, so the client always disconnects first.
		ctx = ubus_connect(nullptr);
		ASSERT_NE(ctx, nullptr);
	}
	void TearDown() override { ubus_free(ctx); }

	std::vector<std::string> ubus_argv(const std::vector<std::string> &args)
	{
		// Points the ubus command at this test's bus socket with -s.
		std::vector<std::string> argv = { testkit::bin_dir() + "/ubus", "-s", bus.socket() };
		argv.insert(argv.end(), args.begin(), args.end());
		return argv;
	}

	// `ubus listen PATTERNS... ready end` (no patterns: every event), returned once it hears "ready".
	std::unique_ptr<testkit::Process> listener(const std::string &name, std::vector<std::string> patterns)
	{
		std::vector<std::string> args = { "listen" };
		args.insert(args.end(), patterns.begin(), patterns.end());
		// With no patterns the listener hears every event already; otherwise "ready" and "end" are
		// added so that the handshake and the closing marker still reach it.
		if (!patterns.empty()) {
			args.push_back("ready");
			args.push_back("end");
		}
		std::string log = bus.dir().file(name);
		auto p = std::make_unique<testkit::Process>(ubus_argv(args), log);
		// Each outer attempt sends one "ready" event and gives the log 100 ms (scaled) to show it;
		// an event sent before the listener has registered is simply missed, hence the retries for
		// up to 10 s.
		bool heard = testkit::wait_until(
			[&] {
				Blob empty;
				ubus_send_event(ctx, "ready", empty.head());
				return testkit::wait_until(
					[&] { return testkit::read_file(log).find("{ \"ready\": {} }") != std::string::npos; },
					fb_scaled(100));
			},
			fb_scaled(10000));
		// EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
		// returning void; the process is returned either way.
		EXPECT_TRUE(heard) << p->log();
		return p;
	}

	// The lines a listener printed after it was ready.
	static std::vector<std::string> heard(testkit::Process &p)
	{
		auto all = lines_of(p.log());
		// Removes every copy, since the retries above can have delivered several "ready" events.
		all.erase(std::remove(all.begin(), all.end(), "{ \"ready\": {} }"), all.end());
		return all;
	}

	// Everything a listener printed up to the "end" event that closes each run.
	static std::vector<std::string> heard_to_end(testkit::Process &p)
	{
		// The wait's result is ignored; if "end" never shows, the comparison that follows fails
		// instead.
		testkit::wait_until([&] { return p.log().find("{ \"end\": {} }") != std::string::npos; },
				    fb_scaled(10000));
		return heard(p);
	}

	testkit::Bus bus;
	struct ubus_context *ctx = nullptr;
};

TEST_F(EventTest, ListenersGetEachMatchingEventOnce)
{
	auto all = listener("all.log", {});
	auto some = listener("some.log", { "foo*", "bar", "foo.bar" });
	auto net = listener("net.log", { "net.*" });
	auto literal = listener("literal.log", { "a*b" });

	// The patterns decide the expected lists below: "foo*" is a prefix match (foo.bar, foo), "bar"
	// is exact (not barx), "net.*" needs the dot (net. and net.x, not net), and "a*b" with the
	// star inside matches only the literal "a*b". foo.bar matches both "foo*" and "foo.bar" yet is
	// printed once.
	const char *sends[][2] = {
		{ "foo.bar", "{\"a\":1,\"s\":\"x\",\"t\":{\"n\":true},\"arr\":[1,2]}" },
		{ "bar", nullptr },
		{ "barx", "{\"k\":1.5}" },
		{ "foo", "{\"x\":null}" },
		{ "net", nullptr },
		{ "net.", nullptr },
		{ "net.x", nullptr },
		{ "axb", nullptr },
		{ "a*b", nullptr },
		{ "end", nullptr },
	};
	for (auto &s : sends) {
		std::vector<std::string> args = { "send", s[0] };
		if (s[1])
			args.push_back(s[1]);
		auto r = bus.ubus(args);
		EXPECT_EQ(r.status, 0) << s[0] << ": " << r.err;
		EXPECT_EQ(r.out, "");
	}
	// The listener prints an event without data as {}, keeps null, and prints 1.5 as 1.500000.
	EXPECT_EQ(heard_to_end(*all), (std::vector<std::string>{
				       "{ \"foo.bar\": {\"a\":1,\"s\":\"x\",\"t\":{\"n\":true},\"arr\":[1,2]} }",
				       "{ \"bar\": {} }",
				       "{ \"barx\": {\"k\":1.500000} }",
				       "{ \"foo\": {\"x\":null} }",
				       "{ \"net\": {} }",
				       "{ \"net.\": {} }",
				       "{ \"net.x\": {} }",
				       "{ \"axb\": {} }",
				       "{ \"a*b\": {} }",
				       "{ \"end\": {} }",
			       }));
	EXPECT_EQ(heard_to_end(*some), (std::vector<std::string>{
					       "{ \"foo.bar\": {\"a\":1,\"s\":\"x\",\"t\":{\"n\":true},\"arr\":[1,2]} }",
					       "{ \"bar\": {} }",
					       "{ \"foo\": {\"x\":null} }",
					       "{ \"end\": {} }",
				       }));
	EXPECT_EQ(heard_to_end(*net),
		  (std::vector<std::string>{ "{ \"net.\": {} }", "{ \"net.x\": {} }", "{ \"end\": {} }" }));
	EXPECT_EQ(heard_to_end(*literal), (std::vector<std::string>{ "{ \"a*b\": {} }", "{ \"end\": {} }" }));

	// A listener ended by SIGTERM is expected to exit with status 0.
	EXPECT_EQ(all->stop(SIGTERM), 0);
}

TEST_F(EventTest, SenderDoesNotHearItselfButHearsTheDaemon)
{
	// Deriving from ubus_event_handler lets the callback cast its handler pointer back to reach
	// lines.
	struct Heard : ubus_event_handler {
		std::vector<std::string> lines;
	} handler{};
	handler.cb = [](struct ubus_context *, struct ubus_event_handler *ev, const char *type,
			struct blob_attr *msg) {
		static_cast<Heard *>(ev)->lines.push_back(std::string(type) + " " + testkit::to_json(msg));
	};
	ASSERT_EQ(ubus_register_event_handler(ctx, &handler, "loop.*"), 0);
	// One handler registered for two patterns; both feed the same lines.
	ASSERT_EQ(ubus_register_event_handler(ctx, &handler, "ubus.object.*"), 0);

	Blob mine("{\"n\":1}");
	// Sent by this same context: the expected list has no "loop.mine", so a sender does not get
	// its own event.
	EXPECT_EQ(ubus_send_event(ctx, "loop.mine", mine.head()), 0);
	EXPECT_EQ(bus.ubus({ "send", "loop.other", "{\"n\":2}" }).status, 0);

	// Adding the served object and killing its process makes the daemon send ubus.object.add and
	// then ubus.object.remove, giving three lines with loop.other.
	auto *server = bus.serve({ "refx.pub" });
	uint32_t id;
	ASSERT_EQ(ubus_lookup_id(ctx, "refx.pub", &id), 0);
	server->stop(SIGKILL);
	ASSERT_TRUE(pump_until({ ctx }, [&] { return handler.lines.size() >= 3; }));

	// The id is printed as a signed 32-bit number, so for example 0x80000001 appears as
	// -2147483647.
	std::string obj = "{\"id\":" + std::to_string((int32_t) id) + ",\"path\":\"refx.pub\"}";
	EXPECT_EQ(handler.lines, (std::vector<std::string>{ "loop.other {\"n\":2}", "ubus.object.add " + obj,
							      "ubus.object.remove " + obj }));
	EXPECT_EQ(ubus_unregister_event_handler(ctx, &handler), 0);
}

TEST_F(EventTest, RefusedRegistrationsAndSends)
{
	struct ubus_event_handler ev = {};
	// A null pattern is refused, yet the handler's object has already been registered by then.
	EXPECT_EQ(ubus_register_event_handler(ctx, &ev, nullptr), UBUS_STATUS_INVALID_ARGUMENT);
	EXPECT_NE(ev.obj.id, 0u);	// the object stays registered
	// An empty pattern is refused with a different status.
	EXPECT_EQ(ubus_register_event_handler(ctx, &ev, ""), UBUS_STATUS_PERMISSION_DENIED);

	struct ubus_event_handler named = {};
	named.obj.name = "half.named";
	// A handler whose object already has a name is refused and left unregistered.
	EXPECT_EQ(ubus_register_event_handler(ctx, &named, "x"), UBUS_STATUS_INVALID_ARGUMENT);
	EXPECT_EQ(named.obj.id, 0u);

	Blob empty;
	// Events under ubus.object.* are reserved for the daemon.
	EXPECT_EQ(ubus_send_event(ctx, "ubus.object.add", empty.head()), UBUS_STATUS_PERMISSION_DENIED);

	struct Case {
		std::vector<std::string> args;
		int status;
		const char *err;
	} cases[] = {
		{ { "listen", "" }, 255, "Error while registering for event '': Permission denied\n" },
		{ { "-S", "listen", "" }, 255, "" },
		{ { "send", "ubus.test" }, 6, "Command failed: Permission denied\n" },
		{ { "send", "x", "{bad json" }, 12, "Command failed: Parsing message data failed\n" },
		{ { "send", "x", "[1,2]" }, 12, "Command failed: Parsing message data failed\n" },
		{ { "send" }, 254, nullptr },
		{ { "send", "a", "{}", "extra" }, 254, nullptr },
	};
	for (auto &tc : cases) {
		// The last argument names the case in a failure.
		SCOPED_TRACE(tc.args.back());
		auto r = bus.ubus(tc.args);
		EXPECT_EQ(r.status, tc.status);
		EXPECT_EQ(r.out, "");
		if (tc.err) {
			EXPECT_EQ(r.err, tc.err);
		}
	}
}

// An object of this process with a count of subscriber changes.
struct Published {
	// Type named "pub.obj" with id 0 and no methods.
	struct ubus_object_type type = { "pub.obj", 0, nullptr, 0 };
	struct ubus_object obj = {};
	int changes = 0;

	explicit Published(const char *name)
	{
		obj.name = name;
		obj.type = &type;
		// Runs each time the library reports a change in subscribers; has_subscribers on obj gives
		// the new state.
		obj.subscribe_cb = [](struct ubus_context *, struct ubus_object *o) {
			container_of(o, Published, obj)->changes++;
		};
	}
};

TEST_F(EventTest, CommandPrintsTheNotificationsOfItsObjects)
{
	Published pub("pub.obj");
	ASSERT_EQ(ubus_add_object(ctx, &pub.obj), 0);

	// A separate `ubus subscribe` process; ctx must be pumped for the subscription notice to reach
	// pub.
	testkit::Process sub(ubus_argv({ "subscribe", "pub.obj" }), bus.dir().file("sub.log"));
	ASSERT_TRUE(pump_until({ ctx }, [&] { return pub.obj.has_subscribers; })) << sub.log();
	EXPECT_EQ(pub.changes, 1);

	Blob round("{\"round\":1}");
	// A positive timeout, -1 and 0 are all accepted with one subscriber, and a null message
	// arrives as {}.
	EXPECT_EQ(ubus_notify(ctx, &pub.obj, "sync.t1000", round.head(), fb_scaled(1000)), 0);
	EXPECT_EQ(ubus_notify(ctx, &pub.obj, "sync.tneg", round.head(), -1), 0);
	EXPECT_EQ(ubus_notify(ctx, &pub.obj, "sync.t0", nullptr, 0), 0);

	struct Async : ubus_notify_request {
		std::vector<std::pair<int, int>> statuses;
		int completed = -1;
	} async{};
	ASSERT_EQ(ubus_notify_async(ctx, &pub.obj, "async", round.head(), &async), 0);
	// Callbacks are set after ubus_notify_async returns and before completion is requested, the
	// same order AsyncNotify::start keeps.
	async.status_cb = [](struct ubus_notify_request *r, int idx, int ret) {
		static_cast<Async *>(r)->statuses.emplace_back(idx, ret);
	};
	async.complete_cb = [](struct ubus_notify_request *r, int, int ret) { static_cast<Async *>(r)->completed = ret; };
	ubus_complete_request_async(ctx, &async.req);
	ASSERT_TRUE(pump_until({ ctx }, [&] { return async.completed >= 0; }));
	EXPECT_EQ(async.completed, 0);
	// One subscriber, answering in slot 1 with status 0.
	EXPECT_EQ(async.statuses, (std::vector<std::pair<int, int>>{ { 1, 0 } }));

	// The four notifications arrive in the order they were sent.
	ASSERT_TRUE(testkit::wait_until([&] { return lines_of(sub.log()).size() == 4; }, fb_scaled(10000)));
	EXPECT_EQ(lines_of(sub.log()), (std::vector<std::string>{ "{ \"sync.t1000\": {\"round\":1} }",
								   "{ \"sync.tneg\": {\"round\":1} }",
								   "{ \"sync.t0\": {} }",
								   "{ \"async\": {\"round\":1} }" }));

	EXPECT_EQ(sub.stop(SIGTERM), 0);
	ASSERT_TRUE(pump_until({ ctx }, [&] { return !pub.obj.has_subscribers; }));
	// The second change is the subscriber going away.
	EXPECT_EQ(pub.changes, 2);

	auto none = bus.ubus({ "subscribe" });
	EXPECT_EQ(none.status, 255);
	EXPECT_EQ(none.err, "You need to specify an object to subscribe to\n");
	// the first argument is named, whichever failed
	auto missing = bus.ubus({ "subscribe", "pub.obj", "nonexist" });
	EXPECT_EQ(missing.status, 255);
	EXPECT_EQ(missing.err, "Error while registering for event 'pub.obj': Not found\n");
}

// A subscriber answering with a reply and a status (or never: defer), and noting vanished targets.
struct Follower : ubus_subscriber {
	// status is what cb returns after replying, defer makes cb hold the request instead, and gone
	// collects the ids of targets that vanished.
	int status = 0;
	bool defer = false;
	int calls = 0;
	struct ubus_request_data deferred = {};
	std::vector<uint32_t> gone;

	explicit Follower(int ret) : ubus_subscriber{}, status(ret)
	{
		cb = [](struct ubus_context *c, struct ubus_object *o, struct ubus_request_data *req, const char *,
			struct blob_attr *) {
			// cb gets the embedded object; container_of reaches the ubus_subscriber, and the cast
			// works because Follower derives from it.
			auto *f = static_cast<Follower *>(container_of(o, struct ubus_subscriber, obj));
			f->calls++;
			if (f->defer) {
				// No reply and no status now; the notifier waits until the request is answered or
				// the subscriber dies.
				ubus_defer_request(c, req, &f->deferred);
				return 0;
			}
			Blob from("{\"from\":\"follower\"}");
			// The reply goes out before the status, so data_cb counts one reply per answering
			// subscription.
			ubus_send_reply(c, req, from.head());
			return f->status;
		};
		remove_cb = [](struct ubus_context *, struct ubus_subscriber *s, uint32_t id) {
			static_cast<Follower *>(s)->gone.push_back(id);
		};
	}
};

struct AsyncNotify : ubus_notify_request {
	std::vector<std::pair<int, int>> statuses;
	int data = 0;
	int completed = -1;

	// Notifies "tick" with no data; a failure from ubus_notify_async is returned as is, with no
	// callbacks set and no completion requested.
	int start(struct ubus_context *ctx, struct ubus_object *obj)
	{
		int ret = ubus_notify_async(ctx, obj, "tick", nullptr, this);
		if (ret)
			return ret;
		status_cb = [](struct ubus_notify_request *r, int idx, int st) {
			static_cast<AsyncNotify *>(r)->statuses.emplace_back(idx, st);
		};
		data_cb = [](struct ubus_notify_request *r, int, struct blob_attr *) { static_cast<AsyncNotify *>(r)->data++; };
		complete_cb = [](struct ubus_notify_request *r, int, int st) { static_cast<AsyncNotify *>(r)->completed = st; };
		ubus_complete_request_async(ctx, &req);
		return 0;
	}
};

TEST_F(EventTest, NotifierMatchesEveryReplyToItsSubscriber)
{
	struct ubus_context *other = ubus_connect(nullptr);
	ASSERT_NE(other, nullptr);
	Published pub("pub.obj");
	Follower failing(5), fine(0);
	ASSERT_EQ(ubus_add_object(ctx, &pub.obj), 0);
	ASSERT_EQ(ubus_register_subscriber(other, &failing), 0);
	ASSERT_EQ(ubus_register_subscriber(other, &fine), 0);

	// duplicates count twice; the newest subscription answers in slot 1
	EXPECT_EQ(ubus_subscribe(other, &failing, pub.obj.id), 0);
	EXPECT_EQ(ubus_subscribe(other, &failing, pub.obj.id), 0);
	EXPECT_EQ(ubus_subscribe(other, &fine, pub.obj.id), 0);
	ASSERT_TRUE(pump_until({ ctx }, [&] { return pub.obj.has_subscribers; }));
	EXPECT_EQ(pub.changes, 1);

	AsyncNotify first{};
	ASSERT_EQ(first.start(ctx, &pub.obj), 0);
	// Both contexts are served, since the subscribers on other must answer the notification from
	// ctx.
	ASSERT_TRUE(pump_until({ ctx, other }, [&] { return first.completed >= 0; }));
	// Sorted because answers may arrive in any order. Expected: slot 1 is fine (newest) with 0,
	// slots 2 and 3 are failing's duplicate subscriptions with 5; all three reply, and the request
	// still completes with 0.
	std::sort(first.statuses.begin(), first.statuses.end());
	EXPECT_EQ(first.statuses, (std::vector<std::pair<int, int>>{ { 1, 0 }, { 2, 5 }, { 3, 5 } }));
	EXPECT_EQ(first.data, 3);
	EXPECT_EQ(first.completed, 0);

	// unanswered: the other connection is not served meanwhile
	EXPECT_EQ(ubus_notify(ctx, &pub.obj, "tick", nullptr, fb_scaled(200)), UBUS_STATUS_TIMEOUT);
	// Serves both connections for 50 ms so the timed-out notification gets its answers before the
	// next request starts.
	pump_until({ ctx, other }, [] { return false; }, 50);

	// at most 16 subscribers are waited for
	for (int i = 0; i < 15; i++)
		ASSERT_EQ(ubus_subscribe(other, &fine, pub.obj.id), 0);
	AsyncNotify many{};
	ASSERT_EQ(many.start(ctx, &pub.obj), 0);
	ASSERT_TRUE(pump_until({ ctx, other }, [&] { return many.completed >= 0; }));
	// 18 subscriptions now exist (2 failing, 16 fine), yet only 16 statuses come back, each in
	// slots 1 to 16.
	EXPECT_EQ(many.statuses.size(), 16u);
	for (auto &s : many.statuses)
		EXPECT_TRUE(s.first >= 1 && s.first <= 16) << s.first;
	pump_until({ ctx, other }, [] { return false; }, 50);

	// Each status is computed as the array is built, in order. The first unsubscribe leaves fine
	// with 15 subscriptions, the count expected in gone below; "own object" targets failing, which
	// is on the same connection, and "foreign subscriber" uses fine through ctx, where it is not
	// registered.
	struct Case {
		const char *what;
		int status;
		int expected;
	} cases[] = {
		{ "unsubscribe", ubus_unsubscribe(other, &fine, pub.obj.id), 0 },
		{ "not subscribed", ubus_unsubscribe(other, &fine, 0x12345678), UBUS_STATUS_NOT_FOUND },
		{ "unknown target", ubus_subscribe(other, &fine, 0x12345678), UBUS_STATUS_NOT_FOUND },
		{ "system object", ubus_subscribe(other, &fine, UBUS_SYSTEM_OBJECT_EVENT), UBUS_STATUS_NOT_FOUND },
		{ "own object", ubus_subscribe(other, &fine, failing.obj.id), UBUS_STATUS_INVALID_ARGUMENT },
		{ "foreign subscriber", ubus_subscribe(ctx, &fine, pub.obj.id), UBUS_STATUS_INVALID_ARGUMENT },
		{ "notify on a foreign object", ubus_notify(ctx, &failing.obj, "x", nullptr, fb_scaled(1000)),
		  UBUS_STATUS_PERMISSION_DENIED },
	};
	for (auto &tc : cases)
		EXPECT_EQ(tc.status, tc.expected) << tc.what;

	// the object goes: each subscription hears it, then the owner loses its subscribers
	uint32_t id = pub.obj.id;
	ASSERT_EQ(ubus_remove_object(ctx, &pub.obj), 0);
	// failing had 2 subscriptions and fine 15, so each hears the removal once per subscription.
	ASSERT_TRUE(pump_until({ ctx, other }, [&] { return failing.gone.size() == 2 && fine.gone.size() == 15; }));
	EXPECT_EQ(failing.gone, (std::vector<uint32_t>{ id, id }));
	EXPECT_EQ(pub.changes, 1);	// the owner's object is gone before it could be told

	ubus_free(other);
}

TEST_F(EventTest, SubscriberThatDiesAnswersItsPendingNotifications)
{
	struct ubus_context *other = ubus_connect(nullptr);
	ASSERT_NE(other, nullptr);
	Published pub("pub.obj");
	Follower follower(0);
	ASSERT_EQ(ubus_add_object(ctx, &pub.obj), 0);
	ASSERT_EQ(ubus_register_subscriber(other, &follower), 0);
	ASSERT_EQ(ubus_subscribe(other, &follower, pub.obj.id), 0);

	// defer is set before starting, so the follower holds the request instead of answering it.
	AsyncNotify pending{};
	follower.defer = true;
	ASSERT_EQ(pending.start(ctx, &pub.obj), 0);
	// Once calls is 1 the request is deferred; freeing other then leaves it unanswered.
	ASSERT_TRUE(pump_until({ ctx, other }, [&] { return follower.calls == 1; }));
	ubus_free(other);
	ASSERT_TRUE(pump_until({ ctx }, [&] { return pending.completed >= 0; }));
	// The lost subscriber's slot completes with UBUS_STATUS_NO_DATA instead of hanging.
	EXPECT_EQ(pending.statuses, (std::vector<std::pair<int, int>>{ { 1, UBUS_STATUS_NO_DATA } }));
	ASSERT_TRUE(pump_until({ ctx }, [&] { return !pub.obj.has_subscribers; }));
}

// Follows every object whose path starts with "watch.", noting what they notify.
struct AutoFollower : ubus_subscriber {
	std::vector<std::string> heard;

	AutoFollower() : ubus_subscriber{}
	{
		// Returning true subscribes to the new object: paths beginning with the 6 characters
		// "watch." qualify, so "other.obj" is skipped.
		new_obj_cb = [](struct ubus_context *, struct ubus_subscriber *, const char *path) {
			return strncmp(path, "watch.", 6) == 0;
		};
		cb = [](struct ubus_context *, struct ubus_object *o, struct ubus_request_data *, const char *method,
			struct blob_attr *) {
			static_cast<AutoFollower *>(container_of(o, struct ubus_subscriber, obj))->heard.push_back(method);
			return 0;
		};
	}
};

TEST_F(EventTest, AutoSubscriberFollowsPresentAndNewObjects)
{
	AutoFollower automatic;

	struct ubus_context *owner = ubus_connect(nullptr);
	ASSERT_NE(owner, nullptr);
	Published early("watch.early"), late("watch.late"), other("other.obj");
	ASSERT_EQ(ubus_add_object(owner, &early.obj), 0);
	ASSERT_EQ(ubus_add_object(owner, &other.obj), 0);
	// Registered after early and other exist but before late, so both already present and newly
	// added objects are covered.
	ASSERT_EQ(ubus_register_subscriber(ctx, &automatic), 0);
	ASSERT_EQ(ubus_add_object(owner, &late.obj), 0);

	ASSERT_TRUE(pump_until({ ctx, owner }, [&] { return early.obj.has_subscribers && late.obj.has_subscribers; }));
	EXPECT_FALSE(other.obj.has_subscribers);

	AsyncNotify n1{}, n2{};
	ASSERT_EQ(n1.start(owner, &early.obj), 0);
	ASSERT_EQ(n2.start(owner, &late.obj), 0);
	ASSERT_TRUE(pump_until({ ctx, owner }, [&] { return n1.completed >= 0 && n2.completed >= 0; }));
	// Each object's "tick" is heard once.
	EXPECT_EQ(automatic.heard, (std::vector<std::string>{ "tick", "tick" }));

	EXPECT_EQ(ubus_unregister_subscriber(ctx, &automatic), 0);
	// Unregistering drops the subscriptions, which the owner sees as no subscribers.
	ASSERT_TRUE(pump_until({ owner }, [&] { return !early.obj.has_subscribers && !late.obj.has_subscribers; }));
	ubus_free(owner);
}

TEST_F(EventTest, AutoSubscriberListensAgainAfterReconnect)
{
	AutoFollower automatic;
	ASSERT_EQ(ubus_register_subscriber(ctx, &automatic), 0);

	// The daemon is replaced by a new one on the same socket; reconnect is retried until it
	// accepts.
	ASSERT_EQ(bus.daemon().stop(SIGTERM), 0);
	testkit::Process again({ testkit::bin_dir() + "/ubusd", "-s", bus.socket() }, bus.dir().file("again.log"));
	ASSERT_TRUE(testkit::wait_until([&] { return ubus_reconnect(ctx, nullptr) == 0; }, fb_scaled(10000)));

	struct ubus_context *owner = ubus_connect(nullptr);
	ASSERT_NE(owner, nullptr);
	Published late("watch.late");
	ASSERT_EQ(ubus_add_object(owner, &late.obj), 0);
	// After the reconnect the subscriber must again be told of new objects for late to gain a
	// subscriber.
	EXPECT_TRUE(pump_until({ ctx, owner }, [&] { return late.obj.has_subscribers; }));
	ubus_free(owner);
}

TEST_F(EventTest, MonitorShowsEveryMessageWithDirectionPeerAndType)
{
	bus.serve({ "test.a" });
	uint32_t id;
	ASSERT_EQ(ubus_lookup_id(ctx, "test.a", &id), 0);

	testkit::Process all(ubus_argv({ "monitor" }), bus.dir().file("all.log"));
	// The filtered monitor; the check at its end expects only "->" lines of type invoke or status.
	testkit::Process sent(ubus_argv({ "monitor", "-m", "invoke", "-m", "status", "-M", "t" }),
			      bus.dir().file("sent.log"));
	// a new monitor first sees the answer to its own start
	std::regex first("-> [0-9a-f]{8} #00000003         status: \\{\"status\":0\\}");
	for (auto *m : { &all, &sent })
		ASSERT_TRUE(testkit::wait_until([&] { return std::regex_search(m->log(), first); }, fb_scaled(10000)))
			<< m->log();

	EXPECT_EQ(bus.ubus({ "call", "test.a", "echo", "{\"n\":1}" }).status, 0);
	// The event serves as a marker: once "mon.done" is logged, the call's lines are expected to be
	// there too.
	EXPECT_EQ(bus.ubus({ "send", "mon.done" }).status, 0);
	ASSERT_TRUE(testkit::wait_until([&] { return all.log().find("mon.done") != std::string::npos; },
					fb_scaled(10000)));

	// objid is printed signed, while hex_id gives the unsigned hex form.
	int32_t sid = (int32_t) id;
	std::string obj = hex_id(id);
	// The invoke as the daemon received it from the caller, with the object id after "#"; the
	// group captures the caller's peer id.
	std::string caller_invoke = "<- ([0-9a-f]{8}) #" + obj + "         invoke: \\{\"objid\":" + std::to_string(sid) +
				    ",\"method\":\"echo\",\"data\":\\{\"n\":1\\}\\}\n";
	std::smatch m;
	std::string log = all.log();
	ASSERT_TRUE(std::regex_search(log, m, std::regex(caller_invoke))) << log;
	std::string caller = m[1];
	// forwarded with the caller's names, answered, and the answer relayed with the object as peer
	EXPECT_TRUE(std::regex_search(log, std::regex("-> [0-9a-f]{8} #" + caller + "         invoke: \\{\"objid\":" +
						      std::to_string(sid) +
						      ",\"method\":\"echo\",\"data\":\\{\"n\":1\\},\"user\":\"root\","
						      "\"group\":\"root\"\\}\n")))
		<< log;
	EXPECT_NE(log.find("-> " + caller + " #" + obj + "           data: {\"objid\":" + std::to_string(sid) +
			   ",\"data\":{\"n\":1}}\n"),
		  std::string::npos)
		<< log;
	EXPECT_NE(log.find("-> " + caller + " #" + obj + "         status: {\"status\":0,\"objid\":" +
			   std::to_string(sid) + "}\n"),
		  std::string::npos)
		<< log;
	// The caller's own hello shows its id in both fields.
	EXPECT_NE(log.find("-> " + caller + " #" + caller + "          hello: {}\n"), std::string::npos) << log;

	// the filtered monitor kept only what the daemon sent, of two types
	EXPECT_EQ(sent.stop(SIGTERM), 0);
	auto lines = lines_of(sent.log());
	EXPECT_GT(lines.size(), 3u);
	for (auto &l : lines)
		EXPECT_TRUE(std::regex_match(l, std::regex("-> [0-9a-f]{8} #[0-9a-f]{8} +(invoke|status): \\{.*\\}"))) << l;
	EXPECT_EQ(all.stop(SIGTERM), 0);
}

TEST_F(EventTest, MonitorSurvivesAMessageAtTheSizeLimit)
{
	struct Seen {
		int big = 0;
	};
	// Static because the callback is a captureless lambda that has to reach state without
	// captures; reset so each run starts at 0.
	static Seen seen;
	seen = {};
	ctx->monitor_cb = [](struct ubus_context *, uint32_t, struct blob_attr *msg) {
		// indexed by UBUS_MONITOR_*: CLIENT, PEER, SEND, SEQ, TYPE, DATA
		static const struct blob_attr_info policy[UBUS_MONITOR_MAX] = {
			{}, {}, {}, {}, { BLOB_ATTR_INT32, 0, 0, nullptr }, { BLOB_ATTR_NESTED, 0, 0, nullptr },
		};
		static_assert(UBUS_MONITOR_TYPE == 4 && UBUS_MONITOR_DATA == 5, "monitor attribute ids");
		struct blob_attr *tb[UBUS_MONITOR_MAX];
		// Only TYPE and DATA have a type in the policy, so only those two slots are checked.
		blob_parse_untrusted(msg, blob_raw_len(msg), tb, policy, UBUS_MONITOR_MAX);
		// the copy of a message at the limit would be over it: it comes without data
		if (tb[UBUS_MONITOR_TYPE] && blob_get_u32(tb[UBUS_MONITOR_TYPE]) == UBUS_MSG_INVOKE &&
		    tb[UBUS_MONITOR_DATA] && !blob_len(tb[UBUS_MONITOR_DATA]))
			seen.big++;
	};
	ASSERT_EQ(ubus_monitor_start(ctx), 0);

	struct ubus_context *sender = ubus_connect(nullptr);
	ASSERT_NE(sender, nullptr);
	Blob big;
	// the sent message is just within the limit; its report with a copy would not be
	std::string text(UBUS_MAX_MSGLEN - 100, 'x');
	blobmsg_add_string(&big.b, "text", text.c_str());
	EXPECT_EQ(ubus_send_event(sender, "big", big.head()), 0);
	// The event has already gone out; freeing the sender does not cancel it.
	ubus_free(sender);

	ASSERT_TRUE(pump_until({ ctx }, [] { return seen.big == 1; }));
	EXPECT_EQ(ubus_monitor_stop(ctx), 0);
	// The monitoring connection is still open after the oversized report.
	EXPECT_FALSE(ctx->sock.eof);
}

TEST_F(EventTest, MonitorIsForRootOnlyAndChecksItsOptions)
{
	// An unknown -m type and an unknown -M value both exit with 1.
	EXPECT_EQ(bus.ubus({ "-m", "bogus", "monitor" }).status, 1);
	EXPECT_EQ(bus.ubus({ "-M", "x", "monitor" }).status, 1);

	// another user may reach the socket here, but not watch the bus
	ASSERT_EQ(chmod(bus.dir().path().c_str(), 0711), 0);
	ASSERT_EQ(chmod(bus.socket().c_str(), 0666), 0);
	auto r = testkit::run({ "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
				testkit::bin_dir() + "/ubus", "-s", bus.socket(), "monitor" });
	// The exit status equals UBUS_STATUS_PERMISSION_DENIED.
	EXPECT_EQ(r.status, UBUS_STATUS_PERMISSION_DENIED);
	EXPECT_EQ(r.err, "Command failed: Permission denied\n");

	// the library's call: unknown method, and stopping what never started
	EXPECT_EQ(__ubus_monitor(ctx, "peek"), UBUS_STATUS_METHOD_NOT_FOUND);
	// Stopping a monitor that never started returns 0.
	EXPECT_EQ(ubus_monitor_stop(ctx), 0);
}

TEST_F(EventTest, CommandsEndOnTheirOwn)
{
	bus.serve({ "here.a", "here.b" });
	struct Case {
		std::vector<std::string> args;
		int status;
	} cases[] = {
		{ { "-t", "1", "wait_for", "here.a", "here.b", "here.a" }, 0 },	// present: no waiting
		{ { "wait_for" }, 254 },
		{ { "-t", "1", "listen", "nothing.*" }, 0 },	// -t is the run time
		{ { "-t", "1", "subscribe", "here.a" }, 0 },
	};
	for (auto &tc : cases) {
		// The whole argument list names the case, since several cases end with the same argument.
		SCOPED_TRACE(testing::PrintToString(tc.args));
		auto r = bus.ubus(tc.args);
		EXPECT_EQ(r.status, tc.status);
		EXPECT_EQ(r.out, "");
	}
}

TEST_F(EventTest, ExampleServerWatchesTheNotifyingClient)
{
	// The example server finds the test bus through UBUS_SOCKET.
	testkit::Process server({ testkit::bin_dir() + "/ubus-example-server" }, bus.dir().file("server.log"),
				{ "UBUS_SOCKET=" + bus.socket() });
	ASSERT_TRUE(testkit::wait_until([&] { return bus.has_object("example"); }, fb_scaled(10000))) << server.log();

	// The argument 2 gives two rounds of notify and event, as the expected output shows.
	auto client = testkit::run({ testkit::bin_dir() + "/ubus-example-client", "2" },
				   { "UBUS_SOCKET=" + bus.socket() });
	EXPECT_EQ(client.status, 0) << client.err;
	EXPECT_EQ(client.out, "subscribers: 1\n"
			      "notify 1: Success\n"
			      "event 1: Success\n"
			      "notify 2: Success\n"
			      "event 2: Success\n"
			      "async reply 1: Success\n"
			      "async done: Success\n");

	// The server prints "gone" once the client has disappeared, so its log is then complete.
	ASSERT_TRUE(testkit::wait_until([&] { return server.log().find("gone") != std::string::npos; },
					fb_scaled(10000)))
		<< server.log();
	auto lines = lines_of(server.log());
	// One "watching" line plus six more: two rounds of notify and event, the final notify, and
	// "gone".
	ASSERT_EQ(lines.size(), 7u) << server.log();
	std::smatch m;
	// The captured id is the client watched, and the last line must name that same id.
	ASSERT_TRUE(std::regex_match(lines[0], m, std::regex("watching ([0-9a-f]{8}): Success")));
	EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
		  (std::vector<std::string>{ "notify ping: {\"count\":1}", "event example.ping: {\"count\":1}",
					     "notify ping: {\"count\":2}", "event example.ping: {\"count\":2}",
					     "notify bye: {\"last\":\"async\"}", "gone " + m[1].str() }));
	EXPECT_EQ(server.stop(SIGTERM), 0);
}

} // namespace
