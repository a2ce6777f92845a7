// The application's bus object in this process on a private bus: "status"
// with clients in every state, a clock that cannot be read, and ubus_init
// run twice.
#include <gtest/gtest.h>

#include <errno.h>
#include <time.h>

#include <atomic>
#include <string>
#include <thread>

#include "ubox.h"

#include "channel.h"
#include "config.h"
#include "testkit.h"
#include "ubus_status.h"

using bollard::ubus_status_set_clock;

namespace {

// Tests the application's "status" bus object by running the `ubus` command line on a second
// thread while this thread serves the uloop that answers it. Each test starts from an empty
// `g_cfg` and a fresh loop, then calls `ubus_init()` itself, so registration and its failure stay
// under the test's control. The uptime clock can be swapped with `ubus_status_set_clock()`, and
// the swap persists until reset. `TearDown()` therefore unregisters, restores the default clock
// and drops the test's client array before closing the loop.
class Status : public ::testing::Test {
protected:
	void SetUp() override
	{
		// Reset the global configuration so that no client array or setting from an earlier test
		// is reported.
		g_cfg = iec_config{};
		// `ubus` runs as a child of another thread: its exit is that
		// thread's to reap, not the loop's
		uloop_handle_sigchld = false;
		ASSERT_EQ(uloop_init(), 0);
	}

	void TearDown() override
	{
		// Unregister while the loop still exists, before `uloop_done()` below.
		ubus_cleanup();
		ubus_status_set_clock(nullptr);
		// The client arrays live on a test's stack, so the pointer must not outlive the test.
		g_cfg.clients = nullptr;
		g_cfg.client_count = 0;
		uloop_done();
		uloop_handle_sigchld = true;
	}

	// `ubus call` from another thread while this one serves the loop.
	testkit::Run call(const std::string &path, const std::string &method)
	{
		std::atomic<bool> done{ false };
		testkit::Run r{};
		std::thread t([&] {
			// The timeout is given in whole seconds: a scaled value of 10000 ms becomes `-t 10`.
			r = bus.ubus({ "-S", "-t", std::to_string(fb_scaled(10000) / 1000), "call", path, method });
			done = true;
		});
		// This thread must keep serving the loop, or the call could never be answered; the 20 ms
		// slices let it notice `done`.
		while (!done)
			uloop_run_timeout(20);
		t.join();
		return r;
	}

	testkit::Run list()
	{
		return bus.ubus({ "list" });
	}

	testkit::Bus bus;
};

// Stands in for `clock_gettime`, failing with EINVAL so that the uptime cannot be read.
int failing_clock(struct timespec *)
{
	errno = EINVAL;
	return -1;
}

size_t occurrences(const std::string &s, const std::string &what)
{
	size_t n = 0;
	// The search restarts one past each match, so overlapping matches count: "aa" occurs twice in
	// "aaa".
	for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1))
		n++;
	return n;
}

TEST_F(Status, ReportsEveryClientAndItsLinkState)
{
	ASSERT_EQ(ubus_init(), 0);

	auto r = call("iec60870_client.app", "status");
	ASSERT_EQ(r.status, 0) << r.err;
	// With no clients configured, the reply still carries an empty list and an uptime.
	EXPECT_NE(r.out.find("\"clients\":[]"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("\"uptime\":"), std::string::npos) << r.out;

	iec_channel ch104{}, ch101{}, ch_odd{};
	ch104.protocol = 104;
	ch104.connection_state = CS104_CONNECTION_STARTDT_CON_RECEIVED;
	ch101.protocol = 101;
	ch101.link_layer_state = LL_STATE_IDLE;
	ch_odd.protocol = 103;
	iec_client clients[4] = {};
	clients[0].id = 11;
	clients[0].channel = &ch104;
	clients[0].last_updated = 1234;
	clients[1].id = 12;
	clients[1].channel = &ch101;
	clients[2].id = 13;
	clients[2].channel = &ch_odd;
	// Both this null channel and protocol 103 are reported as "Unknown".
	clients[3].id = 14;             // lost its channel: reported, not followed
	g_cfg.clients = clients;
	g_cfg.client_count = 4;

	r = call("iec60870_client.app", "status");
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_NE(r.out.find("{\"id\":11,\"proto\":\"IEC 60870-5-104\",\"state\":\"Connected, STARTDT CON "
			     "received\",\"last_updated\":1234}"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("{\"id\":12,\"proto\":\"IEC 60870-5-101\",\"state\":\"Idle\",\"last_updated\":0}"),
		  std::string::npos) << r.out;
	EXPECT_NE(r.out.find("{\"id\":13,\"proto\":\"Unknown\",\"state\":\"Unknown\""), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("{\"id\":14,\"proto\":\"Unknown\",\"state\":\"Unknown\""), std::string::npos) << r.out;
}

TEST_F(Status, ClockFailureAnswersWithTheError)
{
	ASSERT_EQ(ubus_init(), 0);
	ubus_status_set_clock(failing_clock);
	auto r = call("iec60870_client.app", "status");
	ASSERT_EQ(r.status, 0) << r.err;
	// On a clock failure the whole reply is the error object, with neither clients nor uptime.
	EXPECT_EQ(r.out, "{\"error\":\"Failed to get uptime\"}\n");
}

TEST_F(Status, StartFailsWithoutAClockAndLeavesNothingRegistered)
{
	ubus_status_set_clock(failing_clock);
	// With an unreadable clock, init fails without registering the object.
	EXPECT_EQ(ubus_init(), -1);
	EXPECT_EQ(occurrences(list().out, "iec60870_client.app"), 0u);
	ubus_status_set_clock(nullptr);
	EXPECT_EQ(ubus_init(), 0);
	EXPECT_EQ(occurrences(list().out, "iec60870_client.app"), 1u);
}

TEST_F(Status, SecondInitKeepsOneRegistrationAndCleanupRemovesIt)
{
	ASSERT_EQ(ubus_init(), 0);
	ASSERT_EQ(ubus_init(), 0);
	EXPECT_EQ(occurrences(list().out, "iec60870_client.app"), 1u);
	ubus_cleanup();
	// Removal reaches the bus daemon asynchronously, so the check polls until the listing no
	// longer shows it.
	EXPECT_TRUE(testkit::wait_until([&] { return occurrences(list().out, "iec60870_client.app") == 0; }));
	// A second cleanup after the first must not stop a later init from registering again.
	ubus_cleanup();
	ASSERT_EQ(ubus_init(), 0);
	EXPECT_EQ(occurrences(list().out, "iec60870_client.app"), 1u);
}

} // namespace
