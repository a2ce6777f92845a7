// Every program in build/bin meant for people answers --help with its usage
// on standard output, says nothing on standard error and exits 0, without
// starting any work (no bus, no collector and no peer are there to be used).
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "testkit.h"

namespace {

TEST(Programs, HelpShowsUsageAndExitsZero)
{
	static const char *const programs[] = {
		"ubusd", "ubus", "ubus-example-server", "ubus-example-client", "plugin-host", "logd", "logread",
		"uci-json", "dnp3-read", "iec104-interrogate", "iec101-interrogate", "dnp3-outstation",
		"iec104-server", "iec101-slave", "iec60870-client-app", "busweb", "busweb-passwd",
	};
	testkit::TempDir dir;
	const std::regex usage_line("(^|\n)[Uu]sage: ");
	for (const char *p : programs) {
		SCOPED_TRACE(p);
		auto r = testkit::run({ testkit::bin_dir() + "/" + p, "--help" },
				      { "UBUS_SOCKET=" + dir.file("no-bus.sock"), "UCI_CONFIG_DIR=" + dir.path() });
		EXPECT_EQ(r.status, 0) << r.out << r.err;
		EXPECT_TRUE(std::regex_search(r.out, usage_line)) << r.out;
		EXPECT_EQ(r.err, "");
	}
}

} // namespace
