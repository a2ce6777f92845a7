// busweb as an attacker on the network meets it: clients that trickle,
// guessers, other sites' pages and DNS names, strings with hidden NULs,
// and sessions that outlive their user's password. Every case runs
// against a real busweb (with the real bus and plug-in host behind it).
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "time_scale.h"
#include "web_env.h"

using webtest::at;
using webtest::connected_to;
using webtest::Device;
using webtest::Json;

namespace {

const char kNull[] = "00000000000000000000000000000000";

// A client that sends prefix at once and then text (over and over) one
// byte at a time, one every 200 ms, and notes when the server ends the
// connection.
class Trickler {
public:
	Trickler(int port, const std::string &source, const std::string &prefix, std::string text)
		: text_(std::move(text))
	{
		fd_ = http_connect(port, source);
		if (fd_ >= 0 && send(fd_, prefix.data(), prefix.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(prefix.size())) {
			close(fd_);
			fd_ = -1;
		}
		if (fd_ >= 0)
			thread_ = std::thread([this] { run(); });
	}
	~Trickler()
	{
		stop_ = true;
		if (thread_.joinable())
			thread_.join();
		if (fd_ >= 0)
			close(fd_);
	}
	bool connected() const { return fd_ >= 0; }
	bool cut() const { return cut_; }
	size_t sent() const { return sent_; }

private:
	void run()
	{
		while (!stop_) {
			// Pacing the bytes is the point here; the poll also sees the end.
			pollfd p = { fd_, POLLIN, 0 };
			if (poll(&p, 1, 200) > 0) {
				char c;
				if (recv(fd_, &c, 1, MSG_DONTWAIT) <= 0) {
					cut_ = true;
					return;
				}
				continue;
			}
			char c = text_[sent_ % text_.size()];
			if (send(fd_, &c, 1, MSG_NOSIGNAL) != 1) {
				cut_ = true;
				return;
			}
			sent_++;
		}
	}

	std::string text_;
	int fd_ = -1;
	std::atomic<bool> stop_{ false }, cut_{ false };
	std::atomic<size_t> sent_{ 0 };
	std::thread thread_;
};

// A request head that never ends: a header line that goes on and on.
const char kEndlessHead[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

std::string list_body()
{
	return "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"list\",\"params\":[\"" + std::string(kNull) + "\"]}";
}

TEST(Hostile, OneAddressCannotTakeEverySlot)
{
	Device dev("config busweb 'main'\n\toption max_connections_per_address '4'\n");
	std::vector<std::unique_ptr<Trickler>> slow;
	for (int i = 0; i < 4; i++) {
		slow.push_back(std::make_unique<Trickler>(dev.port(), "127.0.0.1", "", kEndlessHead));
		ASSERT_TRUE(slow.back()->connected());
	}
	ASSERT_TRUE(testkit::wait_until([&] {
		for (auto &t : slow)
			if (t->sent() < 2)
				return false;
		return true;
	}, fb_scaled(10000)));

	// One more from that address is turned away unanswered...
	HttpReply more = http_request(dev.port(), "GET", "/", "", {}, false, "127.0.0.1");
	EXPECT_EQ(more.status, 0) << more.headers;
	// ...while other addresses are served, page and calls alike.
	EXPECT_EQ(http_request(dev.port(), "GET", "/", "", {}, false, "127.0.0.2").status, 200);
	EXPECT_EQ(at(webtest::parse(dev.post(list_body(), "127.0.0.3").body).get(), "error/code"), "-32002");
	std::string sid = dev.login(webtest::kUser, webtest::kPassword, "127.0.0.4");
	EXPECT_EQ(at(dev.call(sid, "dnp3_client.rpc", "get_tags", "{}", "127.0.0.4").get(), "result/0"), "0");
	for (auto &t : slow)
		EXPECT_FALSE(t->cut()) << "cut before its head deadline (10 s)";
	slow.clear();
	// Their slots are given back.
	EXPECT_TRUE(testkit::wait_until([&] {
		return http_request(dev.port(), "GET", "/", "", {}, false, "127.0.0.1").status == 200;
	}, fb_scaled(10000)));
}

TEST(Hostile, SlowHeadsAndBodiesAreCutAtTheirDeadlines)
{
	Device dev("config busweb 'main'\n\toption request_head_timeout '2'\n\toption request_body_timeout '2'\n");
	std::string head = "POST /ubus HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
			   "Content-Length: 100000\r\n\r\n";
	Trickler slow_head(dev.port(), "127.0.0.1", "", kEndlessHead);
	Trickler slow_body(dev.port(), "127.0.0.1", head, "{\"jsonrpc\":\"2.0\",\"pad\":\"xxxxxxxxxxxxxxxxxxxxxxxx");
	ASSERT_TRUE(slow_head.connected() && slow_body.connected());

	// Bytes keep coming, so the idle time-out (30 s) never strikes; only
	// the deadlines can end these, well within the bound.
	EXPECT_TRUE(testkit::wait_until([&] { return slow_head.cut(); }, fb_scaled(20000))) << slow_head.sent();
	EXPECT_GT(slow_head.sent(), 3u);
	EXPECT_TRUE(testkit::wait_until([&] { return slow_body.cut(); }, fb_scaled(20000))) << slow_body.sent();
	EXPECT_EQ(http_request(dev.port(), "GET", "/", "", {}, false, "127.0.0.1").status, 200);
}

TEST(Hostile, OtherSitesAndUnknownHostNamesAreRefused)
{
	Device dev("config busweb 'main'\n\tlist hostname 'console.plant'\n");
	const std::string port = std::to_string(dev.port());
	const std::string self = "127.0.0.1:" + port;
	struct {
		std::vector<std::string> headers;
		int status;
	} cases[] = {
		{ {}, 200 },
		{ { "Host: " + self, "Origin: http://" + self }, 200 },
		{ { "Content-Type: application/json; charset=utf-8" }, 200 },
		{ { "Host: localhost:" + port, "Origin: http://localhost:" + port }, 200 },
		{ { "Host: console.plant:" + port, "Origin: http://console.plant:" + port }, 200 },
		{ { "Origin: http://evil.example" }, 403 },
		{ { "Origin: null" }, 403 },
		{ { "Host: " + self, "Origin: http://127.0.0.1:1" + port }, 403 },
		{ { "Content-Type: text/plain" }, 415 },
		{ { "Content-Type: text/plain;charset=UTF-8", "Origin: http://evil.example" }, 403 },
		{ { "Content-Type: application/x-www-form-urlencoded" }, 415 },
		{ { "Content-Type: multipart/form-data; boundary=x" }, 415 },
		// A page of a name that now resolves to the device (DNS rebinding).
		{ { "Host: evil.example:" + port, "Origin: http://evil.example:" + port }, 421 },
		{ { "Host: evil.example" }, 421 },
	};
	for (const auto &c : cases) {
		HttpReply r = http_request(dev.port(), "POST", "/ubus", list_body(), c.headers);
		std::string what = c.headers.empty() ? "(defaults)" : c.headers[0] + (c.headers.size() > 1 ? ", " + c.headers[1] : "");
		EXPECT_EQ(r.status, c.status) << what << ": " << r.body;
		Json j = webtest::parse(r.body);
		EXPECT_EQ(at(j.get(), "error/code"), c.status == 200 ? "-32002" : "-32600") << what << ": " << r.body;
		EXPECT_EQ(r.headers.find("Access-Control-Allow"), std::string::npos) << what;
	}

	// Without any Content-Type, and the preflight a page would need.
	std::string body = list_body();
	HttpReply untyped = http_exchange(dev.port(), "POST /ubus HTTP/1.1\r\nHost: " + self +
						     "\r\nConnection: close\r\nContent-Length: " +
						     std::to_string(body.size()) + "\r\n\r\n" + body);
	EXPECT_EQ(untyped.status, 415) << untyped.body;
	HttpReply preflight = http_request(dev.port(), "OPTIONS", "/ubus", "",
					   { "Origin: http://evil.example", "Access-Control-Request-Method: POST" });
	EXPECT_EQ(preflight.status, 405);
	EXPECT_EQ(preflight.headers.find("Access-Control-Allow"), std::string::npos);

	// The page itself: unknown names and HTTP/1.1 without Host are refused.
	struct {
		std::string request;
		int status;
	} pages[] = {
		{ "GET / HTTP/1.1\r\nHost: " + self + "\r\nConnection: close\r\n\r\n", 200 },
		{ "GET / HTTP/1.1\r\nHost: evil.example:" + port + "\r\nConnection: close\r\n\r\n", 421 },
		{ "GET / HTTP/1.1\r\nConnection: close\r\n\r\n", 400 },
		{ "GET / HTTP/1.0\r\n\r\n", 200 },
	};
	for (const auto &p : pages)
		EXPECT_EQ(http_exchange(dev.port(), p.request).status, p.status) << p.request;
}

TEST(Hostile, RefusalsSayWhatIsAllowedAndNoReferrerLeaves)
{
	Device dev;
	struct {
		const char *method, *path;
		int status;
		const char *allow;
	} cases[] = {
		{ "GET", "/", 200, nullptr },
		{ "GET", "/nothing", 404, nullptr },
		{ "POST", "/index.html", 405, "GET, HEAD" },
		{ "DELETE", "/", 405, "GET, HEAD" },
		{ "GET", "/ubus", 405, "POST" },
		{ "PUT", "/ubus", 405, "POST" },
	};
	for (const auto &c : cases) {
		HttpReply r = http_request(dev.port(), c.method, c.path);
		EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
		EXPECT_NE(r.headers.find("\r\nReferrer-Policy: no-referrer"), std::string::npos) << c.method << " " << c.path;
		if (c.allow)
			EXPECT_NE(r.headers.find(std::string("\r\nAllow: ") + c.allow + "\r"), std::string::npos)
				<< c.method << " " << c.path << ": " << r.headers;
		else
			EXPECT_EQ(r.headers.find("\r\nAllow:"), std::string::npos) << c.method << " " << c.path;
	}
}

TEST(Hostile, HiddenNulsAndBrokenUtf8AreRefused)
{
	Device dev("config busweb 'main'\n\toption login_free_attempts '50'\n");
	std::string sid = dev.login();
	ASSERT_EQ(sid.size(), 32u);
	auto call = [&](const std::string &session, const std::string &method, const std::string &args) {
		return "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"call\",\"params\":[\"" + session +
		       "\",\"dnp3_client.rpc\",\"" + method + "\"," + args + "]}";
	};
	auto login = [&](const std::string &args) {
		return "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"call\",\"params\":[\"" + std::string(kNull) +
		       "\",\"session\",\"login\"," + args + "]}";
	};
	struct {
		std::string body;
		const char *code;
		const char *id;
	} cases[] = {
		// Each of these would be taken for its part before the NUL.
		{ login("{\"username\":\"operator\",\"password\":\"correct horse 'battery'\\u0000x\"}"), "-32600", "5" },
		{ login("{\"username\":\"operator\\u0000x\",\"password\":\"correct horse 'battery'\"}"), "-32600", "5" },
		{ call(sid + "\\u0000x", "get_tags", "{}"), "-32600", "5" },
		{ call(sid, "get_tags\\u0000x", "{}"), "-32600", "5" },
		{ call(sid, "get_tags", "{\"a\\u0000b\":1}"), "-32600", "5" },
		{ login("{\"username\":\"operator\",\"password\":\"correct horse 'battery'" + std::string(1, '\0') + "x\"}"),
		  "-32700", "null" },
		// Not UTF-8: never echoed, in the id or anywhere.
		{ "{\"jsonrpc\":\"2.0\",\"id\":\"\xff\",\"method\":\"list\",\"params\":[]}", "-32700", "null" },
		{ "{\"jsonrpc\":\"2.0\",\"id\":\"\xc3\x28\",\"method\":\"list\",\"params\":[]}", "-32700", "null" },
		{ "{\"jsonrpc\":\"2.0\",\"id\":\"\xed\xa0\x80\",\"method\":\"list\",\"params\":[]}", "-32700", "null" },
		{ call(sid, "get_tags", "{\"\xc0\xaf\":1}"), "-32700", "null" },
	};
	for (const auto &c : cases) {
		HttpReply r = dev.post(c.body);
		Json j = webtest::parse(r.body);
		EXPECT_EQ(at(j.get(), "error/code"), c.code) << c.body << " -> " << r.body;
		EXPECT_EQ(at(j.get(), "id"), c.id) << c.body << " -> " << r.body;
	}
	// An escaped backslash before u0000 is just text: a wrong password.
	EXPECT_EQ(at(webtest::parse(dev.post(login("{\"username\":\"operator\",\"password\":\"x\\\\u0000\"}")).body).get(),
		     "result"), "[6]");
	EXPECT_EQ(at(webtest::parse(dev.post(call(sid, "get_tags", "{}")).body).get(), "result/0"), "0");
	EXPECT_EQ(at(webtest::parse(dev.post("{\"jsonrpc\":\"2.0\",\"id\":\"\xc3\xa4\",\"method\":\"x\",\"params\":[]}").body).get(),
		     "id"), "\"\xc3\xa4\"");

	// A NUL in the path does not end it early.
	EXPECT_EQ(http_request(dev.port(), "GET", "/index.html%00.js").status, 404);
	EXPECT_EQ(http_request(dev.port(), "GET", "/index%2ehtml").status, 200);
}

TEST(Hostile, PageFilesLinkedFromOutsideAreNotServed)
{
	testkit::TempDir dir;
	std::string root = dir.file("www");
	ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
	std::string src = std::string(getenv("FB_SOURCE_DIR")) + "/web/www/";
	for (const char *f : { "index.html", "app.js", "rpc.js", "render.js", "style.css" })
		std::ofstream(root + "/" + f) << testkit::read_file(src + f);
	std::ofstream(dir.file("secret.txt")) << "not for the web";
	ASSERT_EQ(symlink(dir.file("secret.txt").c_str(), (root + "/secret.txt").c_str()), 0);
	ASSERT_EQ(symlink("../secret.txt", (root + "/notes.txt").c_str()), 0);
	ASSERT_EQ(symlink("index.html", (root + "/home.html").c_str()), 0);
	Device dev("", root);
	for (const char *path : { "/secret.txt", "/notes.txt" }) {
		HttpReply r = http_request(dev.port(), "GET", path);
		EXPECT_EQ(r.status, 404) << path;
		EXPECT_EQ(r.body.find("not for the web"), std::string::npos) << path;
	}
	HttpReply home = http_request(dev.port(), "GET", "/home.html");
	EXPECT_EQ(home.status, 200);
	EXPECT_NE(home.body.find("<title>Link tests</title>"), std::string::npos);
}

// Runs busweb-passwd user with password on its input; its exit status.
int set_password(Device &dev, const std::string &user, const std::string &password)
{
	std::string cmd = "UCI_CONFIG_DIR='" + dev.uci_dir() + "' '" + testkit::bin_dir() + "/busweb-passwd' '" + user +
			  "' 2>/dev/null";
	FILE *p = popen(cmd.c_str(), "w");
	if (!p)
		return -1;
	fputs((password + "\n").c_str(), p);
	int st = pclose(p);
	return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A second user; its password is set with busweb-passwd.
const char kViewer[] = "config user\n\toption name 'viewer'\n\n";

TEST(Hostile, AGuesserIsHeldOffPerUserAndPerAddress)
{
	Device dev(std::string("config busweb 'main'\n\toption login_free_attempts '3'\n\n") + kViewer);
	ASSERT_EQ(set_password(dev, "viewer", "viewer's password"), 0);
	for (const char *guess : { "a", "b", "c" })
		EXPECT_EQ(at(dev.login_answer("operator", guess).get(), "result"), "[6]") << guess;
	const std::string held = "[6,{\"error\":\"Too many failed logins; try again in 1 s\"}]";
	struct {
		const char *user, *password, *source;
		bool held;
	} cases[] = {
		{ "operator", webtest::kPassword, "127.0.0.1", true },	// right, but too soon
		{ "operator", webtest::kPassword, "127.0.0.2", true },	// the user, from anywhere
		{ "viewer", "viewer's password", "127.0.0.1", true },	// the address, for anyone
		{ "viewer", "viewer's password", "127.0.0.3", false },	// neither
	};
	for (const auto &c : cases) {
		std::string r = at(dev.login_answer(c.user, c.password, c.source).get(), "result");
		if (c.held)
			EXPECT_EQ(r, held) << c.user << " from " << c.source;
		else
			EXPECT_EQ(r.rfind("[0,", 0), 0u) << c.user << " from " << c.source << ": " << r;
	}
	// Once the delay is over the right password is taken.
	std::string sid;
	EXPECT_TRUE(testkit::wait_until([&] { return !(sid = dev.login()).empty(); }, fb_scaled(10000)));

	// Failed logins reach the system log with the address they came from.
	const char *file = getenv("FB_SYSLOG_FILE");
	ASSERT_NE(file, nullptr);
	auto lines = [&] {
		return testkit::run({ testkit::bin_dir() + "/logread", "-F", file, "-p", std::to_string(dev.busweb_pid()), "-e",
				      "failed login for 'operator' from 127\\.0\\.0\\.1" }).out;
	};
	EXPECT_TRUE(testkit::wait_until([&] {
		std::string out = lines();
		return std::count(out.begin(), out.end(), '\n') == 3;
	}, fb_scaled(10000))) << lines();
}

TEST(Hostile, ASessionEndsWithItsUsersPassword)
{
	Device dev(kViewer);
	ASSERT_EQ(set_password(dev, "viewer", "viewer's password"), 0);
	std::string sid = dev.login();
	std::string viewer = dev.login("viewer", "viewer's password");
	ASSERT_FALSE(sid.empty());
	ASSERT_FALSE(viewer.empty());
	EXPECT_EQ(at(dev.call(sid, "dnp3_client.rpc", "get_tags", "{}").get(), "result/0"), "0");

	ASSERT_EQ(set_password(dev, webtest::kUser, "a new password"), 0);
	EXPECT_EQ(at(dev.call(sid, "dnp3_client.rpc", "get_tags", "{}").get(), "error/code"), "-32002");
	EXPECT_EQ(at(dev.call(viewer, "dnp3_client.rpc", "get_tags", "{}").get(), "result/0"), "0");
	std::string fresh = dev.login(webtest::kUser, "a new password");
	ASSERT_FALSE(fresh.empty());
	EXPECT_EQ(at(dev.call(fresh, "dnp3_client.rpc", "get_tags", "{}").get(), "result/0"), "0");

	// The user taken out of the package: the session goes with it.
	std::string package = testkit::read_file(dev.uci_dir() + "/busweb");
	size_t from = package.find("config user\n\toption name 'operator'");
	ASSERT_NE(from, std::string::npos);
	dev.write_package("busweb", package.substr(0, from) + package.substr(package.find("\n\n", from) + 2));
	EXPECT_EQ(at(dev.call(fresh, "dnp3_client.rpc", "get_tags", "{}").get(), "error/code"), "-32002");
	EXPECT_EQ(at(webtest::parse(dev.post(list_body().replace(list_body().find(kNull), 32, viewer)).body).get(),
		     "result/dnp3_client.rpc/get_tags"), "{}");
}

TEST(Hostile, OneUsersLoginsPushOutOnlyItsOwnSessions)
{
	Device dev(std::string("config busweb 'main'\n\toption sessions_per_user '2'\n\n") + kViewer);
	ASSERT_EQ(set_password(dev, "viewer", "viewer's password"), 0);
	std::string viewer = dev.login("viewer", "viewer's password");
	std::string first = dev.login();
	std::string second = dev.login();
	for (int i = 0; i < 10; i++)
		ASSERT_FALSE(dev.login().empty());
	EXPECT_EQ(at(dev.call(first, "dnp3_client.rpc", "get_tags", "{}").get(), "error/code"), "-32002");
	EXPECT_EQ(at(dev.call(second, "dnp3_client.rpc", "get_tags", "{}").get(), "error/code"), "-32002");
	EXPECT_EQ(at(dev.call(viewer, "dnp3_client.rpc", "get_tags", "{}").get(), "result/0"), "0");
}

TEST(Hostile, ASessionEndsAtItsLifetimeHoweverBusy)
{
	Device dev("config busweb 'main'\n\toption session_lifetime '2'\n");
	std::string sid = dev.login();
	ASSERT_FALSE(sid.empty());
	// Used again and again, so the idle time (300 s) never ends it: only
	// the lifetime can.
	EXPECT_TRUE(testkit::wait_until([&] {
		return at(dev.call(sid, "dnp3_client.rpc", "get_tags", "{}").get(), "error/code") == "-32002";
	}, fb_scaled(15000)));
}

TEST(Hostile, CallsOfDifferentSessionsGoOutTogether)
{
	Device dev("config busweb 'main'\n\toption bus_connections '3'\n\n"
		   "config access\n\toption object 'web.a'\n\tlist method 'block'\n\n"
		   "config access\n\toption object 'web.b'\n\tlist method 'block'\n\n"
		   "config access\n\toption object 'dnp3_client.rpc'\n\tlist method 'get_tags'\n");
	// Two owners whose "block" holds their loop for its whole time, so an
	// owner busy with a call answers nothing else meanwhile.
	dev.bus.serve({ "web.a" });
	dev.bus.serve({ "web.b" });
	auto busy = [&](const char *object) {
		return dev.bus.ubus({ "-t", "1", "call", object, "echo", "{}" }).status == 7;
	};
	ASSERT_FALSE(busy("web.a"));
	std::atomic<int> done{ 0 };
	std::vector<std::thread> calls;
	for (const char *object : { "web.a", "web.b" }) {
		std::string sid = dev.login();
		ASSERT_FALSE(sid.empty());
		calls.emplace_back([&dev, &done, sid, object] {
			dev.call(sid, object, "block", "{\"ms\":" + std::to_string(fb_scaled(12000)) + "}");
			done++;
		});
	}
	// Both owners hold a call at once, and a third session's call is
	// answered meanwhile.
	EXPECT_TRUE(testkit::wait_until([&] { return (busy("web.a") && busy("web.b")) || done; }, fb_scaled(10000)));
	std::string third = dev.login();
	EXPECT_EQ(at(dev.call(third, "dnp3_client.rpc", "get_tags", "{}").get(), "result/0"), "0");
	EXPECT_EQ(done, 0) << "calls went out one after the other";
	for (auto &t : calls)
		t.join();
}

} // namespace
