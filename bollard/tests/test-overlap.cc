// Calls served side by side: `ubus call` callers at once into the plug-in in a
// real host, against IEC 104 servers on loopback and an IEC 101 slave on a pty
// pair. Overlap is shown by what is under way when an answer arrives, never by
// timing.
#include <gtest/gtest.h>

#include <dirent.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test-e2e-env.h"
#include "test-tags-env.h"

namespace {

using e2e::Server104;
using tags_env::count;

const std::string GLOBAL = "config global 'global'\n\toption debug_level '4'\n\n";

std::string ip104(int port, const std::string &more = "")
{
	return "{\"proto\":104,\"ip\":\"127.0.0.1\",\"port\":" + std::to_string(port) + more + "}";
}

// How many of these loopback ports the host holds an established connection to.
size_t established(const std::set<int> &ports)
{
	std::ifstream in("/proc/net/tcp");
	std::string line;
	std::set<int> seen;
	std::getline(in, line);
	while (std::getline(in, line)) {
		std::istringstream f(line);
		std::string sl, local, remote, state;
		f >> sl >> local >> remote >> state;
		if (state != "01" || remote.size() < 5)
			continue;
		int port = std::stoi(remote.substr(remote.size() - 4), nullptr, 16);
		if (ports.count(port))
			seen.insert(port);
	}
	return seen.size();
}

// How many descriptors of the process are open on the file behind path.
size_t opened(pid_t pid, const std::string &path)
{
	char target[PATH_MAX];
	if (!realpath(path.c_str(), target))
		return 0;
	std::string dir = "/proc/" + std::to_string(pid) + "/fd";
	size_t n = 0;
	if (DIR *d = opendir(dir.c_str())) {
		while (struct dirent *e = readdir(d)) {
			char link[PATH_MAX];
			ssize_t len = readlink((dir + "/" + e->d_name).c_str(), link, sizeof(link) - 1);
			if (len > 0) {
				link[len] = '\0';
				n += target == std::string(link);
			}
		}
		closedir(d);
	}
	return n;
}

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

class Overlap : public ::testing::Test {
protected:
	void SetUp() override { ASSERT_TRUE(dev.published) << dev.host->log(); }
	void TearDown() override
	{
		EXPECT_EQ(dev.stop_host(), 0) << testkit::read_file(dev.bus.dir().file("host.log"));
	}

	// A `ubus call` in the background; its output is its log.
	std::unique_ptr<testkit::Process> caller(const std::string &name, const std::string &method,
						 const std::string &json, int timeout_s = 60)
	{
		return std::make_unique<testkit::Process>(
			std::vector<std::string>{ testkit::bin_dir() + "/ubus", "-s", dev.bus.socket(), "-S", "-t",
						  std::to_string(timeout_s), "call", "iec60870_client.rpc", method, json },
			dev.bus.dir().file(name + ".log"));
	}

	// n servers of these arguments, all listening.
	std::vector<std::unique_ptr<Server104>> servers(size_t n, const std::vector<std::string> &args)
	{
		std::vector<std::unique_ptr<Server104>> out;
		for (size_t i = 0; i < n; i++) {
			out.push_back(std::make_unique<Server104>(dev.bus.dir(), args));
			EXPECT_TRUE(out.back()->ready);
		}
		return out;
	}

	static std::set<int> ports(const std::vector<std::unique_ptr<Server104>> &s)
	{
		std::set<int> p;
		for (auto &x : s)
			p.insert(x->port);
		return p;
	}

	e2e::Device dev;
};

TEST_F(Overlap, SlowRunsDoNotHoldOtherCalls)
{
	auto silent = servers(4, { "--fault", "silence" });
	Server104 live(dev.bus.dir(), { "--type", "1", "--count", "2" });
	ASSERT_TRUE(live.ready);
	dev.write_uci(GLOBAL + tags_env::client104(3, live.port));

	std::vector<std::unique_ptr<testkit::Process>> slow;
	for (size_t i = 0; i < silent.size(); i++)
		slow.push_back(caller("slow-" + std::to_string(i), "test", ip104(silent[i]->port, ",\"timeout\":15")));
	ASSERT_TRUE(testkit::wait_until([&] { return established(ports(silent)) == silent.size(); }, fb_scaled(10000)));

	auto tags = dev.call("get_tags", "{}");
	EXPECT_EQ(tags.status, 0) << tags.err;
	EXPECT_NE(tags.out.find("\"id\":\"3.1301.1\""), std::string::npos) << tags.out;
	auto test = dev.call("test", ip104(live.port));
	EXPECT_EQ(test.status, 0) << test.err;
	EXPECT_EQ(count(test.out, "\"ioa\":"), 2u) << test.out;
	// both answers came while every slow run was still waiting on its peer
	for (auto &c : slow)
		EXPECT_TRUE(c->running()) << c->log();

	for (auto &c : slow) {
		EXPECT_EQ(c->wait(), 0) << c->log();
		EXPECT_EQ(c->log(), "{\"error\":\"Timeout\"}\n");
	}
}

TEST_F(Overlap, TwentyInterrogationsRunSideBySide)
{
	// each frame is answered after 2 s: a run lasts several seconds, longer
	// than starting all the callers takes even on a loaded machine
	auto s = servers(20, { "--type", "1", "--count", "2", "--fault", "delay=2000" });
	std::vector<std::unique_ptr<testkit::Process>> callers;
	for (size_t i = 0; i < s.size(); i++)
		callers.push_back(caller("gi-" + std::to_string(i), "test", ip104(s[i]->port, ",\"timeout\":50")));

	// as many runs as the plug-in starts at once hold their links together,
	// and never more
	size_t most = 0;
	testkit::wait_until([&] {
		most = std::max(most, established(ports(s)));
		for (auto &c : callers)
			if (c->running())
				return false;
		return true;
	}, fb_scaled(60000));
	EXPECT_EQ(most, 16u) << "links held at once";
	for (size_t i = 0; i < callers.size(); i++) {
		EXPECT_EQ(callers[i]->wait(), 0) << i << " " << callers[i]->log();
		EXPECT_EQ(count(callers[i]->log(), "\"type\":\"M_SP_NA_1\""), 2u) << i << " " << callers[i]->log();
	}
}

TEST_F(Overlap, OneSerialDeviceCarriesOneRunAtATime)
{
	e2e::PtyPair line(dev.bus.dir());
	ASSERT_TRUE(line.ready);
	// a slow slave: the second call arrives while the first run is on the line
	auto sim = e2e::slave101(dev.bus.dir(), line, false,
				 { "--type", "1", "--count", "3", "--parity", "N", "--fault", "delay=200" });
	std::string args = "{\"proto\":101,\"device\":\"" + line.master + "\",\"sa\":1,\"timeout\":30}";
	auto first = caller("serial-1", "test", args);
	auto second = caller("serial-2", "test", args);

	// while both calls wait for their answers, the host never holds the
	// device open twice
	size_t most = 0, both_waiting = 0;
	testkit::wait_until([&] {
		bool waiting = first->running() && second->running();
		size_t open = opened(dev.host->pid(), line.master);
		most = std::max(most, open);
		both_waiting += waiting && open == 1;
		return !first->running() && !second->running();
	}, fb_scaled(60000));
	EXPECT_GT(both_waiting, 0u) << "the calls overlapped";
	EXPECT_EQ(most, 1u);
	for (auto *c : { first.get(), second.get() }) {
		EXPECT_EQ(c->wait(), 0) << c->log() << sim->log();
		EXPECT_EQ(count(c->log(), "\"type\":\"M_SP_NA_1\""), 3u) << c->log();
	}
}

TEST_F(Overlap, ReloadWhileALocalReadRuns)
{
	Server104 slow(dev.bus.dir(), { "--type", "13", "--count", "2", "--fault", "delay=1500" });
	ASSERT_TRUE(slow.ready);
	dev.write_uci(GLOBAL + tags_env::client104(3, slow.port));
	auto reader = caller("read", "get_tag_value", "{\"id\":\"3.1301.1\"}");
	ASSERT_TRUE(testkit::wait_until([&] { return established({ slow.port }) == 1; }, fb_scaled(10000)))
		<< reader->log();

	// each get_tags loads the package anew while the read uses the client it loaded
	dev.write_uci(GLOBAL + tags_env::client104(3, slow.port, "\tlist io 'more:1300:1:13'\n"));
	for (int i = 0; i < 3; i++) {
		auto tags = dev.call("get_tags", "{}");
		EXPECT_EQ(tags.status, 0) << tags.err;
		EXPECT_NE(tags.out.find("\"id\":\"3.1300.1\""), std::string::npos) << tags.out;
	}
	EXPECT_TRUE(reader->running()) << "the reloads were answered while the read went on";
	EXPECT_EQ(reader->wait(), 0) << reader->log();
	EXPECT_EQ(reader->log(), "{\"id\":\"3.1301.1\",\"type\":10,\"index\":0,\"values\":[1.500000]}\n");
}

TEST_F(Overlap, StopWithRunsInFlightEndsTheHostAtOnce)
{
	auto silent = servers(10, { "--fault", "silence" });
	std::vector<std::unique_ptr<testkit::Process>> callers;
	for (size_t i = 0; i < silent.size(); i++)
		callers.push_back(caller("stop-" + std::to_string(i), "test", ip104(silent[i]->port, ",\"timeout\":20"), 40));
	ASSERT_TRUE(testkit::wait_until([&] { return established(ports(silent)) == silent.size(); }, fb_scaled(10000)));

	// the runs are dropped, not waited for (each would answer "Timeout"); the
	// exit status holds any sanitizer report of what they left behind
	EXPECT_EQ(dev.host->stop(SIGTERM), 0) << dev.host->log();
	for (auto &c : callers) {
		EXPECT_NE(c->wait(), 0) << c->log();
		EXPECT_EQ(c->log().find("{"), std::string::npos) << "no answer in a dropped run's name: " << c->log();
	}
	EXPECT_EQ(established(ports(silent)), 0u);
}

TEST_F(Overlap, CallersThatGaveUpAndBurstsCostNothingAfterwards)
{
	Server104 silent(dev.bus.dir(), { "--fault", "silence" });
	ASSERT_TRUE(silent.ready);
	auto peers = servers(8, { "--type", "1", "--count", "2" });
	pid_t pid = dev.host->pid();
	std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
	std::string task_dir = "/proc/" + std::to_string(pid) + "/task";
	// a run's link closes in the loop callback that answered it: the answer
	// of a later call on the single loop thread marks that done
	auto settled = [&] { ASSERT_EQ(dev.call("get_tags", "{}").status, 0); };

	// a caller that gives up after 1 s while its run goes on to its own 3 s
	// time-out, then a burst of callers at once
	int round_no = 0;
	auto round = [&] {
		std::string n = std::to_string(round_no++);
		auto quitter = caller("quitter-" + n, "test", ip104(silent.port, ",\"timeout\":3"), 1);
		EXPECT_NE(quitter->wait(), 0);
		EXPECT_EQ(established({ silent.port }), 1u) << "the run outlives its caller";
		ASSERT_TRUE(testkit::wait_until([&] { return established({ silent.port }) == 0; }, fb_scaled(10000)));

		std::vector<std::unique_ptr<testkit::Process>> burst;
		for (size_t i = 0; i < peers.size(); i++)
			burst.push_back(caller("burst-" + n + "-" + std::to_string(i), "test",
					       ip104(peers[i]->port, ",\"timeout\":30")));
		for (auto &c : burst) {
			EXPECT_EQ(c->wait(), 0) << c->log();
			EXPECT_EQ(count(c->log(), "\"ioa\":"), 2u) << c->log();
		}
		settled();
	};
	round(); // first use: what the process keeps open for good (log socket, ...)
	size_t fds = entries(fd_dir), threads = entries(task_dir);
	round();
	EXPECT_EQ(entries(fd_dir), fds);
	EXPECT_EQ(entries(task_dir), threads);
	EXPECT_TRUE(dev.host->running());
}

} // namespace
