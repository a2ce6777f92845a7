// Many calls leave the host as they found it: no descriptor or thread is
// left behind. Memory and call times are printed, not judged.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "package_text.h"
#include "plugin_env.h"

namespace {

// Timed calls per method, made after kWarmUp untimed calls each.
constexpr int kCalls = 200;
constexpr int kWarmUp = 5;

using clock_type = std::chrono::steady_clock;

double median_ms(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	// For an even count this takes the upper middle: of 200 sorted times, index 100. An empty list
	// gives 0.
	return v.empty() ? 0 : v[v.size() / 2];
}

TEST(Resources, ManyCallsLeaveNoDescriptorsOrThreads)
{
	Outstation os({ "--address", "10", "--master", "1" });
	const std::string p = std::to_string(os.port());
	// Both calls read the one outstation: tcp.test directly by its port, get_tag_value through
	// instance r1 of client 1.
	PluginHost host("config global 'global'\n\toption rpc_debug_level '0'\n\n" +
			section("tcp_client", "1", with(kTcp, { { "port", p } })) +
			section("instance", "r1", with(instance("1"), { { "count", "9" } })));
	const std::string test_args = "{\"local_addr\":1,\"remote_addr\":10,\"timeout\":5,\"data_type\":30,"
				      "\"index\":0,\"count\":9,\"ip\":\"127.0.0.1\",\"port\":" + p + "}";
	const struct {
		const char *method;
		std::string args;
	} calls[] = {
		{ "tcp.test", test_args },
		{ "get_tag_value", "{\"id\":\"1.r1\"}" },
	};

	// first calls open what a process keeps for good (the system-log socket, for one)
	for (const auto &c : calls)
		for (int i = 0; i < kWarmUp; i++)
			ASSERT_EQ(host.call(c.method, c.args).status, 0) << c.method;
	// Usage is taken only after warm-up, so anything opened once for the life of the process is in
	// both readings.
	ProcessUsage before = process_usage(host.pid());

	for (const auto &c : calls) {
		std::vector<double> times;
		for (int i = 0; i < kCalls; i++) {
			auto start = clock_type::now();
			auto r = host.call(c.method, c.args);
			times.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
			// The time is recorded before the status check, and any failing call stops the test.
			ASSERT_EQ(r.status, 0) << c.method << " call " << i << ": " << r.out;
		}
		printf("%s: %d calls through `ubus call`, median %.1f ms\n", c.method, kCalls, median_ms(times));
	}

	ProcessUsage after = process_usage(host.pid());
	printf("host before: %d fds, %d threads, %ld kB resident\n", before.fds, before.threads, before.rss_kb);
	printf("host after:  %d fds, %d threads, %ld kB resident (%+ld kB)\n", after.fds, after.threads, after.rss_kb,
	       after.rss_kb - before.rss_kb);
	// Equal counts after 400 calls mean each call released every descriptor and thread it took.
	EXPECT_EQ(after.fds, before.fds);
	EXPECT_EQ(after.threads, before.threads);
}

} // namespace
