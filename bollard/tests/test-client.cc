// The client engine against the simulators: originator-address acceptance,
// send pacing when the 104 window or the balanced queue is full, the
// deadline and the dead-link report of deferred sends, periodic cycles, and
// the pace of an unbalanced IEC 101 interrogation.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "channel.h"
#include "client.h"
#include "config.h"
#include "logger.h"
#include "syslog_capture.h"
#include "test-channel-env.h"
#include "test-config-support.h"

using namespace bollard_test;

namespace {

// Answers per command, recorded on the library thread.
struct Tracker {
	std::mutex mu;
	std::set<int> answered_cas;     // ACT_TERM or a negative confirmation
	std::atomic<int> objects{ 0 };
	std::atomic<int> started{ 0 };  // STARTDT con or link available
	std::atomic<int> send_errors{ 0 };
};

std::mutex registry_mu;
std::map<const iec_client *, Tracker *> registry;

Tracker *tracker_of(const iec_client *c)
{
	std::lock_guard<std::mutex> g(registry_mu);
	return registry.at(c);
}

bool track_asdu(iec_client *c, int, CS101_ASDU asdu)
{
	Tracker *t = tracker_of(c);
	if (!cl_oa_accepted(c, CS101_ASDU_getOA(asdu)))
		return true;
	int type = CS101_ASDU_getTypeID(asdu);
	int cot = CS101_ASDU_getCOT(asdu);
	if (type == C_IC_NA_1) {
		if (cot == CS101_COT_ACTIVATION_TERMINATION || CS101_ASDU_isNegative(asdu)) {
			std::lock_guard<std::mutex> g(t->mu);
			t->answered_cas.insert(CS101_ASDU_getCA(asdu));
		}
		return true;
	}
	t->objects += CS101_ASDU_getNumberOfElements(asdu);
	return true;
}

void track_event(iec_client *c, CS104_Connection, CS104_ConnectionEvent ev)
{
	if (ev == CS104_CONNECTION_STARTDT_CON_RECEIVED)
		tracker_of(c)->started++;
}

void track_link(iec_client *c, int, LinkLayerState state, CS101_Master)
{
	if (state == LL_STATE_AVAILABLE)
		tracker_of(c)->started++;
}

void track_send_error(iec_client *c, iec_tms *)
{
	tracker_of(c)->send_errors++;
}

struct Tracked {
	Client cl;
	Tracker t;

	explicit Tracked(const std::string &json)
	{
		{
			std::lock_guard<std::mutex> g(registry_mu);
			registry[&cl.c] = &t;
		}
		EXPECT_EQ(cl.parse(json), 0) << json;
		cl_init_instance(&cl.c, track_event, track_asdu, track_link);
		cl.c.send_error_handler = track_send_error;
	}
	~Tracked()
	{
		client_free(&cl.c);
		std::lock_guard<std::mutex> g(registry_mu);
		registry.erase(&cl.c);
	}
	size_t answered()
	{
		std::lock_guard<std::mutex> g(t.mu);
		return t.answered_cas.size();
	}
	void send_all()
	{
		void *handle = cl.c.channel->protocol == 104 ? static_cast<void *>(cl.c.channel->connection)
							     : static_cast<void *>(cl.c.channel->master);
		for (uint32_t i = 0; i < cl.c.tms_count; i++)
			ASSERT_EQ(cl_send_tms(handle, &cl.c.tms[i]), 0) << i;
	}
};

std::string cas(int n)
{
	std::string s = R"(,"ca":[)";
	for (int i = 1; i <= n; i++)
		s += (i > 1 ? "," : "") + std::to_string(i);
	return s + "]";
}

std::string client104(int port, const std::string &extra = "")
{
	return R"({"proto":104,"ip":"127.0.0.1","oa":3,"port":)" + std::to_string(port) + extra + "}";
}

class ClientTest : public EngineTest {
protected:
	static void SetUpTestSuite() { logger_init(0, LOGGER_FLAG_SYSLOG, "iec60870_client"); }
};

TEST(ClientOa, OwnAddressZeroOrNoneAccepted)
{
	iec_client c{};
	c.oa = 7;
	EXPECT_TRUE(cl_oa_accepted(&c, 7));
	EXPECT_TRUE(cl_oa_accepted(&c, 0)) << "interrogated data carries OA 0";
	EXPECT_TRUE(cl_oa_accepted(&c, -1)) << "no OA field";
	EXPECT_FALSE(cl_oa_accepted(&c, 8));
	EXPECT_FALSE(cl_oa_accepted(nullptr, 0));
}

TEST(ClientEvents, Texts)
{
	EXPECT_STREQ(CS104_ConnectionEvent_toString(CS104_CONNECTION_OPENED), "Connection opened");
	EXPECT_STREQ(CS104_ConnectionEvent_toString(CS104_CONNECTION_CLOSED), "Connection closed");
	EXPECT_STREQ(CS104_ConnectionEvent_toString(CS104_CONNECTION_STARTDT_CON_RECEIVED),
		     "STARTDT CON received");
	EXPECT_STREQ(CS104_ConnectionEvent_toString(CS104_CONNECTION_STOPDT_CON_RECEIVED),
		     "STOPDT CON received");
	EXPECT_STREQ(CS104_ConnectionEvent_toString(CS104_CONNECTION_FAILED), "Unknown connection event");
}

// The engine's own ASDU handler on ASDUs written byte by byte (104 sizes:
// COT 2 with the originator address, CA 2, IOA 3).
TEST_F(ClientTest, EngineAcceptsOwnAndUnsetOriginatorAddress)
{
	syslog_capture cap{};
	ASSERT_EQ(syslog_capture_begin(&cap, nullptr), 0);
	Client cl;
	ASSERT_EQ(cl.parse(R"({"proto":104,"ip":"127.0.0.1","name":"eng","oa":3})"), 0);
	sCS101_AppLayerParameters alp{ 1, 1, 2, 0, 2, 3, 249 };
	struct Case {
		std::vector<uint8_t> bytes;
		const char *line;
	} cases[] = {
		// M_ME_NC_1, one object, COT 20, OA 0, CA 1, IOA 100, 1.5, QDS 0
		{ { 0x0D, 0x01, 0x14, 0x00, 0x01, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x3F, 0x00 },
		  "^Client eng: Formatted JSON data: .*\"value\":1\\.5" },
		// the same from OA 9: another master's answer
		{ { 0x0D, 0x01, 0x14, 0x09, 0x01, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x3F, 0x00 },
		  "^Client eng: Ignoring ASDU with OA 9 \\(expected OA 3\\)$" },
		// two objects announced, one present: the second cannot be read
		{ { 0x0D, 0x02, 0x14, 0x03, 0x01, 0x00, 0x65, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x3F, 0x00 },
		  "^\\(src/client:154\\) Assertion failed: io != NULL$" },
	};
	for (Case &c : cases) {
		CS101_ASDU asdu = CS101_ASDU_createFromBuffer(&alp, c.bytes.data(), static_cast<int>(c.bytes.size()));
		ASSERT_NE(asdu, nullptr) << c.line;
		EXPECT_TRUE(cl_asdu_handler(&cl.c, 0, asdu));
		CS101_ASDU_destroy(asdu);
		EXPECT_EQ(syslog_capture_wait(&cap, getpid(), c.line, fb_scaled(5000), nullptr), 0) << c.line;
	}
	EXPECT_EQ(syslog_capture_count(&cap, getpid(), "^Client eng: Formatted JSON data: .*\"value\":1\\.5"), 2)
		<< "the readable object of the short ASDU is still stored";
}

// A hundred interrogations go out through a window of twelve.
TEST_F(ClientTest, Iec104SendsBeyondTheWindowAreRetried)
{
	// Each frame handled 20 ms late: acknowledgements trail the sends.
	Server104 server({ "--type", "13", "--count", "2", "--ca", "1", "--ca", "2", "--fault", "delay=20" });
	Tracked tr(client104(server.port, cas(100)));
	ASSERT_EQ(tr.cl.c.tms_count, 100u);
	ASSERT_EQ(cl_connect(&tr.cl.c), 0);
	ASSERT_TRUE(loop_until([&] { return tr.t.started > 0; }, 5000));
	cl_set_send_deadline(&tr.cl.c, static_cast<uint32_t>(fb_scaled(20000)));
	tr.send_all();
	EXPECT_GT(tr.cl.c.tms_deferred, 0u) << "the window filled";
	ASSERT_TRUE(loop_until([&] { return tr.answered() == 100; }, 20000)) << tr.answered();
	EXPECT_EQ(tr.cl.c.tms_deferred, 0u);
	EXPECT_EQ(tr.t.objects.load(), 4) << "two objects from each served CA";
	EXPECT_EQ(tr.t.send_errors.load(), 0);
}

TEST_F(ClientTest, DeferredSendsStopAtTheDeadline)
{
	syslog_capture cap{};
	ASSERT_EQ(syslog_capture_begin(&cap, nullptr), 0);
	// Every frame is handled two seconds late, so no acknowledgement frees
	// the window before the deadline.
	Server104 server({ "--type", "13", "--count", "1", "--fault", "delay=2000" });
	Tracked tr(client104(server.port, cas(30)));
	ASSERT_EQ(cl_connect(&tr.cl.c), 0);
	ASSERT_TRUE(loop_until([&] { return tr.t.started > 0; }, 10000));
	cl_set_send_deadline(&tr.cl.c, 300);
	tr.send_all();
	ASSERT_GT(tr.cl.c.tms_deferred, 0u);
	EXPECT_TRUE(loop_until([&] { return tr.cl.c.tms_deferred == 0; }, 5000));
	EXPECT_EQ(syslog_capture_wait(&cap, getpid(), "no room to send TMS with CA .* before the deadline",
				      fb_scaled(5000), nullptr),
		  0);
	EXPECT_EQ(tr.t.send_errors.load(), 0) << "the link is up: running out of time is no send error";
}

TEST_F(ClientTest, DeferredSendOnADeadLinkIsReported)
{
	auto server = std::make_unique<Server104>(
		std::vector<std::string>{ "--type", "13", "--count", "1", "--fault", "delay=1000" });
	Tracked tr(client104(server->port, cas(30)));
	ASSERT_EQ(cl_connect(&tr.cl.c), 0);
	ASSERT_TRUE(loop_until([&] { return tr.t.started > 0; }, 10000));
	tr.send_all();
	ASSERT_GT(tr.cl.c.tms_deferred, 0u);
	server.reset();
	ASSERT_TRUE(loop_until([&] { return tr.t.send_errors > 0; }, 10000));
	// the library's CLOSED event reaches the loop through the channel's pipe,
	// possibly after the failed send was seen
	EXPECT_TRUE(loop_until(
		[&] { return tr.cl.c.channel->connection_state == CS104_CONNECTION_CLOSED; }, 10000));
}

// The engine's own path: STARTDT starts the cycle; period 0 sends once.
TEST_F(ClientTest, PeriodicCycleAndSingleShot)
{
	Server104 server({ "--type", "13", "--count", "1" });
	for (int period : { 1, 0 }) {
		SCOPED_TRACE(period);
		Client cl;
		ASSERT_EQ(cl.parse(client104(server.port, R"(,"period":)" + std::to_string(period))), 0);
		iec_config cfg{};
		cfg.clients = &cl.c;
		cfg.client_count = 1;
		ASSERT_EQ(cl_init(&cfg), 0);
		ASSERT_TRUE(loop_until([&] { return cl.c.iteration >= 1; }, 5000));
		if (period) {
			EXPECT_TRUE(loop_until([&] { return cl.c.iteration >= 2; }, 5000));
		} else {
			EXPECT_FALSE(cl.c.timer.pending) << "no re-arm at 0 ms";
			EXPECT_EQ(cl.c.iteration, 1u);
		}
		EXPECT_GT(cl.c.last_updated, 0);
		client_free(&cl.c);
	}
}

// Balanced IEC 101 marks what it sends like unbalanced: each cycle clears
// the marks, or every command after the first cycle would be skipped.
TEST_F(ClientTest, BalancedCycleSendsAgain)
{
	Client cl;
	ASSERT_EQ(cl.parse(R"({"proto":101,"device":"/dev/null","balanced":1,"period":0})"), 0);
	iec_channel *ch = cl.c.channel;
	cl_periodic_timer_cb(&cl.c.timer);
	EXPECT_EQ(cl.c.tms[0].sent, 1);
	cl_periodic_timer_cb(&cl.c.timer);
	EXPECT_EQ(ch->tx_window, 2) << "sent in both cycles";
	EXPECT_EQ(cl.c.iteration, 2u);
	EXPECT_FALSE(cl.c.timer.pending);
}

// Without pacing an unbalanced poll fetches one frame per 500 ms tick and a
// large interrogation overruns the default ten-second time-out.
TEST_F(ClientTest, UnbalancedInterrogationPacedByFrames)
{
	PtyPair pty;
	auto slave = start_slave(pty, { "--address", "1", "--link-address-size", "2",
				      "--baud", "115200", "--type", "13", "--count", "1000" });
	Tracked tr(R"({"proto":101,"device":")" + pty.master +
		   R"(","baudrate":115200,"parity":"even","sa":1,"oa":3})");
	ASSERT_GE(cl_connect(&tr.cl.c), 0);
	ASSERT_TRUE(loop_until([&] { return tr.t.started > 0; }, 10000));
	tr.send_all();
	EXPECT_TRUE(loop_until([&] { return tr.answered() == 1; }, tr.cl.c.timeout)) << tr.t.objects.load();
	EXPECT_EQ(tr.t.objects.load(), 1000);
}

TEST_F(ClientTest, BalancedQueueNeverOverflows)
{
	PtyPair pty;
	auto slave = start_slave(pty, { "--balanced", "--address", "1",
				      "--peer-address", "9999", "--link-address-size", "2", "--type",
				      "13", "--count", "1" });
	Tracked tr(R"({"proto":101,"device":")" + pty.master + R"(","parity":"even","balanced":1,"sa":1,"oa":3)" +
		   cas(150) + "}");
	ASSERT_EQ(tr.cl.c.tms_count, 150u);
	ASSERT_GE(cl_connect(&tr.cl.c), 0);
	ASSERT_TRUE(loop_until([&] { return tr.t.started > 0; }, 10000));
	cl_set_send_deadline(&tr.cl.c, static_cast<uint32_t>(fb_scaled(60000)));
	tr.send_all();
	EXPECT_LE(__atomic_load_n(&tr.cl.c.channel->tx_window, __ATOMIC_RELAXED), CH101_SEND_WINDOW);
	EXPECT_TRUE(loop_until([&] { return tr.answered() == 150; }, 60000)) << tr.answered();
}

} // namespace
