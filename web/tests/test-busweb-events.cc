// The live stream GET /events as a browser meets it: busweb subscribed to
// the notifications of a real iec60870-client-app polling a real IEC 104
// simulator, passing them to every open stream; refusals by session and
// access list; a logout ending the stream; the application leaving the bus
// and coming back.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "time_scale.h"
#include "web_env.h"

using webtest::at;
using webtest::Device;
using webtest::Json;

namespace {

// One GET /events read as it arrives.
class Stream {
public:
	// Connects to loopback on port and sends one GET /events with query appended verbatim, which
	// may be empty or "?session=...". If connect fails or the request is not sent in full, the
	// stream is marked closed, so later waits return at once instead of polling a dead socket.
	Stream(int port, const std::string &query)
	{
		fd_ = socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in a{};
		a.sin_family = AF_INET;
		a.sin_port = htons(static_cast<uint16_t>(port));
		a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		if (connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0) {
			std::string req = "GET /events" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
					  "Accept: text/event-stream\r\n\r\n";
			// MSG_NOSIGNAL stops a peer that has already hung up from raising SIGPIPE and killing
			// the test process; a short send counts as failure.
			if (send(fd_, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size()))
				closed_ = true;
		} else {
			closed_ = true;
		}
	}
	~Stream() { close(fd_); }

	// Reads until what appears after from, the peer closes or the time is up.
	bool wait_for(const std::string &what, size_t from = 0, int timeout_ms = fb_scaled(15000))
	{
		// The deadline is fixed once, before the loop, so repeated short reads cannot stretch the
		// wait past timeout_ms.
		auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
		// from makes only later text count: for example, the index of the first match plus one, or
		// the text size taken just before an action. Text already held is checked before any read,
		// so a match already present returns true even after the peer has closed.
		while (text_.find(what, from) == std::string::npos) {
			if (closed_ || std::chrono::steady_clock::now() >= end)
				return false;
			// Each pass waits at most 100 ms, so the deadline is overshot by at most about that
			// plus one recv.
			read_some(100);
		}
		return true;
	}
	// Reads until the peer closes; false when the time is up first.
	bool wait_closed(int timeout_ms = fb_scaled(15000))
	{
		auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
		while (!closed_) {
			if (std::chrono::steady_clock::now() >= end)
				return false;
			read_some(100);
		}
		return true;
	}
	const std::string &text() const { return text_; }

private:
	void read_some(int ms)
	{
		pollfd p{ fd_, POLLIN, 0 };
		// A poll timeout or error just returns; only recv reporting end of stream or an error
		// marks the stream closed.
		if (poll(&p, 1, ms) <= 0)
			return;
		char buf[4096];
		// Bytes are appended raw, so text_ holds the HTTP response head followed by the event
		// lines.
		ssize_t n = recv(fd_, buf, sizeof(buf), 0);
		if (n <= 0)
			closed_ = true;
		else
			text_.append(buf, static_cast<size_t>(n));
	}

	int fd_ = -1;
	bool closed_ = false;
	std::string text_;
};

class Events : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The simulator gets a fresh port and must log "listening on" before the app's
		// configuration naming that port is written and the app is started.
		sim_port = webtest::free_port();
		std::string bin = testkit::bin_dir();
		sim = std::make_unique<testkit::Process>(
			std::vector<std::string>{ bin + "/iec104-server", "--listen", "127.0.0.1:" + std::to_string(sim_port),
						  "--type", "13", "--count", "2", "--spontaneous", "1" },
			dev.bus.dir().file("sim.log"));
		ASSERT_TRUE(testkit::wait_until([&] { return sim->log().find("listening on") != std::string::npos; }));
		// The app reads its configuration from this private directory, which start_app passes as
		// UCI_CONFIG_DIR.
		app_uci = dev.bus.dir().file("app-uci");
		mkdir(app_uci.c_str(), 0755);
		std::ofstream(app_uci + "/iec60870_client")
			<< "config global 'global'\n\toption debug_level '4'\n\toption db_path '"
			<< dev.bus.dir().file("app.db") << "'\n\toption db_bulk_max_size '1'\n\n"
			<< "config client '3'\n\toption name 'sub3'\n\toption enabled '1'\n\toption proto '104'\n"
			   "\toption ip '127.0.0.1'\n\toption port '" << sim_port << "'\n\toption timeout '20'\n\toption period '1'\n"
			   "\tlist io 'float:1301:1:13'\n\n";
		start_app();
		sid = dev.login();
		// The login must yield a 32-character session id before any test opens a stream with it.
		ASSERT_EQ(sid.size(), 32u) << dev.log();
	}

	void start_app()
	{
		app = std::make_unique<testkit::Process>(
			std::vector<std::string>{ testkit::bin_dir() + "/iec60870-client-app" }, dev.bus.dir().file("app.log"),
			std::vector<std::string>{ "UCI_CONFIG_DIR=" + app_uci, "UBUS_SOCKET=" + dev.bus.socket() });
		// Returning only once the app's bus object exists lets a test that restarts the app know
		// it is back on the bus before reading on.
		ASSERT_TRUE(testkit::wait_until([&] { return dev.bus.has_object("iec60870_client.app"); }))
			<< app->log();
	}

	Device dev;
	int sim_port = 0;
	std::unique_ptr<testkit::Process> sim, app;
	std::string app_uci, sid;
};

// Only the start of a data event whose first row is for client 3 is matched; the values themselves
// are never checked.
const char kRow[] = "event: data\ndata: {\"rows\":[{\"client_id\":3,\"ca\":1,\"ioa\":13";

TEST_F(Events, EveryOpenStreamGetsTheStoredRowsAsTheyArrive)
{
	// Two streams with different sessions must each get rows, so notifications reach every open
	// stream and not just one.
	Stream a(dev.port(), "?session=" + sid), b(dev.port(), "?session=" + dev.login());
	for (Stream *s : { &a, &b }) {
		ASSERT_TRUE(s->wait_for(kRow)) << s->text() << dev.log();
		EXPECT_EQ(s->text().find("HTTP/1.1 200 OK\r\n"), 0u) << s->text();
		EXPECT_NE(s->text().find("Content-Type: text/event-stream\r\n"), std::string::npos) << s->text();
		EXPECT_NE(s->text().find("event: subscribed\n"), std::string::npos) << s->text();
	}
	// the values move: the simulator changes one object every second
	size_t first = a.text().find(kRow);
	// Searching from first + 1 needs a second data event, so rows keep coming rather than arriving
	// once.
	ASSERT_TRUE(a.wait_for(kRow, first + 1)) << a.text();
	EXPECT_EQ(dev.stop_busweb(), 0) << dev.log();
	EXPECT_TRUE(a.wait_closed()) << "stopping busweb ends the streams";
}

TEST_F(Events, ApplicationLeavingAndComingBackIsFollowed)
{
	Stream s(dev.port(), "?session=" + sid);
	ASSERT_TRUE(s.wait_for(kRow)) << s.text();
	EXPECT_EQ(app->stop(SIGTERM), 0) << app->log();
	// Offsets taken right after each action keep the subscribed event from the stream's start from
	// satisfying the later waits.
	size_t gone = s.text().size();
	ASSERT_TRUE(s.wait_for("event: unsubscribed\n", gone)) << s.text();
	start_app();
	size_t back = s.text().size();
	ASSERT_TRUE(s.wait_for("event: subscribed\n", back)) << s.text();
	EXPECT_TRUE(s.wait_for(kRow, back)) << s.text();
}

TEST_F(Events, StreamNeedsALiveSessionAndLatestOnTheAccessList)
{
	struct {
		const char *query;
	} refused[] = { { "" }, { "?session=" }, { "?session=00000000000000000000000000000000" },
			{ "?session=0123456789abcdef0123456789abcdef" } };
	// Every refused query must get 403 with the same body, whether the session is missing, empty
	// or never issued.
	for (const auto &c : refused) {
		HttpReply r = http_request(dev.port(), "GET", std::string("/events") + c.query);
		EXPECT_EQ(r.status, 403) << c.query;
		EXPECT_EQ(r.body, "Access denied\n") << c.query;
	}
	// Only GET is served on /events; a POST with a live session gets 405.
	EXPECT_EQ(http_request(dev.port(), "POST", "/events?session=" + sid, "{}").status, 405);

	// an access list with the application's "history" but not "latest"
	dev.write_package("busweb", webtest::user_section() +
					    "config access\n\toption object 'iec60870_client.app'\n\tlist method 'status'\n"
					    "\tlist method 'history'\n");
	// The same live session is refused once the rewritten access list leaves out "latest".
	HttpReply r = http_request(dev.port(), "GET", "/events?session=" + sid);
	EXPECT_EQ(r.status, 403);
	EXPECT_EQ(r.body, "Access denied\n");
	Json j = dev.call(sid, "iec60870_client.app", "latest", "{}");
	EXPECT_EQ(at(j.get(), "error/code"), "-32002") << "the method itself is refused alike";
}

TEST_F(Events, LogoutEndsTheStream)
{
	Stream s(dev.port(), "?session=" + sid);
	ASSERT_TRUE(s.wait_for(kRow)) << s.text();
	Json r = dev.call(sid, "session", "destroy", "{}");
	ASSERT_EQ(at(r.get(), "result"), "[0]");
	size_t from = s.text().size();
	// with the next rows, well before the quiet-time check
	EXPECT_TRUE(s.wait_for("event: denied\n", from, fb_scaled(8000))) << s.text();
	EXPECT_TRUE(s.wait_closed()) << s.text();
}

} // namespace
