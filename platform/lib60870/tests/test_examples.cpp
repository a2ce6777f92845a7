// The example clients run against the simulators, as the demo uses them.
#include <gtest/gtest.h>

#include <string>

#include "pty_pair.hpp"
#include "run_command.h"
#include "sim_process.hpp"

using namespace testutil;

namespace {

// status is the exit code the shell reports, which is 124 when timeout ends the program after 30
// s.
struct Result {
    int status;
    std::string out;
};

// Runs an example program with a time limit; stdout and stderr together.
Result run(const std::string& program, const std::string& args)
{
    // The program path is single-quoted, but args goes unquoted, so the shell splits it into
    // words. The exit code is echoed after the output, and rfind takes the last "rc=" so program
    // output that contains "rc=" cannot be mistaken for it.
    std::string out = run_command("timeout 30 '" + bin_dir() + "/" + program + "' " + args + " 2>&1; echo \"rc=$?\"");
    auto at = out.rfind("rc=");
    return {std::stoi(out.substr(at + 3)), out.substr(0, at)};
}

size_t count(const std::string& s, const std::string& needle)
{
    // The search resumes one character after each hit, so overlapping hits count: "aa" occurs
    // twice in "aaa".
    size_t n = 0;
    for (auto at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1))
        n++;
    return n;
}

TEST(Examples, Iec101InterrogateTakesTheLineSettings)
{
    if (!have_socat())
        FAIL() << "socat is required (scripts/setup installs it)";
    struct Case {
        // slave holds the simulator's arguments; options holds what the example client is given
        // for the same line.
        std::vector<std::string> slave; // besides --serial
        std::string options;
    } cases[] = {
        {{"--address", "1"}, "--address 1"}, // 8E1 on both sides by default
        {{"--address", "300", "--link-address-size", "2", "--parity", "O"},
         "--address 300 --link-address-size 2 --parity o --data-bits 8 --stop-bits 1"},
        {{"--address", "7", "--balanced", "--peer-address", "1", "--parity", "N", "--baud", "19200"},
         "--balanced --address 7 --parity N --baud 19200"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.options);
        PtyPair line;
        // The simulator opens the pty's slave side, while the example client is given the master
        // side.
        std::vector<std::string> args{"--serial", line.slave, "--count", "1"};
        args.insert(args.end(), c.slave.begin(), c.slave.end());
        Process slave("iec101-slave", args);
        auto r = run("iec101-interrogate", line.master + " " + c.options);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("32 objects"), std::string::npos) << r.out; // types 1-21, 30-40
    }
}

TEST(Examples, Iec101InterrogateRefusesBadLineSettings)
{
    // Every option set is invalid, and each must end with exit code 2 and a usage message.
    for (const char* options : {"--parity X", "--parity EE", "--data-bits 9", "--stop-bits 3",
                                "--link-address-size 3", "--address 255", "--address 65535 --link-address-size 2"}) {
        auto r = run("iec101-interrogate", std::string("/dev/null ") + options);
        EXPECT_EQ(r.status, 2) << options;
        EXPECT_NE(r.out.find("usage:"), std::string::npos) << options << ": " << r.out;
    }
}

TEST(Examples, Iec104InterrogateSeesOnlyCp56TimeTags)
{
    int port = free_port();
    Process server("iec104-server", {"--listen", "127.0.0.1:" + std::to_string(port), "--count", "1"});
    ASSERT_TRUE(wait_listening(port));
    auto r = run("iec104-interrogate", "127.0.0.1:" + std::to_string(port) + " 1");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("21 objects"), std::string::npos) << r.out;
    // The CP24 time-tagged types (2-19).
    size_t cp24 = 0;
    // "_TA_1 " matches every type name ending in _TA_1; the trailing space keeps a name from
    // matching as a prefix of a longer one.
    for (const char* name : {"_TA_1 ", "M_ME_TB_1 ", "M_ME_TC_1 ", "M_EP_TB_1 ", "M_EP_TC_1 "})
        cp24 += count(r.out, name);
    EXPECT_EQ(cp24, 0u) << r.out;
    // The only time-tagged measured float the simulator sends in this exchange is the CP56 form.
    EXPECT_EQ(count(r.out, "M_ME_TF_1 "), 1u) << r.out;
}

// The server answers every CA it was given, however many.
TEST(Examples, Iec104ServerServesEveryCommonAddressGiven)
{
    int port = free_port();
    std::vector<std::string> args{"--listen", "127.0.0.1:" + std::to_string(port), "--count", "1"};
    // Gives the server the common addresses 1 through 12, each as its own --ca pair.
    for (int ca = 1; ca <= 12; ca++)
        args.insert(args.end(), {"--ca", std::to_string(ca)});
    Process server("iec104-server", args);
    ASSERT_TRUE(wait_listening(port));
    for (int ca : {1, 8, 9, 12, 13}) {
        SCOPED_TRACE("CA " + std::to_string(ca));
        auto r = run("iec104-interrogate", "127.0.0.1:" + std::to_string(port) + " " + std::to_string(ca));
        // CA 13 lies outside those given, so it must fail with exit code 1 and no objects.
        bool served = ca <= 12;
        EXPECT_EQ(r.status, served ? 0 : 1) << r.out;
        EXPECT_NE(r.out.find(served ? "21 objects" : "0 objects"), std::string::npos) << r.out;
    }
}

// More stations on one line than the slave keeps are refused at start.
TEST(Examples, Iec101SlaveRefusesMoreAddressesThanItServes)
{
    std::string args = "--serial /dev/null";
    // Nine addresses, one more than the limit of 8 in the expected message.
    for (int a = 1; a <= 9; a++)
        args += " --address " + std::to_string(a);
    auto r = run("iec101-slave", args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("too many link addresses (at most 8): 9"), std::string::npos) << r.out;
}

} // namespace
