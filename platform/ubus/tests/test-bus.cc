// The bus end to end: daemon, servers in other processes, this process as a
// library client, and the ubus command.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <thread>

extern "C" {
#include <libubox/blobmsg_json.h>
}
#include <libubus.h>

#include "test_object.h"
#include "testkit.h"
#include "time_scale.h"

namespace {

// The result of one call. status stays -1 if the call is never made.
struct Call {
	int status = -1;
	std::vector<std::string> replies;	// compact JSON, in arrival order
	// Atomic because a call running on another thread sets it while the main thread polls it.
	std::atomic<bool> started{ false };
};

// Data callback that stores each reply as compact JSON. It also notes when a handler reports that
// it started, so a test can act while the call is still running.
void collect(struct ubus_request *req, int, struct blob_attr *msg)
{
	auto *call = static_cast<Call *>(req->priv);
	std::string s = testkit::to_json(msg);

	call->replies.push_back(s);
	if (s.find("\"started\":true") != std::string::npos)
		call->started = true;
}

// A failed lookup is stored as the call's status, and no call is made. The default timeout goes
// through fb_scaled.
void invoke(struct ubus_context *ctx, Call &call, const std::string &obj, const std::string &method,
	    const std::string &json = "{}", int timeout = fb_scaled(10000))
{
	struct blob_buf b = {};
	uint32_t id;

	call.status = ubus_lookup_id(ctx, obj.c_str(), &id);
	if (call.status)
		return;
	blob_buf_init(&b, 0);
	blobmsg_add_json_from_string(&b, json.c_str());
	call.status = ubus_invoke(ctx, id, method.c_str(), b.head, collect, &call, timeout);
	blob_buf_free(&b);
}

// Returns the number after "order": in a reply, or -1 when it is absent.
int order_of(const std::string &json)
{
	std::smatch m;
	return std::regex_search(json, m, std::regex("\"order\":(\\d+)")) ? std::stoi(m[1]) : -1;
}

// Each test gets a fresh bus and a library connection. bus is declared before ctx, so it already
// exists when SetUp connects.
class BusTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ctx = ubus_connect(nullptr);
		ASSERT_NE(ctx, nullptr);
	}
	void TearDown() override
	{
		if (ctx)
			ubus_free(ctx);
	}

	testkit::Bus bus;
	struct ubus_context *ctx = nullptr;
};

TEST_F(BusTest, ListsPublishedObjectsWithSignatures)
{
	// Objects are served out of order, and the command lists them sorted by path.
	bus.serve({ "test.b", "test.a", "other" });

	auto all = bus.ubus({ "list" });
	EXPECT_EQ(all.status, 0);
	EXPECT_EQ(all.out, "other\ntest.a\ntest.b\n");
	EXPECT_EQ(bus.ubus({ "list", "test.*" }).out, "test.a\ntest.b\n");

	uint32_t id;
	ASSERT_EQ(ubus_lookup_id(ctx, "test.a", &id), 0);
	char head[64];
	snprintf(head, sizeof(head), "'test.a' @%08x\n", id);
	// The verbose form prints the id as eight hex digits, then each method with its argument
	// types.
	auto verbose = bus.ubus({ "list", "-v", "test.a" });
	EXPECT_EQ(verbose.status, 0);
	EXPECT_EQ(verbose.out, std::string(head) +
				       "\t\"echo\":{\"text\":\"String\",\"n\":\"Integer\"}\n"
				       "\t\"multi\":{\"count\":\"Integer\"}\n"
				       "\t\"fail\":{\"code\":\"Integer\"}\n"
				       "\t\"forward\":{\"ms\":\"Integer\",\"object\":\"String\","
				       "\"method\":\"String\",\"data\":\"Table\"}\n"
				       "\t\"defer\":{\"ms\":\"Integer\",\"token\":\"String\"}\n"
				       "\t\"nested\":{\"ms\":\"Integer\",\"token\":\"String\"}\n"
				       "\t\"block\":{\"ms\":\"Integer\",\"token\":\"String\"}\n"
				       "\t\"hang\":{}\n"
				       "\t\"write_fd\":{}\n");

	auto none = bus.ubus({ "list", "nothing" });
	// Status 4 is UBUS_STATUS_NOT_FOUND, as the BusDaemon test below also shows.
	EXPECT_EQ(none.status, 4);
	EXPECT_EQ(none.err, "Command failed: Not found\n");
}

TEST_F(BusTest, CommandPrintsRepliesAndExitsWithTheStatus)
{
	bus.serve({ "test.a" });
	// Each case runs the ubus command once. Statuses 3, 4, 6, 7 and 12 are bus status codes,
	// matched by their messages, while both malformed command lines get 254.
	struct Case {
		const char *what;
		std::vector<std::string> args;
		int status;
		const char *out, *err;	// err nullptr: not checked
	} cases[] = {
		{ "arguments", { "call", "test.a", "echo", "{\"text\":\"hi\",\"n\":5}" }, 0,
		  "{\n\t\"text\": \"hi\",\n\t\"n\": 5\n}\n", "" },
		{ "no arguments", { "call", "test.a", "multi" }, 0,
		  "{\n\t\"i\": 0\n}\n{\n\t\"i\": 1\n}\n{\n\t\"i\": 2\n}\n", "" },
		{ "no reply", { "call", "test.a", "multi", "{\"count\":0}" }, 0, "", "" },
		{ "simple output", { "-S", "call", "test.a", "multi", "{\"count\":2}" }, 0,
		  "{\"i\":0}\n{\"i\":1}\n", "" },
		{ "handler status", { "call", "test.a", "fail", "{\"code\":6}" }, 6,
		  "{\n\t\"error\": \"failed on purpose\"\n}\n", "Command failed: Permission denied\n" },
		{ "unknown method", { "call", "test.a", "nope" }, 3, "", "Command failed: Method not found\n" },
		{ "unknown object", { "call", "nothing", "echo" }, 4, "", "Command failed: Not found\n" },
		{ "bad json", { "call", "test.a", "echo", "{bad" }, 12, "",
		  "Command failed: Parsing message data failed\n" },
		{ "json not an object", { "call", "test.a", "echo", "[1]" }, 12, "", nullptr },
		{ "missing method", { "call", "test.a" }, 254, "", nullptr },
		{ "unknown command", { "frobnicate" }, 254, "", nullptr },
	};

	for (auto &tc : cases) {
		SCOPED_TRACE(tc.what);
		auto r = bus.ubus(tc.args);
		EXPECT_EQ(r.status, tc.status);
		EXPECT_EQ(r.out, tc.out);
		if (tc.err) {
			EXPECT_EQ(r.err, tc.err);
		}
	}

	// A socket path nobody listens on makes the command exit with 255.
	auto nobus = testkit::run({ testkit::bin_dir() + "/ubus", "-s", bus.dir().file("none.sock"), "list" });
	EXPECT_EQ(nobus.status, 255);
	EXPECT_EQ(nobus.err, "Failed to connect to ubus\n");
}

TEST_F(BusTest, DataCallbackRunsOncePerReplyBeforeTheStatus)
{
	bus.serve({ "test.a" });
	Call multi, fail, missing;

	// Five replies arrive through five data callbacks, in order, before the status ends the call.
	invoke(ctx, multi, "test.a", "multi", "{\"count\":5}");
	EXPECT_EQ(multi.status, 0);
	EXPECT_EQ(multi.replies, (std::vector<std::string>{ "{\"i\":0}", "{\"i\":1}", "{\"i\":2}",
							    "{\"i\":3}", "{\"i\":4}" }));

	// A handler that fails still delivers its reply ahead of the failing status.
	invoke(ctx, fail, "test.a", "fail", "{\"code\":9}");
	EXPECT_EQ(fail.status, 9);
	EXPECT_EQ(fail.replies, std::vector<std::string>{ "{\"error\":\"failed on purpose\"}" });

	// an id nobody owns: the daemon answers
	missing.status = ubus_invoke(ctx, 0x7fffffff, "echo", nullptr, collect, &missing, 5000);
	EXPECT_EQ(missing.status, UBUS_STATUS_NOT_FOUND);
}

TEST_F(BusTest, OversizedRequestIsRefusedWithoutLosingTheConnection)
{
	bus.serve({ "test.a" });
	struct blob_buf b = {};
	// The string alone is UBUS_MAX_MSGLEN bytes, so with its headers the message exceeds the
	// limit, and the library refuses it before sending. The next call on the same context shows
	// the connection still works.
	std::string big(UBUS_MAX_MSGLEN, 'x');
	uint32_t id;

	ASSERT_EQ(ubus_lookup_id(ctx, "test.a", &id), 0);
	blob_buf_init(&b, 0);
	blobmsg_add_string(&b, "text", big.c_str());
	EXPECT_EQ(ubus_invoke(ctx, id, "echo", b.head, nullptr, nullptr, 5000), UBUS_STATUS_INVALID_ARGUMENT);
	blob_buf_free(&b);

	Call after;
	invoke(ctx, after, "test.a", "echo", "{\"n\":1}");
	EXPECT_EQ(after.status, 0);
	EXPECT_EQ(after.replies, std::vector<std::string>{ "{\"n\":1}" });
}

TEST_F(BusTest, DescriptorTravelsWithTheCallToTheOwner)
{
	bus.serve({ "test.a" });
	uint32_t id;
	int pfd[2];
	char buf[64] = {};

	ASSERT_EQ(ubus_lookup_id(ctx, "test.a", &id), 0);
	ASSERT_EQ(pipe(pfd), 0);
	// the library sends the write end and closes its own copy
	EXPECT_EQ(ubus_invoke_fd(ctx, id, "write_fd", nullptr, nullptr, nullptr, 5000, pfd[1]), 0);
	EXPECT_GT(read(pfd[0], buf, sizeof(buf) - 1), 0);
	EXPECT_STREQ(buf, "written by the owner\n");
	// every copy of the write end is closed: the pipe reports its end
	EXPECT_EQ(read(pfd[0], buf, sizeof(buf)), 0);
	close(pfd[0]);

	// The same method called without a descriptor is refused.
	Call without;
	invoke(ctx, without, "test.a", "write_fd");
	EXPECT_EQ(without.status, UBUS_STATUS_INVALID_ARGUMENT);
}

// test.a's forward handler calls the named object itself and passes on that object's replies and
// status.
TEST_F(BusTest, HandlerForwardsToAnotherObjectAndRelaysItsReplies)
{
	bus.serve({ "test.a" });
	bus.serve({ "test.b" });
	struct Case {
		const char *what, *args;
		int status;
		std::vector<std::string> replies;
	} cases[] = {
		{ "replies relayed", "{\"object\":\"test.b\",\"method\":\"multi\",\"data\":{\"count\":2}}", 0,
		  { "{\"i\":0}", "{\"i\":1}" } },
		{ "status relayed", "{\"object\":\"test.b\",\"method\":\"fail\",\"data\":{\"code\":8}}", 8,
		  { "{\"error\":\"failed on purpose\"}" } },
		{ "target missing", "{\"object\":\"test.none\",\"method\":\"multi\"}", 4, {} },
		{ "target too slow", "{\"object\":\"test.b\",\"method\":\"block\",\"ms\":100,"
				     "\"data\":{\"ms\":1000,\"token\":\"t\"}}",
		  7, { "{\"started\":true,\"token\":\"t\"}" } },
	};

	// In the slow case, the forward waits 100 ms on a block of 1000 ms. It therefore ends with
	// status 7, and only the started reply gets through.
	for (auto &tc : cases) {
		SCOPED_TRACE(tc.what);
		Call c;
		invoke(ctx, c, "test.a", "forward", tc.args);
		EXPECT_EQ(c.status, tc.status);
		EXPECT_EQ(c.replies, tc.replies);
	}
}

TEST_F(BusTest, DeferredRequestsAreCompletedLaterFromTheLoop)
{
	bus.serve({ "test.a" });
	uint32_t id;
	ASSERT_EQ(ubus_lookup_id(ctx, "test.a", &id), 0);

	// two calls in flight on one connection; the owner answers the quick one first
	struct Async {
		struct ubus_request req;
		Call call;
		int done_as = 0;
	} slow, quick;
	// Static so that the capture-less completion lambda, which must convert to a function pointer,
	// can count finishes. It is reset because statics survive between runs.
	static int finished;
	finished = 0;
	auto start = [&](Async &a, const char *json) {
		struct blob_buf b = {};
		blob_buf_init(&b, 0);
		blobmsg_add_json_from_string(&b, json);
		ASSERT_EQ(ubus_invoke_async(ctx, id, "defer", b.head, &a.req), 0);
		blob_buf_free(&b);
		// Set after ubus_invoke_async, which zeroes the request.
		a.req.data_cb = collect;
		a.req.priv = &a.call;
		a.req.complete_cb = [](struct ubus_request *req, int ret) {
			auto *call = static_cast<Call *>(req->priv);
			call->status = ret;
			// container_of reaches the Async around the request so its finish order can be
			// recorded.
			container_of(req, Async, req)->done_as = ++finished;
		};
		// Queued so that replies to this request are handled while the test waits on the other
		// call.
		ubus_complete_request_async(ctx, &a.req);
	};
	start(slow, "{\"ms\":300,\"token\":\"slow\"}");
	start(quick, "{\"ms\":10,\"token\":\"quick\"}");

	// Waiting on the slow call also dispatches the quick call's replies. The quick call finishes
	// first, so done_as is 1 for quick and 2 for slow.
	EXPECT_EQ(ubus_complete_request(ctx, &slow.req, 10000), 0);
	EXPECT_EQ(quick.done_as, 1);
	EXPECT_EQ(slow.done_as, 2);
	EXPECT_EQ(quick.call.status, 0);
	ASSERT_EQ(quick.call.replies.size(), 1u);
	EXPECT_NE(quick.call.replies[0].find("\"deferred\":true,\"token\":\"quick\""), std::string::npos);
	ASSERT_EQ(slow.call.replies.size(), 1u);
	EXPECT_NE(slow.call.replies[0].find("\"token\":\"slow\""), std::string::npos);
}

TEST_F(BusTest, HandlerMayRunTheLoopNested)
{
	bus.serve({ "test.a" });
	Call nested, after;

	// The handler runs the loop nested for 50 ms before answering, and its second reply carries
	// "nested":true.
	invoke(ctx, nested, "test.a", "nested", "{\"ms\":50,\"token\":\"n\"}");
	EXPECT_EQ(nested.status, 0);
	ASSERT_EQ(nested.replies.size(), 2u);
	EXPECT_NE(nested.replies[1].find("\"nested\":true"), std::string::npos);

	// the nested run ended with uloop_end(); the server must still be serving
	invoke(ctx, after, "test.a", "echo", "{\"n\":2}");
	EXPECT_EQ(after.status, 0);
}

TEST_F(BusTest, CallsReachingABusyConnectionWaitForTheRunningHandler)
{
	bus.serve({ "test.a" });
	struct ubus_context *other = ubus_connect(nullptr);
	ASSERT_NE(other, nullptr);
	Call first, second;

	// the first handler runs the loop nested; the second call arrives meanwhile
	std::thread t([&] { invoke(other, first, "test.a", "nested", "{\"ms\":300,\"token\":\"A\"}"); });
	// Waits until the first handler has reported its start, so the second call really reaches a
	// busy connection.
	ASSERT_TRUE(testkit::wait_until([&] { return first.started.load(); }));
	invoke(ctx, second, "test.a", "block", "{\"token\":\"B\"}");
	t.join();
	ubus_free(other);

	EXPECT_EQ(first.status, 0);
	EXPECT_EQ(second.status, 0);
	ASSERT_EQ(first.replies.size(), 2u);
	ASSERT_EQ(second.replies.size(), 2u);
	// The order values 1 and 2 show that the block call was handled only after the nested handler
	// had ended.
	EXPECT_EQ(order_of(first.replies[1]), 1);
	EXPECT_EQ(order_of(second.replies[1]), 2);
}

TEST_F(BusTest, TimedOutRequestIgnoresLateReplies)
{
	bus.serve({ "test.a" });
	Call slow, next;

	// The call gives up after 100 ms while the handler blocks for 400 ms.
	invoke(ctx, slow, "test.a", "block", "{\"ms\":400,\"token\":\"late\"}", 100);
	EXPECT_EQ(slow.status, UBUS_STATUS_TIMEOUT);

	// the late "blocked" reply arrives while this call waits and must not show up here
	invoke(ctx, next, "test.a", "echo", "{\"text\":\"next\"}");
	EXPECT_EQ(next.status, 0);
	EXPECT_EQ(next.replies, std::vector<std::string>{ "{\"text\":\"next\"}" });
	for (auto &r : slow.replies)
		EXPECT_EQ(r.find("blocked"), std::string::npos);
}

TEST_F(BusTest, CommandTimesOutWithStatus7)
{
	bus.serve({ "test.a" });
	// hang never answers, so only the timeout ends the command.
	auto r = bus.ubus({ "-t", "1", "call", "test.a", "hang" });
	EXPECT_EQ(r.status, 7);
	EXPECT_EQ(r.err, "Command failed: Request timed out\n");
}

TEST_F(BusTest, OwnerKilledMidCallEndsTheCallAndItsObjects)
{
	auto *server = bus.serve({ "test.a", "test.c" });
	Call hung;

	// The hung call runs on a thread so the owner can be killed while the call waits. Both objects
	// of the killed process must disappear.
	std::thread t([&] { invoke(ctx, hung, "test.a", "hang", "{}", 20000); });
	ASSERT_TRUE(testkit::wait_until([&] { return hung.started.load(); }));
	server->stop(SIGKILL);
	t.join();

	EXPECT_EQ(hung.status, UBUS_STATUS_NO_DATA);
	uint32_t id;
	EXPECT_EQ(ubus_lookup_id(ctx, "test.a", &id), UBUS_STATUS_NOT_FOUND);
	EXPECT_EQ(ubus_lookup_id(ctx, "test.c", &id), UBUS_STATUS_NOT_FOUND);
}

TEST_F(BusTest, CallerKilledMidCallLeavesOwnerAndDaemonServing)
{
	bus.serve({ "test.a" });
	std::string log = bus.dir().file("caller.log");
	testkit::Process caller({ testkit::bin_dir() + "/ubus", "-s", bus.socket(), "call", "test.a", "block",
				  "{\"ms\":1000}" },
				log);
	// The command writes its output to the log, and "started" appearing there means the handler is
	// running.
	ASSERT_TRUE(testkit::wait_until([&] { return testkit::read_file(log).find("started") != std::string::npos; }));
	// A process killed by a signal reports 128 plus the signal number.
	EXPECT_EQ(caller.stop(SIGKILL), 128 + SIGKILL);

	Call after;
	invoke(ctx, after, "test.a", "echo", "{\"n\":3}");
	EXPECT_EQ(after.status, 0);
	EXPECT_EQ(after.replies, std::vector<std::string>{ "{\"n\":3}" });
	EXPECT_TRUE(bus.daemon().running());
}

TEST_F(BusTest, ObjectsAddedAndRemovedByTheLibrary)
{
	struct ubus_object *obj = test_object_create("mine");
	// twin and other are copies of obj taken before it is registered, so twin has the same path as
	// obj and shares its type.
	struct ubus_object twin = *obj, other = *obj;
	ASSERT_NE(obj, nullptr);

	ASSERT_EQ(ubus_add_object(ctx, obj), 0);
	EXPECT_NE(obj->id, 0u);
	EXPECT_NE(obj->type->id, 0u);
	EXPECT_EQ(bus.ubus({ "list", "mine" }).out, "mine\n");

	// the path is taken, and the object is already on the bus
	EXPECT_EQ(ubus_add_object(ctx, &twin), UBUS_STATUS_INVALID_ARGUMENT);
	// obj's id is already in the context's index, so the library refuses it before sending
	// anything.
	EXPECT_EQ(ubus_add_object(ctx, obj), UBUS_STATUS_INVALID_ARGUMENT);

	// a second object reuses the registered type by its id
	other.name = "mine.too";
	// obj->type now carries the id the daemon assigned, so other is added by type id without a
	// signature, yet its listing still shows the methods.
	ASSERT_EQ(ubus_add_object(ctx, &other), 0);
	auto listed = bus.ubus({ "list", "-v", "mine.too" });
	EXPECT_NE(listed.out.find("\t\"hang\":{}\n"), std::string::npos);

	// Removal clears the id, so a second removal is refused.
	EXPECT_EQ(ubus_remove_object(ctx, obj), 0);
	EXPECT_EQ(obj->id, 0u);
	EXPECT_EQ(bus.ubus({ "list", "mine" }).status, 4);
	EXPECT_EQ(ubus_remove_object(ctx, obj), UBUS_STATUS_INVALID_ARGUMENT);
	EXPECT_EQ(ubus_remove_object(ctx, &other), 0);

	free(obj->type);
	free(obj);
}

TEST(BusCommand, WaitForReturnsOnceTheObjectsExist)
{
	testkit::Bus bus;
	// The waiter starts before either object exists and must keep running until both are served.
	testkit::Process waiter({ testkit::bin_dir() + "/ubus", "-s", bus.socket(), "-t", std::to_string(fb_scaled(20)), "wait_for", "late.a",
				  "late.b" },
				bus.dir().file("waiter.log"));
	bus.serve({ "late.a" });
	EXPECT_TRUE(waiter.running());
	bus.serve({ "late.b" });
	EXPECT_EQ(waiter.wait(), 0);

	// An object that never appears ends the command with the timeout status 7.
	auto never = bus.ubus({ "-t", "1", "wait_for", "never" });
	EXPECT_EQ(never.status, 7);
	EXPECT_EQ(never.err, "Command failed: Request timed out\n");
}

TEST(BusDaemon, RefusesASecondDaemonAndExitsCleanlyOnSigterm)
{
	testkit::Bus bus;
	struct stat st;

	// The daemon creates its socket with mode 0600. A second daemon on the same path exits with 1.
	// SIGTERM ends the first daemon with status 0 and removes its socket.
	ASSERT_EQ(stat(bus.socket().c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);

	auto second = testkit::run({ testkit::bin_dir() + "/ubusd", "-s", bus.socket() });
	EXPECT_EQ(second.status, 1);
	// the first one still serves: an empty bus lists nothing
	EXPECT_EQ(bus.ubus({ "list" }).status, UBUS_STATUS_NOT_FOUND);

	EXPECT_EQ(bus.daemon().stop(SIGTERM), 0);
	EXPECT_NE(stat(bus.socket().c_str(), &st), 0);
}

} // namespace
