// What the DNP3 library's observers and the printing handler write, read
// back from the system-log collector.
#include <syslog.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>

#include <logger.h>

#include "log_adapters.h"
#include "points.h"
#include "soe_handlers.h"
#include "syslog_capture.h"
#include "time_scale.h"

using namespace opendnp3;

namespace {

// Each test sets up logging under its own identity and starts the system-log capture before
// anything is logged.
class AdapterTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_EQ(logger_init(0, 1, "halyard-adapter-test"), 0);
		ASSERT_EQ(syslog_capture_begin(&cap, nullptr), 0);
	}

	// The line matching pattern, once it has arrived.
	struct syslog_entry line(const std::string &pattern)
	{
		struct syslog_entry e = {};
		// Waits a scaled 5000 for a matching line from this process; on time-out the failure names
		// the pattern and an empty entry is returned.
		EXPECT_EQ(syslog_capture_wait(&cap, getpid(), pattern.c_str(), fb_scaled(5000), &e), 0) << pattern;
		return e;
	}

	struct syslog_capture cap;
};

std::string escaped(const std::string &text)
{
	// Backslash-escapes every regex metacharacter so that library text, such as a flag name,
	// matches literally.
	return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

TEST_F(AdapterTest, LibraryLogLineCarriesTimeLevelAndSource)
{
	logdLogger logger;
	// Taken before logging, in milliseconds since the epoch, so the ms(...) stamp in the line must
	// be at least this value.
	auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
			      std::chrono::system_clock::now().time_since_epoch()).count();
	logger.log(ModuleId(7), "tcpclient", flags::WARN, "src/file.cpp(10)", "connect failed");

	std::string pattern = "^ms\\(([0-9]+)\\) " + escaped(LogFlagToString(flags::WARN)) + " tcpclient - connect failed$";
	auto e = line(pattern);
	// A library line goes out at debug severity even though the library flag was WARN.
	EXPECT_EQ(e.priority & 7, LOG_DEBUG);
	std::cmatch m;
	ASSERT_TRUE(std::regex_search(e.message, m, std::regex(pattern)));
	EXPECT_GE(std::stoll(m[1]), before);
	EXPECT_EQ(std::string(e.message).find("file.cpp"), std::string::npos) << "no location";
}

TEST_F(AdapterTest, ChannelStateChangesAreLoggedAndObserved)
{
	std::atomic<int> seen{ -1 };
	auto listener = SyslogPrintingChannelListener::Create([&](ChannelState s) { seen = static_cast<int>(s); });
	listener->OnStateChange(ChannelState::OPENING);

	auto e = line("^channel state change: " + escaped(ChannelStateSpec::to_human_string(ChannelState::OPENING)) + "$");
	EXPECT_EQ(e.priority & 7, LOG_INFO);
	// The listener both logs at info and passes the state to the callback.
	EXPECT_EQ(seen, static_cast<int>(ChannelState::OPENING));
}

TEST_F(AdapterTest, PrintingHandlerLogsWhatItGets)
{
	rpcPrintingSOEHandler handler;
	const uint8_t five[] = { 1, 2, 3, 4, 5 };
	HeaderInfo info;

	handler.BeginFragment(ResponseInfo(true, true, true));
	handler.Process(info, Points<Indexed<Binary>>({ WithIndex(Binary(true, Flags(0x81)), 3) }));
	handler.Process(info, Points<Indexed<OctetString>>({ WithIndex(OctetString(Buffer(five, 5)), 2) }));
	handler.Process(info, Points<DNPTime>({ DNPTime(1700000000000) }));
	handler.EndFragment(ResponseInfo(true, true, true));

	// Two of each are expected, since BeginFragment and EndFragment were both given the same
	// ResponseInfo.
	EXPECT_EQ(syslog_capture_wait_count(&cap, getpid(), "^begin response: unsolicited$", 2, fb_scaled(5000)), 0);
	EXPECT_EQ(syslog_capture_wait_count(&cap, getpid(), "^fir: true, fin: true$", 2, fb_scaled(5000)), 0);
	// Index 3, value 1 for true, and flags 0x81 shown in decimal as 129.
	line("^\\[ 3 \\] : 1 : 129 : 0$");
	line("^OctetString: \\[2\\] : Size : 5$");
	line("^DNPTime: 1700000000000$");
}

} // namespace
