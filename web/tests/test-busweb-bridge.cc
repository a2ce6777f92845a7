// busweb as a browser meets it: HTTP on a free port, logins, refusals and
// calls forwarded over the real bus to the real plug-ins and simulators.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "time_scale.h"
#include "web_env.h"

using webtest::at;
using webtest::connected_to;
using webtest::Device;
using webtest::Json;

namespace {

// Passed as the session of login calls, which call() routes before any session check.
const char kNull[] = "00000000000000000000000000000000";

// Wraps a method name and raw params text in a request with id 3.
std::string body_of(const std::string &method, const std::string &params)
{
	return "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"" + method + "\",\"params\":" + params + "}";
}

TEST(Bridge, LoginGivesASessionOnlyForTheRightPassword)
{
	// More wrong logins in a row than the throttle lets through by default.
	Device dev("config busweb 'main'\n\toption login_free_attempts '20'\n");
	std::string sid = dev.login();
	ASSERT_EQ(sid.size(), 32u) << dev.log();
	// Each login yields a new id.
	EXPECT_NE(dev.login(), sid);

	// The answer echoes jsonrpc and id and carries status 0 and the default 300 s timeout.
	Json ok = dev.call(kNull, "session", "login", "{\"username\":\"operator\",\"password\":\"correct horse 'battery'\"}");
	EXPECT_EQ(at(ok.get(), "jsonrpc"), "\"2.0\"");
	EXPECT_EQ(at(ok.get(), "id"), "7");
	EXPECT_EQ(at(ok.get(), "result/0"), "0");
	EXPECT_EQ(at(ok.get(), "result/1/timeout"), "300");

	struct {
		const char *args;
	} refused[] = {
		{ "{\"username\":\"operator\",\"password\":\"wrong\"}" },
		{ "{\"username\":\"operator\",\"password\":\"\"}" },
		{ "{\"username\":\"operator\"}" },
		{ "{\"username\":\"nobody\",\"password\":\"correct horse 'battery'\"}" },
		{ "{\"username\":\"operator\",\"password\":1}" },
		{ "{}" },
	};
	// A wrong, empty, missing or non-string password, an unknown user and empty args all end as
	// the bare [6], with no hint of which part failed.
	for (const auto &c : refused) {
		Json r = dev.call(kNull, "session", "login", c.args);
		EXPECT_EQ(at(r.get(), "result"), "[6]") << c.args;
	}

	// A user without a password can never log in.
	dev.write_package("busweb", "config user\n\toption name 'operator'\n");
	EXPECT_EQ(dev.login(), "");
	EXPECT_EQ(dev.stop_busweb(), 0) << dev.log();
}

TEST(Bridge, CallsNeedALiveSessionThatExpiresWhenIdle)
{
	// A 1 s idle timeout keeps the wait short.
	Device dev("config busweb 'main'\n\toption session_timeout '1'\n");
	const std::string none = "{}";
	// An unknown id, an empty id, a well-formed but never issued id and a path-like id all get the
	// same -32002.
	for (const char *sid : { kNull, "", "0123456789abcdef0123456789abcdef", "../../etc" }) {
		Json r = dev.call(sid, "dnp3_client.rpc", "get_tags", none);
		EXPECT_EQ(at(r.get(), "error/code"), "-32002") << sid;
		EXPECT_EQ(at(r.get(), "error/message"), "\"Access denied\"") << sid;
	}
	std::string sid = dev.login();
	ASSERT_FALSE(sid.empty());
	EXPECT_EQ(at(dev.call(sid, "dnp3_client.rpc", "get_tags", none).get(), "result/0"), "0");
	// Every use restarts the idle time, so the session is left alone until
	// a second has passed since its last use.
	auto used = std::chrono::steady_clock::now();
	// Waits until 1.5 s have passed since the last use, past the 1 s idle time.
	testkit::wait_until([&] { return std::chrono::steady_clock::now() > used + std::chrono::milliseconds(1500); },
			    fb_scaled(10000));
	EXPECT_EQ(at(dev.call(sid, "dnp3_client.rpc", "get_tags", none).get(), "error/code"), "-32002");

	std::string gone = dev.login();
	// Destroy answers [0] with no reply, and afterwards the same id is refused.
	EXPECT_EQ(at(dev.call(gone, "session", "destroy", "{}").get(), "result"), "[0]");
	EXPECT_EQ(at(dev.call(gone, "dnp3_client.rpc", "get_tags", none).get(), "error/code"), "-32002");
}

TEST(Bridge, OnlyListedObjectsAndMethodsReachTheBus)
{
	// One access section replaces the whole default list, leaving only get_tags on one object.
	Device dev("config access\n\toption object 'dnp3_client.rpc'\n\tlist method 'get_tags'\n");
	std::string sid = dev.login();
	ASSERT_FALSE(sid.empty());
	// Covers an unlisted method, unlisted objects, another "session" method, a trailing space and
	// a partial object path.
	struct {
		const char *object, *method;
	} refused[] = {
		{ "dnp3_client.rpc", "tcp.test" },	  { "iec60870_client.rpc", "get_tags" },
		{ "iec60870_client.rpc", "test" },	  { "session", "list" },
		{ "dnp3_client.rpc", "get_tags " },	  { "dnp3_client", "get_tags" },
	};
	for (const auto &c : refused) {
		Json r = dev.call(sid, c.object, c.method, "{}");
		EXPECT_EQ(at(r.get(), "error/code"), "-32002") << c.object << " " << c.method;
	}
	EXPECT_EQ(at(dev.call(sid, "dnp3_client.rpc", "get_tags", "{}").get(), "result/0"), "0");

	// "list" shows only what may be called, with its argument types.
	Json list = webtest::parse(dev.post(body_of("list", "[\"" + sid + "\"]")).body);
	// The listing holds only the allowed object and its one allowed method.
	EXPECT_EQ(at(list.get(), "result"), "{\"dnp3_client.rpc\":{\"get_tags\":{}}}");
	// "list" also needs a live session.
	EXPECT_EQ(at(webtest::parse(dev.post(body_of("list", "[\"" + std::string(kNull) + "\"]")).body).get(),
		     "error/code"), "-32002");
}

TEST(Bridge, DefaultAccessListsThePluginMethods)
{
	Device dev;
	std::string sid = dev.login();
	// A name after the session limits the listing to that object, so iec60870_client.rpc is absent
	// here but present in the full listing below.
	Json list = webtest::parse(dev.post(body_of("list", "[\"" + sid + "\",\"dnp3_client.rpc\"]")).body);
	// The argument types come from the bus listing, e.g. "string" for ip and "number" for port.
	EXPECT_EQ(at(list.get(), "result/dnp3_client.rpc/tcp.test/ip"), "\"string\"") << at(list.get(), "result");
	EXPECT_EQ(at(list.get(), "result/dnp3_client.rpc/tcp.test/port"), "\"number\"");
	EXPECT_NE(at(list.get(), "result/dnp3_client.rpc/get_tag_value"), "");
	EXPECT_EQ(at(list.get(), "result/iec60870_client.rpc"), "");
	Json all = webtest::parse(dev.post(body_of("list", "[\"" + sid + "\"]")).body);
	EXPECT_NE(at(all.get(), "result/iec60870_client.rpc/scan"), "");
}

TEST(Bridge, MalformedAndOversizedRequestsGetJsonRpcErrors)
{
	Device dev;
	std::string sid = dev.login();
	// Empty, unfinished and trailing text are parse errors. Non-objects, a wrong version or
	// missing params are invalid requests. An unknown method gives -32601, and a wrong params
	// shape gives -32602.
	struct {
		const char *body;
		const char *code;
	} cases[] = {
		{ "", "-32700" },
		{ "{", "-32700" },
		{ "{\"jsonrpc\":\"2.0\"} trailing", "-32700" },
		{ "[1,2]", "-32600" },
		{ "\"call\"", "-32600" },
		{ "{\"jsonrpc\":\"1.0\",\"id\":1,\"method\":\"call\",\"params\":[]}", "-32600" },
		{ "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"call\"}", "-32600" },
		{ "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"exec\",\"params\":[]}", "-32601" },
		{ "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"call\",\"params\":[\"x\",\"y\"]}", "-32602" },
		{ "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"call\",\"params\":[1,\"y\",\"z\",{}]}", "-32602" },
		{ "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"call\",\"params\":[\"x\",\"y\",\"z\",[]]}", "-32602" },
	};
	// JSON-RPC errors still come with HTTP 200 and a JSON content type.
	for (const auto &c : cases) {
		HttpReply r = dev.post(c.body);
		EXPECT_EQ(r.status, 200) << c.body;
		EXPECT_NE(r.headers.find("application/json"), std::string::npos) << c.body;
		EXPECT_EQ(at(webtest::parse(r.body).get(), "error/code"), c.code) << c.body << " -> " << r.body;
	}

	// Over 64 KiB, with or without a length: refused before any parsing.
	std::string big = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"call\",\"params\":[\"" + sid +
			  "\",\"dnp3_client.rpc\",\"get_tags\",{\"pad\":\"" + std::string(70000, 'x') + "\"}]}";
	// With Content-Length and with chunked transfer alike, the over-size body gets 413 and a
	// -32600 body.
	for (bool chunked : { false, true }) {
		HttpReply r = http_request(dev.port(), "POST", "/ubus", big, {}, chunked);
		EXPECT_EQ(r.status, 413) << chunked;
		EXPECT_EQ(at(webtest::parse(r.body).get(), "error/code"), "-32600") << chunked << r.body;
	}
	// Just under the limit is served.
	std::string fits = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"call\",\"params\":[\"" + sid +
			   "\",\"dnp3_client.rpc\",\"get_tags\",{\"pad\":\"\"}]}";
	// Pads 4 characters before the end, just before the closing '"}]}', so the x's land inside the
	// pad string and the total is exactly 64 KiB.
	fits.insert(fits.size() - 4, std::string(64 * 1024 - fits.size(), 'x'));
	ASSERT_EQ(fits.size(), 64u * 1024);
	EXPECT_EQ(at(webtest::parse(http_request(dev.port(), "POST", "/ubus", fits, {}, true).body).get(), "result/0"),
		  "0");

	// Wrong HTTP method and unknown paths.
	EXPECT_EQ(http_request(dev.port(), "GET", "/ubus").status, 405);
	// POST is refused on a static path, just as GET is on /ubus.
	EXPECT_EQ(http_request(dev.port(), "POST", "/index.html", "x").status, 405);
	// Paths not in the loaded file map, including escapes with plain or encoded dots and source
	// files, give 404.
	for (const char *path : { "/nothing", "/../CMakeLists.txt", "/%2e%2e/CMakeLists.txt", "/busweb/main.cc" })
		EXPECT_EQ(http_request(dev.port(), "GET", path).status, 404) << path;
	// "/" serves index.html with an HTML content type.
	HttpReply page = http_request(dev.port(), "GET", "/");
	EXPECT_EQ(page.status, 200);
	EXPECT_NE(page.body.find("<title>Link tests</title>"), std::string::npos);
	EXPECT_NE(page.headers.find("text/html"), std::string::npos);
	EXPECT_EQ(http_request(dev.port(), "GET", "/app.js").status, 200);
	EXPECT_EQ(dev.stop_busweb(), 0) << dev.log();
}

TEST(Bridge, CallsReachThePluginsOverTheBus)
{
	Device dev;
	testkit::TempDir dir;
	int port = webtest::free_port();
	// A simulator on a free port; the test waits for its "ready" line before calling it.
	testkit::Process outstation({ testkit::bin_dir() + "/dnp3-outstation", "--tcp", "127.0.0.1:" + std::to_string(port),
				      "--address", "10", "--master", "1" },
				    dir.file("outstation.log"));
	ASSERT_TRUE(testkit::wait_until([&] { return outstation.log().find("ready") != std::string::npos; },
					fb_scaled(10000)));
	std::string sid = dev.login();
	// The timeout is sent in seconds, derived from the scaled 5000 ms.
	Json r = dev.call(sid, "dnp3_client.rpc", "tcp.test",
			  "{\"ip\":\"127.0.0.1\",\"port\":" + std::to_string(port) +
				  ",\"local_addr\":1,\"remote_addr\":10,\"timeout\":" + std::to_string(fb_scaled(5000) / 1000) +
				  ",\"data_type\":20,\"index\":0,\"count\":2}");
	EXPECT_EQ(at(r.get(), "result/0"), "0") << dev.log();
	// Three points, indexes 0 to 2 with values 100 to 102, come back, and no fourth.
	for (int i = 0; i < 3; i++) {
		std::string p = "result/1/data/" + std::to_string(i) + "/";
		EXPECT_EQ(at(r.get(), p + "index"), std::to_string(i)) << at(r.get(), "result");
		EXPECT_EQ(at(r.get(), p + "value"), std::to_string(100 + i));
		EXPECT_EQ(at(r.get(), p + "data_type"), "\"COUNTER\"");
	}
	EXPECT_EQ(at(r.get(), "result/1/data/3"), "");

	// A plug-in's own refusal comes back as its status and error text.
	Json bad = dev.call(sid, "dnp3_client.rpc", "tcp.test", "{\"port\":1}");
	// The plug-in's status 2 and its error object pass through unchanged.
	EXPECT_EQ(at(bad.get(), "result"), "[2,{\"error\":\"Missing IP address\"}]");
	// An object that is allowed but not on the bus.
	EXPECT_EQ(at(dev.call(sid, "iec60870_client.app", "status", "{}").get(), "result"), "[4]");
}

TEST(Bridge, ASlowCallDoesNotHoldUpOthers)
{
	Device dev;
	testkit::TempDir dir;
	int port = webtest::free_port();
	testkit::Process silent({ testkit::bin_dir() + "/iec104-server", "--listen", "127.0.0.1:" + std::to_string(port),
				  "--fault", "silence" },
				dir.file("iec.log"));
	ASSERT_TRUE(testkit::wait_until([&] { return silent.log().find("listening on") != std::string::npos; },
					fb_scaled(10000)));
	std::string sid = dev.login();
	std::atomic<bool> slow_done{ false };
	std::string slow_answer;
	// The call runs on its own thread against a server that never answers, with a 20 s timeout.
	std::thread slow([&] {
		slow_answer = dev.post("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"call\",\"params\":[\"" + sid +
				       "\",\"iec60870_client.rpc\",\"test\",{\"proto\":104,\"ip\":\"127.0.0.1\",\"port\":" +
				       std::to_string(port) + ",\"timeout\":20}]}").body;
		slow_done = true;
	});
	// The silent server holds the IEC call for its whole time-out; logins
	// and listings meanwhile are answered at once.
	ASSERT_TRUE(testkit::wait_until([&] { return connected_to(port) || slow_done; }, fb_scaled(10000)));
	for (int i = 0; i < 3; i++) {
		EXPECT_FALSE(dev.login().empty());
		Json list = webtest::parse(dev.post(body_of("list", "[\"" + sid + "\"]")).body);
		EXPECT_NE(at(list.get(), "result/dnp3_client.rpc"), "");
	}
	// The slow call must still be pending after three logins and listings.
	EXPECT_FALSE(slow_done) << slow_answer;
	slow.join();
	// It finally ends with status 0 and the plug-in's "Timeout" error.
	EXPECT_EQ(at(webtest::parse(slow_answer).get(), "result"), "[0,{\"error\":\"Timeout\"}]");
}

} // namespace
