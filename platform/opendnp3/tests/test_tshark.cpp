// Independent check of the wire format: a master-simulator exchange on loopback
// is captured and decoded by tshark's DNP3 dissector, which must find no
// malformed frames or checksum errors and must show the points the master got.
#include "opendnp3/DNP3Manager.h"
#include "opendnp3/master/DefaultMasterApplication.h"
#include "observers.h"
#include "recorder.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>

using namespace opendnp3;

#include "run_command.h"

namespace {

}

TEST(Tshark, DissectorAgreesWithTheMaster)
{
  // The shell prints yes only when both tools are on PATH; comparing find() with 0 also fails on
  // empty output.
  if (run_command("command -v dumpcap >/dev/null && command -v tshark >/dev/null && echo yes").find("yes") != 0)
    FAIL() << "dumpcap and tshark are required (scripts/setup installs them)";
  // mkdtemp replaces the XXXXXX in place, so the name must be a writable array, not a literal.
  char dir[] = "/tmp/dnp3-tshark-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  std::string pcap = std::string(dir) + "/exchange.pcap";
  uint16_t port = free_port();
  // dumpcap captures the loopback interface, filtered to this test's port, and writes pcap format
  // (-P) to the file.
  auto cap = std::make_unique<ChildProcess>(std::vector<std::string>{
      "dumpcap", "-q", "-i", "lo", "-f", "tcp port " + std::to_string(port), "-P", "-w", pcap});
  struct stat st;
  // A non-empty file is taken as the sign that capture has begun; without this wait, the first
  // exchange could happen before it.
  if (!eventually([&] { return stat(pcap.c_str(), &st) == 0 && st.st_size > 0; }))
    FAIL() << "cannot capture on the loopback interface (needs root)";

  // No g50v4 here: this tshark version does not know it.
  std::vector<std::string> master_points;
  {
    // The simulator, manager and master live in this block, so they are destroyed before the
    // capture is read.
    TcpSim sim(port, {"--variation", "30", "5"});
    ASSERT_TRUE(sim.ready);
    DNP3Manager manager(1);
    auto channel = manager.AddTCPClient("tcpclient", levels::NOTHING, ChannelRetry::Default(),
                                        {IPEndpoint("127.0.0.1", port)}, "0.0.0.0", nullptr);
    auto master = channel->AddMaster("master", std::make_shared<Recorder>(), DefaultMasterApplication::Create(),
                                     one_off_read_config());
    ASSERT_TRUE(master->Enable());
    // The five ranges cover 10, 10, 10, 4 and 5 indexes, which is where the 39 checked points
    // below come from.
    for (const Header& h : {Header::Range8(20, 0, 0, 9), Header::Range8(30, 0, 0, 9), Header::Range16(1, 0, 0, 9),
                            Header::Range8(21, 2, 3, 6), Header::Range8(32, 1, 0, 4)})
    {
      auto rec = std::make_shared<Recorder>();
      auto done = std::make_shared<TaskLog>();
      // Scan is retried until a completion is logged and points arrived, so a scan issued before
      // the link is up does not leave this header without data.
      ASSERT_TRUE(eventually([&] {
        size_t before = done->get().size();
        master->Scan({h}, rec, TaskConfig::With(done));
        return eventually([&] { return done->get().size() > before; }) && !rec->points().empty();
      }));
      auto p = rec->points();
      master_points.insert(master_points.end(), p.begin(), p.end());
    }
  }
  // Wait until the capture holds every response before stopping it.
  auto count_responses = [&] {
    // -d makes tshark decode the non-standard port as DNP3. Function code 129 is a DNP3 response,
    // so each output line is one response frame.
    return run_command("tshark -r " + pcap + " -d tcp.port==" + std::to_string(port) + ",dnp3 -Y 'dnp3.al.func == 129' 2>/dev/null | wc -l");
  };
  // Five responses, one per scanned header.
  EXPECT_TRUE(eventually([&] { return std::stoi(count_responses()) >= 5; }));
  cap.reset();
  // 2>&1 keeps tshark's warnings in the text being searched.
  std::string text = run_command("tshark -r " + pcap + " -d tcp.port==" + std::to_string(port) + ",dnp3 -V -Y dnp3 2>&1");
  EXPECT_EQ(std::string::npos, text.find("Malformed")) << text;
  EXPECT_EQ(std::string::npos, text.find("incorrect")) << text;
  EXPECT_EQ(std::string::npos, text.find("[Bad")) << text;

  // Every point the master reported, as (index, value), appears in the decode.
  std::multiset<std::pair<int, std::string>> shown;
  // Captures the index and the value or count from each dissector point line; an optional
  // parenthesised part after the number is skipped.
  std::regex line(R"(Point Number (\d+)(?: \(.*\))?, (?:Value|Count): (\S+))");
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
  {
    std::smatch m;
    if (std::regex_search(l, m, line))
      shown.insert({std::stoi(m[1]), m[2]});
  }
  ASSERT_FALSE(shown.empty()) << text.substr(0, 6000);
  std::regex point(R"(index=(\d+) value=(\S+))");
  size_t checked = 0;
  for (const auto& p : master_points)
  {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(p, m, point));
    // Matched entries are erased from the multiset, so a repeated (index, value) pair needs its
    // own decoded line each time.
    auto it = shown.find({std::stoi(m[1]), m[2]});
    EXPECT_NE(shown.end(), it) << p;
    if (it != shown.end())
      shown.erase(it);
    ++checked;
  }
  EXPECT_EQ(39u, checked);
  unlink(pcap.c_str());
  rmdir(dir);
}
