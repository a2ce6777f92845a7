// "get_tags" and "get_tag_value" of the plug-in in a real host on a private
// bus, read locally from the IEC 104 server and an IEC 101 slave on a pty.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <string>

#include "test-e2e-env.h"
#include "test-tags-env.h"

using tags_env::count;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

const std::string GLOBAL = "config global 'global'\n\toption debug_level '4'\n\n";

size_t entries(const std::string &dir)
{
	size_t n = 0;
	if (DIR *d = opendir(dir.c_str())) {
		while (readdir(d))
			n++;
		closedir(d);
	}
	return n;
}

long rss_kb(pid_t pid)
{
	std::ifstream f("/proc/" + std::to_string(pid) + "/status");
	std::string line;
	while (std::getline(f, line))
		if (line.rfind("VmRSS:", 0) == 0)
			return std::stol(line.substr(6));
	return -1;
}

class Tags : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(dev.published) << dev.host->log();
		ASSERT_TRUE(sim.ready);
	}

	testkit::Run read(const std::string &id, const std::string &more = "")
	{
		return dev.call("get_tag_value", "{\"id\":\"" + id + "\"" + more + "}");
	}

	e2e::Device dev;
	e2e::Server104 sim{ dev.bus.dir() };
};

TEST_F(Tags, ListHasOneTagPerTypedObject)
{
	dev.write_uci(GLOBAL + tags_env::client104(3, sim.port,
						 "\tlist io 'untyped:102:1'\n\tlist io 'odd:2201:1:22'\n") +
		      tags_env::client101(4, "/dev/null"));
	auto r = dev.call("get_tags", "{}");
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_NE(r.out.find("{\"id\":\"3.1301.1\",\"name\":\"float\",\"description\":\"Client: sub3 | IO 1301.1\","
			     "\"source\":\"iec60870_client\",\"type\":10,\"count\":1,\"flags\":1}"),
		  std::string::npos) << r.out;
	EXPECT_NE(r.out.find("\"id\":\"3.1101.1\",\"name\":\"scaled\""), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("\"id\":\"3.101.1\",\"name\":\"single\""), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("\"id\":\"3.2201.1\",\"name\":\"odd\",\"description\":\"Client: sub3 | IO 2201.1\","
			     "\"source\":\"iec60870_client\",\"type\":0"), std::string::npos)
		<< "a type outside the table has value type 0: " << r.out;
	EXPECT_EQ(r.out.find("untyped"), std::string::npos) << "no tag without a type: " << r.out;
	EXPECT_NE(r.out.find("\"id\":\"4.501.1\",\"name\":\"step\""), std::string::npos) << r.out;
	EXPECT_EQ(count(r.out, "\"id\":"), 6u) << r.out;
}

TEST_F(Tags, ReadsOverIec104)
{
	dev.write_uci(GLOBAL + tags_env::client104(3, sim.port, "\tlist io 'odd:2201:1:22'\n"));
	struct Case {
		const char *id;
		std::string out;
	} cases[] = {
		{ "3.1301.1", "{\"id\":\"3.1301.1\",\"type\":10,\"index\":0,\"values\":[1.500000]}\n" },
		{ "3.1101.1", "{\"id\":\"3.1101.1\",\"type\":6,\"index\":0,\"values\":[-400]}\n" },
		{ "3.101.1", "{\"id\":\"3.101.1\",\"type\":1,\"index\":0,\"values\":[true]}\n" },
	};
	for (const auto &c : cases) {
		auto r = read(c.id);
		EXPECT_EQ(r.status, 0) << c.id << " " << r.err;
		EXPECT_EQ(r.out, c.out) << c.id;
	}
	auto r = read("3.1301.1", ",\"index\":0,\"count\":1");
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out, cases[0].out);
	EXPECT_TRUE(dev.host->running());
}

TEST_F(Tags, FailedReadsKeepTheirStatuses)
{
	// the client waits 20 s for an answer: an unknown IOA must be answered
	// by the server's negative confirmation, well inside the call's 10 s
	dev.write_uci(GLOBAL + tags_env::client104(3, sim.port, "\tlist io 'missing:1399:1:13'\n"
							      "\tlist io 'odd:2201:1:22'\n"));
	struct Case {
		const char *args;
		int status;
	} cases[] = {
		{ "{\"id\":\"3.1399.1\"}", 255 },                       // -1: the read set no value
		{ "{\"id\":\"3.2201.1\"}", 255 },                       // -1: type 0 converts nothing
		{ "{\"id\":\"9.1.1\"}", 253 },                          // -3: no such tag
		{ "{\"id\":\"3.1301.1\",\"index\":0}", 255 },           // -1: index without count
		{ "{\"index\":0,\"count\":1}", 255 },                   // -1: no id
	};
	for (const auto &c : cases) {
		auto r = dev.call("get_tag_value", c.args, 10);
		EXPECT_EQ(r.status, c.status) << c.args << " " << r.out << r.err;
		EXPECT_EQ(r.out.find("values"), std::string::npos) << c.args << " " << r.out;
	}
	EXPECT_EQ(read("3.1301.1").status, 0) << "the server still takes the next read";
}

TEST_F(Tags, ReadBesideAConfiguredReaderTakesAFreeOriginatorAddress)
{
	// the configured client owns (oa 1, read) on the channel the read joins
	dev.write_uci(GLOBAL + tags_env::client104(3, sim.port, "\toption oa '1'\n\toption cmd '102'\n") +
		      tags_env::client104(5, sim.port, "\toption oa '100'\n\toption cmd '102'\n"));
	auto r = read("3.1301.1");
	EXPECT_EQ(r.status, 0) << r.err << dev.host->log();
	EXPECT_EQ(r.out, "{\"id\":\"3.1301.1\",\"type\":10,\"index\":0,\"values\":[1.500000]}\n");
	r = read("5.1101.1");
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out, "{\"id\":\"5.1101.1\",\"type\":6,\"index\":0,\"values\":[-400]}\n");
}

TEST_F(Tags, ReadsOverAnUnbalancedIec101Line)
{
	e2e::PtyPair line(dev.bus.dir());
	ASSERT_TRUE(line.ready);
	auto slave = e2e::slave101(dev.bus.dir(), line, false, { "--type", "5", "--type", "13", "--count", "3" });
	dev.write_uci(GLOBAL + tags_env::client101(4, line.master, "\toption llp_timeout_for_ack '300'\n"));

	auto r = read("4.501.1");
	EXPECT_EQ(r.status, 0) << r.err << slave->log();
	EXPECT_EQ(r.out, "{\"id\":\"4.501.1\",\"type\":4,\"index\":0,\"values\":[-4]}\n");
	r = read("4.1301.1");
	EXPECT_EQ(r.status, 0) << r.err << slave->log();
	EXPECT_EQ(r.out, "{\"id\":\"4.1301.1\",\"type\":10,\"index\":0,\"values\":[1.500000]}\n");
}

TEST_F(Tags, RepeatedReadsLeaveFdsThreadsAndMemoryFlat)
{
	dev.write_uci(GLOBAL + tags_env::client104(3, sim.port));
	pid_t pid = dev.host->pid();
	std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
	std::string task_dir = "/proc/" + std::to_string(pid) + "/task";
	// A read's link closes in the same loop callback that answered it, so the
	// answer of a later call on the single-threaded host marks the close done.
	auto settled = [&] { ASSERT_EQ(dev.call("get_tags", "{}").status, 0); };
	for (int i = 0; i < 20; i++)
		ASSERT_EQ(read("3.1301.1").status, 0) << i;
	settled();
	size_t fds = entries(fd_dir), threads = entries(task_dir);
	long rss = rss_kb(pid);
	int failed = 0;
	for (int i = 0; i < 200; i++)
		failed += read(i % 2 ? "3.1301.1" : "3.101.1").status != 0;
	EXPECT_EQ(failed, 0);
	settled();
	EXPECT_EQ(entries(fd_dir), fds);
	EXPECT_EQ(entries(task_dir), threads);
	// a sanitizer's quarantine holds freed memory: there, the host's exit
	// status (leak report) stands for the RSS figure
	if (!kSanitized) {
		EXPECT_LT(rss_kb(pid) - rss, 2048) << "RSS grew from " << rss << " kB";
	}
	EXPECT_EQ(dev.stop_host(), 0) << dev.host->log();
}

} // namespace
