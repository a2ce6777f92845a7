// Channels against the real simulators: one connection shared by its
// clients, events relayed into the loop, ASDUs dispatched on the library
// thread while the loop changes the client table, the hex dump, and the
// poll role of unbalanced IEC 101 clients.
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

// What the handlers of one client saw; the ASDU count is written on the
// library thread.
struct Seen {
	// mu guards the events and states vectors, which on_event and on_link append to from the
	// library side; asdus and terminations are atomics, so on_asdu counts without the lock while
	// the test thread polls them.
	std::mutex mu;
	std::vector<int> events;
	std::vector<int> states;
	std::atomic<int> asdus{ 0 };
	std::atomic<int> terminations{ 0 };
};

// Lets the free-function handlers, which receive only the iec_client pointer, find the Seen of
// that client; registry_mu is needed because lookups run on the library thread while Watched adds
// and erases entries on the test thread.
std::mutex registry_mu;
std::map<const iec_client *, Seen *> registry;

// Returns nullptr for an unregistered client; the handlers use the result directly, so a client
// must be in the map before any of its handlers can run.
Seen *seen_of(const iec_client *c)
{
	std::lock_guard<std::mutex> g(registry_mu);
	auto it = registry.find(c);
	return it == registry.end() ? nullptr : it->second;
}

// Stores the raw event number; tests look for 2, which the STARTDT checks below pair with
// "Connected, STARTDT CON received".
void on_event(iec_client *c, CS104_Connection, CS104_ConnectionEvent ev)
{
	Seen *s = seen_of(c);
	std::lock_guard<std::mutex> g(s->mu);
	s->events.push_back(ev);
}

void on_link(iec_client *c, int, LinkLayerState state, CS101_Master)
{
	Seen *s = seen_of(c);
	std::lock_guard<std::mutex> g(s->mu);
	s->states.push_back(state);
}

// A C_IC_NA_1 with COT activation termination closes one general interrogation, so the
// terminations count tells how many interrogations were fully answered.
bool on_asdu(iec_client *c, int, CS101_ASDU asdu)
{
	Seen *s = seen_of(c);
	s->asdus++;
	if (CS101_ASDU_getTypeID(asdu) == C_IC_NA_1 && CS101_ASDU_getCOT(asdu) == CS101_COT_ACTIVATION_TERMINATION)
		s->terminations++;
	return true;
}

// A parsed client with recording handlers.
struct Watched {
	Client cl;
	Seen seen;

	// The registry entry is made before parse and cl_init_instance, so a handler armed by either
	// already finds this Seen.
	explicit Watched(const std::string &json, const char *id = "1")
	{
		{
			std::lock_guard<std::mutex> g(registry_mu);
			registry[&cl.c] = &seen;
		}
		EXPECT_EQ(cl.parse(json, id), 0) << json;
		cl_init_instance(&cl.c, on_event, on_asdu, on_link);
	}
	~Watched()
	{
		// client_free runs before the entry is erased, so a handler that runs while the client is
		// still attached finds its Seen instead of nullptr.
		client_free(&cl.c);
		std::lock_guard<std::mutex> g(registry_mu);
		registry.erase(&cl.c);
	}
	// Scans under seen.mu because on_event may be appending on the library thread at the same
	// time.
	bool saw_event(int ev)
	{
		std::lock_guard<std::mutex> g(seen.mu);
		for (int e : seen.events)
			if (e == ev)
				return true;
		return false;
	}
};

std::string client104(int port, int oa, const std::string &extra = "")
{
	return R"({"proto":104,"ip":"127.0.0.1","port":)" + std::to_string(port) + R"(,"oa":)" +
	       std::to_string(oa) + extra + "}";
}

class ChannelTest : public EngineTest {
protected:
	// Engine logging goes to syslog under the service name, which is where syslog_capture looks
	// for the hex dump lines.
	static void SetUpTestSuite() { logger_init(0, LOGGER_FLAG_SYSLOG, "iec60870_client"); }
};

TEST(ChannelKeys, HostPortAndDevice)
{
	// The port sits in the top 16 bits above the host hash: 2404 is 0x0964, shifted by 48 and OR'd
	// with 177670, which is 5381 × 33 + 97, the djb2 step for the single byte 'a'.
	EXPECT_EQ(ch104_new_key("a", 2404), 177670ull | 0x0964ull << 48);
	EXPECT_EQ(ch101_new_key("/dev/ttyS0"), hash_djb2("/dev/ttyS0"));
	EXPECT_EQ(ch101_new_key("/dev/ttyS0") >> 32, 0u);
}

TEST(ChannelStateName, TextsByProtocol)
{
	iec_channel ch{};
	ch.protocol = 101;
	// For 101 the name comes from link_layer_state and for 104 from connection_state; the index
	// just past the known states, any other protocol and a null channel all give "Unknown".
	const char *ll[] = { "Idle", "Error", "Busy", "Available", "Unknown" };
	for (int s = 0; s < 5; s++) {
		ch.link_layer_state = s;
		EXPECT_STREQ(channel_state_name(&ch), ll[s]);
	}
	ch.protocol = 104;
	const char *cs[] = { "Connected", "Disconnected", "Connected, STARTDT CON received",
			     "Connected, STOPDT CON received", "Failed", "Unknown" };
	for (int s = 0; s < 6; s++) {
		ch.connection_state = s;
		EXPECT_STREQ(channel_state_name(&ch), cs[s]);
	}
	ch.protocol = 7;
	EXPECT_STREQ(channel_state_name(&ch), "Unknown");
	EXPECT_STREQ(channel_state_name(nullptr), "Unknown");
}

TEST_F(ChannelTest, SharedConnectionReachesEveryClientAndStopsWithTheLast)
{
	Server104 server({ "--type", "13", "--count", "5" });
	// Both clients name the same host and port, so parsing hands them one pooled channel, which
	// the next assertion checks.
	auto a = std::make_unique<Watched>(client104(server.port, 1));
	auto b = std::make_unique<Watched>(client104(server.port, 2));
	iec_channel *ch = a->cl.c.channel;
	ASSERT_EQ(ch, b->cl.c.channel);

	ASSERT_EQ(cl_connect(&a->cl.c), 0);
	// cl_connect returns the channel's connection state: 0 while the connection b joins is still
	// being set up, 2 once STARTDT is confirmed.
	EXPECT_EQ(cl_connect(&b->cl.c), 0) << "already connected";
	ASSERT_TRUE(loop_until([&] { return a->saw_event(2) && b->saw_event(2); }, 5000));
	EXPECT_EQ(cl_connect(&b->cl.c), 2) << "STARTDT confirmed";
	EXPECT_STREQ(channel_state_name(ch), "Connected, STARTDT CON received");

	ASSERT_EQ(cl_send_tms(ch->connection, &a->cl.c.tms[0]), 0);
	// Waiting for both termination counts makes the ASDU counts below final before they are
	// compared.
	ASSERT_TRUE(loop_until([&] { return b->seen.terminations >= 1 && a->seen.terminations >= 1; }, 5000));
	EXPECT_EQ(a->seen.asdus.load(), b->seen.asdus.load()) << "every ASDU goes to every client";

	// A client that is not in the table: nothing to delete.
	iec_client stranger{};
	stranger.oa = 99;
	// Deleting a client that was never added is not an error.
	EXPECT_EQ(ch_del_client(ch, &stranger), 0);

	a.reset();
	EXPECT_EQ(ch->connection_state, CS104_CONNECTION_STARTDT_CON_RECEIVED) << "b still uses it";
	b.reset();
	EXPECT_EQ(ch->connection_state, CS104_CONNECTION_CLOSED);
	EXPECT_EQ(hash_table_size(ch->clients), 0u);
	// After the last client leaves, the connection is closed but the channel is still found by
	// host and port.
	EXPECT_EQ(config_find_iec104(&g_cfg, "127.0.0.1", static_cast<uint16_t>(server.port)), ch)
		<< "the channel stays pooled";
}

TEST_F(ChannelTest, RunsWithoutOaTakeOneNoOtherClientOfTheChannelUses)
{
	// The channel is made directly here and released by ch_free at the end, after every attached
	// client is deleted.
	iec_channel *ch = ch104_new("127.0.0.1", 1);
	ASSERT_NE(ch, nullptr);
	char name[] = "run";
	// a read on OA 150, then a run that drew 150 for an interrogation
	std::vector<iec_client> c(CH_RUN_OA_LAST - CH_RUN_OA_FIRST + 2);
	for (auto &x : c)
		x.name = name;
	c[0].oa = 150;
	c[0].cmd = C_RD_NA_1;
	ASSERT_EQ(ch_add_client(ch, &c[0]), 0);
	c[1].oa = 150;
	c[1].cmd = C_IC_NA_1;
	// With oa_any set, ch_add_client may move the client off its requested OA; 150 is held by c[0]
	// even though c[0] runs another command, so c[1] gets 151.
	c[1].oa_any = 1;
	ASSERT_EQ(ch_add_client(ch, &c[1]), 0);
	EXPECT_EQ(c[1].oa, 151u) << "the next free one";

	// the range wraps; once every OA of it is used the run is refused
	for (size_t i = 2; i < c.size(); i++) {
		// Each run asks for CH_RUN_OA_LAST: c[2] gets it, c[3] wraps to CH_RUN_OA_FIRST, and later
		// ones step past taken OAs until only the last client finds none and gets -1.
		c[i].oa = CH_RUN_OA_LAST;
		c[i].cmd = C_IC_NA_1;
		c[i].oa_any = 1;
		EXPECT_EQ(ch_add_client(ch, &c[i]), i + 1 < c.size() ? 0 : -1) << i;
	}
	EXPECT_EQ(c[2].oa, CH_RUN_OA_LAST);
	EXPECT_EQ(c[3].oa, CH_RUN_OA_FIRST);
	std::set<uint32_t> used;
	for (size_t i = 0; i + 1 < c.size(); i++) {
		EXPECT_GE(c[i].oa, CH_RUN_OA_FIRST);
		EXPECT_LE(c[i].oa, CH_RUN_OA_LAST);
		used.insert(c[i].oa);
	}
	EXPECT_EQ(used.size(), c.size() - 1) << "no OA twice";
	// A refused client is not attached, so its channel pointer is never set.
	EXPECT_EQ(c.back().channel, nullptr);
	for (size_t i = 0; i + 1 < c.size(); i++)
		EXPECT_EQ(ch_del_client(ch, &c[i]), 0);
	ch_free(ch);
}

TEST_F(ChannelTest, HexDumpOfReceivedFrames)
{
	// Capture starts before the simulator and the client exist, so no dump line can be missed.
	syslog_capture cap{};
	ASSERT_EQ(syslog_capture_begin(&cap, nullptr), 0);
	Server104 server({ "--type", "13", "--count", "1" });
	// The flag is on only while the client is parsed, yet frames received after it is cleared are
	// dumped, so the channel keeps the setting it was created with.
	g_hex_dump = 1;
	Watched w(client104(server.port, 1));
	g_hex_dump = 0;
	ASSERT_EQ(cl_connect(&w.cl.c), 0);
	ASSERT_TRUE(loop_until([&] { return w.saw_event(2); }, 5000));
	// The pattern is a regular expression, so the dots of the address are escaped and both ends
	// are anchored.
	std::string label = "^Channel 127\\.0\\.0\\.1:" + std::to_string(server.port) + " RCVD:$";
	EXPECT_EQ(syslog_capture_wait(&cap, getpid(), label.c_str(), fb_scaled(5000), nullptr), 0);
	// 68 starts an IEC 104 frame, 04 is the length of the control field, and 0B is STARTDT con,
	// here printed as received.
	EXPECT_EQ(syslog_capture_wait(&cap, getpid(), "^68 04 0B 00 00 00 $", fb_scaled(5000), nullptr), 0)
		<< "STARTDT con, every byte followed by a blank";
	EXPECT_EQ(syslog_capture_wait(&cap, getpid(), "^68 04 07 00 00 00 $", fb_scaled(5000), nullptr), 0)
		<< "STARTDT act as sent";
}

// Clients join and leave on the loop while the receive thread dispatches a
// stream of ASDUs: a departed client is never called (the sanitizers see a
// call on its freed record).
TEST_F(ChannelTest, ClientTableChangesDuringDispatch)
{
	Server104 server({ "--type", "13", "--count", "40" });
	Watched steady(client104(server.port, 1));
	iec_channel *ch = steady.cl.c.channel;
	ASSERT_EQ(cl_connect(&steady.cl.c), 0);
	ASSERT_TRUE(loop_until([&] { return steady.saw_event(2); }, 5000));

	int sent = 0;
	// A new interrogation goes out only once every earlier one has terminated, so at most one is
	// outstanding while guests come and go.
	for (int round = 0; round < 40; round++) {
		if (steady.seen.terminations >= sent) {
			ASSERT_EQ(cl_send_tms(ch->connection, &steady.cl.c.tms[0]), 0);
			sent++;
		}
		// Each guest takes an OA from 2 to 6 on the same channel, gets one 1 ms loop turn while
		// ASDUs are being dispatched, and is then freed.
		auto *guest = new Watched(client104(server.port, 2 + round % 5), "2");
		uloop_run_timeout(1);
		delete guest;
	}
	// Every interrogation sent must still complete, so the steady client keeps receiving through
	// all the table changes.
	EXPECT_TRUE(loop_until([&] { return steady.seen.terminations >= sent; }, 10000));
}

TEST_F(ChannelTest, UnbalancedPollRolePerSlaveArmedAtConnect)
{
	PtyPair pty;
	// Shared line fields; a and b poll slave address 1 and c polls 2.
	const std::string line = R"("proto":101,"device":")" + pty.master + R"(","parity":"even","balanced":0)";
	Watched a("{" + line + R"(,"sa":1,"oa":1})", "1");
	Watched b("{" + line + R"(,"sa":1,"oa":2})", "2");
	Watched c("{" + line + R"(,"sa":2,"oa":3})", "3");
	ASSERT_EQ(a.cl.c.channel, c.cl.c.channel);
	EXPECT_EQ(a.cl.c.poll_timer.cb, ch101_poll_timer_cb);
	EXPECT_EQ(b.cl.c.poll_timer.cb, nullptr) << "one poller per slave address";
	EXPECT_EQ(c.cl.c.poll_timer.cb, ch101_poll_timer_cb);
	EXPECT_FALSE(a.cl.c.poll_timer.pending) << "attaching does not start polling";

	// Connecting through a arms a's poll timer but not c's, though c is a poller on the same
	// channel.
	EXPECT_GE(cl_connect(&a.cl.c), 0);
	EXPECT_TRUE(a.cl.c.poll_timer.pending);
	EXPECT_FALSE(c.cl.c.poll_timer.pending);

	// The poller leaves: the other client of its slave takes over.
	client_free(&a.cl.c);
	EXPECT_EQ(b.cl.c.poll_timer.cb, ch101_poll_timer_cb);
	EXPECT_TRUE(b.cl.c.poll_timer.pending);
}

TEST_F(ChannelTest, UnbalancedLinkComesUpThroughThePipe)
{
	PtyPair pty;
	auto slave = start_slave(pty, { "--address", "1", "--link-address-size", "2",
				      "--type", "13", "--count", "3" });
	Watched w(R"({"proto":101,"device":")" + pty.master + R"(","parity":"even","sa":1})");
	iec_channel *ch = w.cl.c.channel;
	// cl_connect returns the link state, which is still idle here; it becomes available only as
	// the loop processes the relayed link events.
	ASSERT_EQ(cl_connect(&w.cl.c), LL_STATE_IDLE);
	ASSERT_TRUE(loop_until([&] { return ch->link_layer_state == LL_STATE_AVAILABLE; }, 10000));
	// The lock is held to the end of the test because states is written on the library thread.
	std::lock_guard<std::mutex> g(w.seen.mu);
	ASSERT_FALSE(w.seen.states.empty());
	EXPECT_EQ(w.seen.states.back(), LL_STATE_AVAILABLE) << "handlers ran before the state was stored";
	EXPECT_STREQ(channel_state_name(ch), "Available");
}

} // namespace
