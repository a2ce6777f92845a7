// Notifications "data" of iec60870_client.app in this process on a private
// bus, seen by `ubus subscribe`: one per stored bulk with its rows (a large
// one in parts), none when a flush found nothing to store, none for a bulk
// that could not be stored.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

extern "C" {
#include <libubox/uloop.h>
}

#include "config.h"
#include "db.h"
#include "testkit.h"
#include "time_scale.h"
#include "ubus_data_notify.h"
#include "ubus_status.h"

namespace {

std::atomic<int64_t> g_now{ 1700000000 };

int64_t test_clock()
{
	return g_now.load();
}

size_t lines(const std::string &s)
{
	size_t n = 0;
	for (char c : s)
		n += c == '\n';
	return n;
}

class DataNotify : public ::testing::Test {
protected:
	void SetUp() override
	{
		path = bus.dir().file("store.db");
		g_now = 1700000000;
		g_cfg = iec_config{};
		g_cfg.db_path = strdup(path.c_str());
		g_cfg.db_timeout = 1000;
		g_cfg.db_delete_percent = 0.1f;
		g_cfg.db_bulk_max_size = 3;
		g_cfg.db_bulk_max_age = 0;      // every tick flushes what waits
		g_cfg.db_bulk_watch_period = 1;
		db_set_clock(test_clock);
		uloop_handle_sigchld = false;
		ASSERT_EQ(uloop_init(), 0);
		ASSERT_EQ(ubus_init(), 0);
	}

	void TearDown() override
	{
		sub.reset();
		ubus_cleanup();
		config_free(&g_cfg);
		db_set_clock(nullptr);
		uloop_done();
		uloop_handle_sigchld = true;
	}

	void subscribe()
	{
		sub = std::make_unique<testkit::Process>(
			std::vector<std::string>{ testkit::bin_dir() + "/ubus", "-s", bus.socket(), "subscribe",
						  "iec60870_client.app" },
			bus.dir().file("subscriber.log"));
		ASSERT_TRUE(loop_until([] { return bollard::data_notify_has_subscribers(); }));
	}

	// Serves the loop until cond holds or the deadline passes.
	static bool loop_until(const std::function<bool()> &cond, int timeout_ms = fb_scaled(10000))
	{
		auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
		while (!cond()) {
			if (std::chrono::steady_clock::now() >= end)
				return false;
			uloop_run_timeout(20);
		}
		return true;
	}

	static db_record record(int ioa, const char *data)
	{
		db_record r{};
		snprintf(r.data, sizeof(r.data), "%s", data);
		r.client_id = 3;
		r.type = 13;
		r.ca = 1;
		r.ioa = ioa;
		r.cot = 3;
		return r;
	}

	static std::string row(int ioa, int64_t t, const char *data)
	{
		return "{\"client_id\":3,\"ca\":1,\"ioa\":" + std::to_string(ioa) +
		       ",\"type\":13,\"cot\":3,\"timestamp\":" + std::to_string(t) + ",\"data\":" + data + "}";
	}

	testkit::Bus bus;
	std::string path;
	std::unique_ptr<testkit::Process> sub;
};

TEST_F(DataNotify, EachStoredBulkReachesTheSubscriberWithItsRows)
{
	ASSERT_EQ(db_init(path.c_str()), 0);
	subscribe();
	const char *v1 = "{\"quality\":\"GOOD\",\"value\":1.500000}";
	const char *v2 = "{\"quality\":\"INVALID\",\"value\":-2.000000}";
	const char *v3 = "{\"value\":7}";

	// a full bulk is written at once
	g_now = 1700000010;
	for (auto r : { record(1301, v1), record(1302, v2), record(1303, v3) })
		ASSERT_EQ(db_push(&r), 0);
	// a tick with nothing waiting moves the bulk's age on and stores nothing
	g_now = 1700000020;
	ASSERT_TRUE(loop_until([] { return g_cfg.bulk_time == 1700000020; }));
	// the next tick writes what one push left
	g_now = 1700000030;
	auto r = record(1304, v1);
	ASSERT_EQ(db_push(&r), 0);
	g_now = 1700000031;
	std::string log;
	ASSERT_TRUE(loop_until([&] {
		log = sub->log();
		return lines(log) >= 2;
	})) << log;

	EXPECT_EQ(log, "{ \"data\": {\"rows\":[" + row(1301, 1700000010, v1) + "," + row(1302, 1700000010, v2) + "," +
			       row(1303, 1700000010, v3) + "]} }\n"
		       "{ \"data\": {\"rows\":[" + row(1304, 1700000031, v1) + "]} }\n");
}

TEST_F(DataNotify, BulkThatCouldNotBeStoredIsNotNotified)
{
	g_cfg.db_max_page_count = 3; // room for the table, none for a bulk of these
	g_cfg.db_bulk_max_age = 3600;
	g_cfg.db_bulk_max_size = 20;
	ASSERT_EQ(db_init(path.c_str()), 0);
	subscribe();
	std::string big = "{\"s\":\"" + std::string(450, 'x') + "\",\"value\":1}";
	for (int i = 0; i < 20; i++) {
		auto r = record(100 + i, big.c_str());
		EXPECT_EQ(db_push(&r), i < 19 ? 0 : 1);
	}
	// then one that fits, in a store that now has room
	ASSERT_EQ(db_close(), 0);
	free(g_cfg.db_path);
	g_cfg = iec_config{};
	g_cfg.db_path = strdup(path.c_str());
	g_cfg.db_timeout = 1000;
	g_cfg.db_bulk_max_size = 1;
	g_cfg.db_bulk_watch_period = 1;
	ASSERT_EQ(db_init(path.c_str()), 0);
	g_now = 1700000040;
	auto r = record(200, "{\"value\":2}");
	ASSERT_EQ(db_push(&r), 0);
	std::string log;
	ASSERT_TRUE(loop_until([&] {
		log = sub->log();
		return lines(log) >= 1;
	})) << log;
	EXPECT_EQ(log, "{ \"data\": {\"rows\":[" + row(200, 1700000040, "{\"value\":2}") + "]} }\n");
}

TEST_F(DataNotify, LargeBulkComesInPartsInOrder)
{
	const size_t n = bollard::DATA_NOTIFY_MAX_ROWS + 7;
	g_cfg.db_bulk_max_size = n;
	ASSERT_EQ(db_init(path.c_str()), 0);
	subscribe();
	g_now = 1700000050;
	for (size_t i = 0; i < n; i++) {
		auto r = record(static_cast<int>(i), "{\"value\":1}");
		ASSERT_EQ(db_push(&r), 0);
	}
	std::string log;
	ASSERT_TRUE(loop_until([&] {
		log = sub->log();
		return lines(log) >= 2;
	})) << log.substr(0, 300);
	ASSERT_EQ(lines(log), 2u);
	size_t second = log.find('\n') + 1;
	std::string one = log.substr(0, second), two = log.substr(second);
	EXPECT_EQ(one.find("{ \"data\": {\"rows\":[" + row(0, 1700000050, "{\"value\":1}") + ","), 0u);
	EXPECT_NE(one.find(row(static_cast<int>(bollard::DATA_NOTIFY_MAX_ROWS) - 1, 1700000050, "{\"value\":1}") + "]} }"),
		  std::string::npos);
	EXPECT_EQ(two.find("{ \"data\": {\"rows\":[" + row(static_cast<int>(bollard::DATA_NOTIFY_MAX_ROWS), 1700000050,
							  "{\"value\":1}") + ","), 0u) << two.substr(0, 200);
	size_t rows = 0;
	for (size_t p = log.find("\"client_id\""); p != std::string::npos; p = log.find("\"client_id\"", p + 1))
		rows++;
	EXPECT_EQ(rows, n);
}

} // namespace
