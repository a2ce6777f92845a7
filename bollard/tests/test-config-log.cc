// The configuration dump as it reaches the system log.
#include <gtest/gtest.h>

#include <unistd.h>

#include "config.h"
#include "logger.h"
#include "syslog_capture.h"
#include "test-config-support.h"
#include "time_scale.h"

using bollard_test::Client;
using bollard_test::EngineTest;

namespace {

class ConfigLogTest : public EngineTest {
protected:
	syslog_capture capture{};

	// Engine log lines go to syslog under the service name, where the capture started in SetUp
	// finds them.
	static void SetUpTestSuite() { logger_init(0, LOGGER_FLAG_SYSLOG, "iec60870_client"); }
	void SetUp() override
	{
		EngineTest::SetUp();
		ASSERT_EQ(syslog_capture_begin(&capture, nullptr), 0);
	}
	void expect_line(const char *pattern)
	{
		// Waits up to five scaled seconds for a line from this process that matches the regular
		// expression.
		EXPECT_EQ(syslog_capture_wait(&capture, getpid(), pattern, fb_scaled(5000), nullptr), 0)
			<< pattern;
	}
};

TEST_F(ConfigLogTest, ClientAndChannelDump)
{
	Client cl;
	ASSERT_EQ(cl.parse(R"({"proto":104,"ip":"10.1.2.3","name":"dump","oa":77,"io":[":100:1"]})"), 0);
	// cl.parse put its channel into g_cfg's pool, so this dump shows exactly one channel and its
	// client.
	config_print(&g_cfg);
	expect_line("^Number of channels: 1$");
	expect_line("^\\| IEC 104 IP: 10\\.1\\.2\\.3$");
	expect_line("^\\| IEC 104 port: 2404$");
	expect_line("^\\| name: dump$");
	expect_line("^\\| oa: 77$");
	expect_line("^\\|-> iot: C_IC_NA_1$");
	expect_line("^\\|-> qoi: 20$");
	// The key is io_new_key(1, 100): IOA 100 (0x64) shifted above CA 1, printed in hex.
	expect_line("^\\|-> key: 0x6400000001$");
	expect_line("^\\|-> name: IO 1\\.100$");
}

TEST_F(ConfigLogTest, EmptyPoolPrintsNoClients)
{
	iec_config cfg{};
	// The client count is 3 with no client array and an empty pool: the dump prints the counts and
	// visits no client.
	cfg.client_count = 3;
	cfg.channel_pool = hash_table_init();
	config_print(&cfg);
	// A marker logged after the dump; once it is seen, all dump lines are in the capture, so the
	// count of name lines below is final.
	_log(0, "dump done\n");
	expect_line("^Number of channels: 0$");
	expect_line("^Number of clients: 3$");
	expect_line("^dump done$");
	EXPECT_EQ(syslog_capture_count(&capture, getpid(), "^\\| name:"), 0);
	hash_table_free(cfg.channel_pool);
}

} // namespace
