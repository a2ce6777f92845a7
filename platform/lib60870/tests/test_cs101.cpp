// CS101 master against the CS101 slave simulator over a pseudo-terminal pair
// (socat links two ptys), unbalanced with two stations and balanced.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "capture.hpp"
#include "hal_serial.h"
#include "serial_form.h"
#include "cs101_master.h"
#include "pty_pair.hpp"
#include "sim_process.hpp"
#include "time_scale.h"

using namespace testutil;
using namespace std::chrono_literals;

namespace {

// Collects what the master reports, keyed by link address, behind one mutex. The callbacks may run
// on the master's own thread (balanced mode after CS101_Master_start) while the test thread reads,
// so every reader below takes mu as well.
struct Recorder {
    std::mutex mu;
    // Only C_IC_NA_1 ASDUs add a cause here, so terminated() reflects interrogations alone; reads
    // and other types never end up in this list.
    std::map<int, std::vector<CS101_CauseOfTransmission>> causes; // per link address: IC causes seen
    // Formatted data points per link address, appended by on_asdu for every ASDU, negative ones
    // included; point_count() and the exact-string checks read this list.
    std::map<int, std::vector<std::string>> points;
    // Last reported state per address; an address with no report has no entry, so in_state() is
    // false for it rather than matching a default.
    std::map<int, LinkLayerState> state;
    std::map<int, std::vector<LinkLayerState>> history; // every reported state in order
    // Only frames the master sent, in order, each as its own byte vector so whole frames can be
    // compared with from_hex results.
    std::vector<std::vector<uint8_t>> sent;
    // Count of negative ASDUs per address; operator[] creates a zero entry, so readers can compare
    // with 1 before anything has arrived.
    std::map<int, int> negative;

    // Installed as the ASDU handler with this Recorder as the context pointer; returning true in
    // every case, the null case included, reports each ASDU as handled.
    static bool on_asdu(void* p, int address, CS101_ASDU asdu)
    {
        auto* r = static_cast<Recorder*>(p);
        if (!asdu)
            return true;
        std::lock_guard<std::mutex> l(r->mu);
        if (CS101_ASDU_isNegative(asdu))
            r->negative[address]++;
        if (CS101_ASDU_getTypeID(asdu) == C_IC_NA_1)
            r->causes[address].push_back(CS101_ASDU_getCOT(asdu));
        capture::format_asdu(asdu, r->points[address]);
        return true;
    }
    // Keeps both the latest state and the full ordered history, so tests can check the current
    // state and also the exact sequence of transitions.
    static void on_state(void* p, int address, LinkLayerState s)
    {
        auto* r = static_cast<Recorder*>(p);
        std::lock_guard<std::mutex> l(r->mu);
        r->state[address] = s;
        r->history[address].push_back(s);
    }
    // Returns a copy made under the lock, so the caller can compare it after releasing the mutex
    // while callbacks keep appending.
    std::vector<LinkLayerState> states(int address)
    {
        std::lock_guard<std::mutex> l(mu);
        return history[address];
    }
    // Counts identical whole frames; tests use it to see how often a fixed status request or poll
    // has gone out.
    int count_sent(const std::vector<uint8_t>& f)
    {
        std::lock_guard<std::mutex> l(mu);
        return (int)std::count(sent.begin(), sent.end(), f);
    }
    // Received frames are dropped; only sent ones are kept.
    static void on_raw(void* p, uint8_t* msg, int size, bool sent)
    {
        auto* r = static_cast<Recorder*>(p);
        std::lock_guard<std::mutex> l(r->mu);
        if (sent)
            r->sent.emplace_back(msg, msg + size);
    }
    bool in_state(int address, LinkLayerState s)
    {
        std::lock_guard<std::mutex> l(mu);
        // Checks count() first so that operator[] does not insert an entry for an address that has
        // never reported.
        return state.count(address) && state[address] == s;
    }
    bool terminated(int address)
    {
        std::lock_guard<std::mutex> l(mu);
        auto& c = causes[address];
        // True once any C_IC_NA_1 for this address came with ACTIVATION_TERMINATION, wherever it
        // sits in the list.
        return std::find(c.begin(), c.end(), CS101_COT_ACTIVATION_TERMINATION) != c.end();
    }
    size_t point_count(int address)
    {
        std::lock_guard<std::mutex> l(mu);
        return points[address].size();
    }
};

// Owns the serial port, the CS101 master and the Recorder wired to it; the port is opened before
// the master is created on it.
struct Master {
    SerialPort port;
    CS101_Master master;
    Recorder rec;
    Master(const std::string& device, IEC60870_LinkLayerMode mode)
    {
        port = TEST_SERIAL_PORT_8E1(device.c_str());
        EXPECT_TRUE(SerialPort_open(port));
        // The two null parameters are passed as the link-layer and application-layer parameters;
        // the code then edits the parameter sets the master hands back through its getters.
        master = CS101_Master_create(port, nullptr, nullptr, mode);
        CS101_Master_setASDUReceivedHandler(master, Recorder::on_asdu, &rec);
        CS101_Master_setLinkLayerStateChanged(master, Recorder::on_state, &rec);
        CS101_Master_setRawMessageHandler(master, Recorder::on_raw, &rec);
        // Originator address 3 is carried in the master's ASDUs, such as the interrogation frame
        // the first test looks for.
        CS101_Master_getAppLayerParameters(master)->originatorAddress = 3;
        // Under an emulator a station answers (and starts) slower: stretch the
        // ack and repeat times with every other time-out, or a slow first
        // answer shows up as an extra ERROR/BUSY round.
        LinkLayerParameters ll = CS101_Master_getLinkLayerParameters(master);
        ll->timeoutForAck = fb_scaled(ll->timeoutForAck);
        ll->timeoutRepeat = fb_scaled(ll->timeoutRepeat);
    }
    // Stops the master before destroying it, and destroys it before closing the port it uses; the
    // port is released last.
    ~Master()
    {
        CS101_Master_stop(master);
        CS101_Master_destroy(master);
        SerialPort_close(port);
        SerialPort_destroy(port);
    }
    // Drives an unbalanced master from this thread, polling class 2 every 50 ms.
    bool run_until(const std::vector<int>& slaves, const std::function<bool()>& cond,
                   std::chrono::milliseconds d = 10s)
    {
        // The time-out passes through fb_scaled like the link time-outs, so the 10 s default and
        // the 30 s interrogation waits stretch together with them.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(fb_scaled((int)d.count()));
        auto next_poll = std::chrono::steady_clock::now();
        // Each pass first checks the condition, then polls if a poll is due, then gives the master
        // one run step; an empty slave list means no class 2 polls at all, only run steps.
        while (std::chrono::steady_clock::now() < end) {
            if (cond())
                return true;
            if (std::chrono::steady_clock::now() >= next_poll) {
                for (int s : slaves)
                    CS101_Master_pollSingleSlave(master, s);
                // Advancing from the previous due time and not from now means a long run step
                // leaves next_poll behind, so polls go out on the following passes until next_poll
                // is past now again.
                next_poll += 50ms;
            }
            CS101_Master_run(master);
        }
        // One last check after the deadline, so a condition met during the final run step still
        // counts.
        return cond();
    }
};

// Lets a recorded variable-length frame match frames from any point in the exchange. Fixed-length
// frames and short vectors are returned unchanged.
std::vector<uint8_t> masked(std::vector<uint8_t> f)
{
    // FCB and checksum depend on the exchange so far.
    if (f.size() > 5 && f[0] == 0x68) {
        // Clears bit 0x20 of the control byte that follows the 0x68 L L 0x68 header: a control
        // byte of 0x73 and one of 0x53 both mask to 0x53.
        f[4] &= ~0x20;
        // Zeroes the checksum, which sits just before the final end byte; in the recorded
        // interrogation frame that is d9.
        f[f.size() - 2] = 0;
    }
    return f;
}

TEST(Cs101, UnbalancedTwoStationsOnOneLine)
{
    if (!have_socat())
        FAIL() << "socat is required (scripts/setup installs it)";
    PtyPair line;
    // One simulator process answers on two link addresses of the same line, so both stations share
    // the pty and the master must address each one.
    Process slave("iec101-slave", {"--serial", line.slave, "--address", "3", "--address", "4"});
    Master m(line.master, IEC60870_LINK_LAYER_UNBALANCED);
    CS101_Master_addSlave(m.master, 3);
    CS101_Master_addSlave(m.master, 4);

    ASSERT_TRUE(m.run_until({3, 4}, [&] {
        return m.rec.in_state(3, LL_STATE_AVAILABLE) && m.rec.in_state(4, LL_STATE_AVAILABLE);
    }));
    // Link start as recorded from the upstream master: status request, then reset.
    {
        std::lock_guard<std::mutex> l(m.rec.mu);
        // Requires at least two sent frames because link start takes two steps; only the first one
        // is compared byte for byte.
        ASSERT_GE(m.rec.sent.size(), 2u);
        EXPECT_EQ(m.rec.sent[0], capture::from_hex("10 49 03 4c 16"));
    }
    // Address 9 was never added with addSlave, so the channel is never ready for it.
    EXPECT_FALSE(CS101_Master_isChannelReady(m.master, 9));

    for (int addr : {3, 4}) {
        // Each command waits for a ready channel first; otherwise the user data for the station
        // would have to queue behind what is already waiting.
        ASSERT_TRUE(m.run_until({3, 4}, [&] { return CS101_Master_isChannelReady(m.master, addr); }));
        CS101_Master_useSlaveAddress(m.master, addr);
        CS101_Master_sendInterrogationCommand(m.master, CS101_COT_ACTIVATION, 1, IEC60870_QOI_STATION);
        ASSERT_TRUE(m.run_until({3, 4}, [&] { return m.rec.terminated(addr); }, 30s)) << addr;
        // The simulator serves 320 points per station. The check is exact, so both a missing point
        // and a repeated one fail the test.
        EXPECT_EQ(m.rec.point_count(addr), 320u);
    }
    // The interrogation request is the recorded one (address 3).
    bool found = false;
    // Scans every sent frame, because FCB and checksum depend on how many exchanges came before
    // the interrogation went out.
    for (auto& f : m.rec.sent)
        found |= masked(f) == masked(capture::from_hex("68 0c 0c 68 53 03 64 01 06 03 01 00 00 00 00 14 d9 16"));
    EXPECT_TRUE(found);

    // Read: a known object, then an unknown one refused with COT 47.
    ASSERT_TRUE(m.run_until({3, 4}, [&] { return CS101_Master_isChannelReady(m.master, 4); }));
    CS101_Master_useSlaveAddress(m.master, 4);
    CS101_Master_sendReadCommand(m.master, 1, 1305);
    // Index 320 holds the answer to the read. Exactly 321 means the read added one point and no
    // other ASDU added any.
    ASSERT_TRUE(m.run_until({3, 4}, [&] { return m.rec.point_count(4) == 321; }));
    EXPECT_EQ(m.rec.points[4].back(), "type=M_ME_NC_1(13) cot=REQUEST(5) ca=1 ioa=1305 value=7.5 q=0x00 time=-");
    ASSERT_TRUE(m.run_until({3, 4}, [&] { return CS101_Master_isChannelReady(m.master, 4); }));
    CS101_Master_sendReadCommand(m.master, 1, 4242);
    ASSERT_TRUE(m.run_until({3, 4}, [&] {
        std::lock_guard<std::mutex> l(m.rec.mu);
        // The unknown object produces a negative ASDU and no data point, so the negative counter
        // is what shows the answer arrived.
        return m.rec.negative[4] == 1;
    }));
}

using States = std::vector<LinkLayerState>;

TEST(Cs101, UnbalancedSilentStationReportsNothing)
{
    if (!have_socat())
        FAIL() << "socat is required (scripts/setup installs it)";
    PtyPair line;
    Process slave("iec101-slave", {"--serial", line.slave, "--address", "3", "--fault", "silence"});
    Master m(line.master, IEC60870_LINK_LAYER_UNBALANCED);
    // A 200 ms (scaled) link-state time-out keeps the pauses between repeated status requests
    // short, so three of them fit well inside run_until's window.
    CS101_Master_getLinkLayerParameters(m.master)->timeoutLinkState = fb_scaled(200);
    CS101_Master_addSlave(m.master, 3);
    // Ready before the link ever came up: nothing is queued for the station.
    EXPECT_TRUE(CS101_Master_isChannelReady(m.master, 3));
    // The status request goes out again after each pause; the link stays IDLE.
    const auto status_request = capture::from_hex("10 49 03 4c 16");
    ASSERT_TRUE(m.run_until({3}, [&] { return m.rec.count_sent(status_request) >= 3; }));
    // A station that never answers leaves the link IDLE, and no state-change callback is made, so
    // the history for address 3 stays empty.
    EXPECT_EQ(m.rec.states(3), States{});
    // The poll cannot go out while the link is down.
    EXPECT_FALSE(CS101_Master_isChannelReady(m.master, 3));
}

TEST(Cs101, UnbalancedLinkStatesAcrossALostStation)
{
    if (!have_socat())
        FAIL() << "socat is required (scripts/setup installs it)";
    PtyPair line;
    const std::vector<std::string> args{"--serial", line.slave, "--address", "3"};
    // Held by unique_ptr so the simulator can be stopped and later replaced by a new process on
    // the same pty.
    auto slave = std::make_unique<Process>("iec101-slave", args);
    Master m(line.master, IEC60870_LINK_LAYER_UNBALANCED);
    CS101_Master_getLinkLayerParameters(m.master)->timeoutLinkState = fb_scaled(200);
    CS101_Master_addSlave(m.master, 3);
    ASSERT_TRUE(m.run_until({3}, [&] { return m.rec.in_state(3, LL_STATE_AVAILABLE); }));
    EXPECT_EQ(m.rec.states(3), (States{LL_STATE_BUSY, LL_STATE_AVAILABLE}));

    slave->stop(); // polled station gone: the unanswered poll ends in ERROR
    ASSERT_TRUE(m.run_until({3}, [&] { return m.rec.in_state(3, LL_STATE_ERROR); }));
    EXPECT_EQ(m.rec.states(3), (States{LL_STATE_BUSY, LL_STATE_AVAILABLE, LL_STATE_ERROR}));

    slave = std::make_unique<Process>("iec101-slave", args);
    ASSERT_TRUE(m.run_until({3}, [&] { return m.rec.in_state(3, LL_STATE_AVAILABLE); }));
    auto st = m.rec.states(3);
    // At least five states: the first BUSY/AVAILABLE pair, ERROR, and then at least a new
    // BUSY/AVAILABLE pair. Only the last three are compared, so extra states after the first ERROR
    // are allowed.
    ASSERT_GE(st.size(), 5u);
    EXPECT_EQ(States(st.end() - 3, st.end()), (States{LL_STATE_ERROR, LL_STATE_BUSY, LL_STATE_AVAILABLE}));
}

TEST(Cs101, UnbalancedChannelReadyWhilePollAwaitsItsAnswer)
{
    if (!have_socat())
        FAIL() << "socat is required (scripts/setup installs it)";
    PtyPair line;
    // The station delays its answers by 100, so there is a window in which the poll is on the line
    // while its answer is still outstanding.
    Process slave("iec101-slave", {"--serial", line.slave, "--address", "3", "--fault", "delay=100"});
    Master m(line.master, IEC60870_LINK_LAYER_UNBALANCED);
    CS101_Master_addSlave(m.master, 3);
    // The empty slave list keeps run_until from polling, so the one poll below is the only FCV
    // request that goes out.
    ASSERT_TRUE(m.run_until({}, [&] { return m.rec.in_state(3, LL_STATE_AVAILABLE); }));

    const auto poll_fcb1 = capture::from_hex("10 7b 03 7e 16"); // first FCV request after the reset
    CS101_Master_pollSingleSlave(m.master, 3);
    EXPECT_FALSE(CS101_Master_isChannelReady(m.master, 3));
    // Counting exactly one copy also shows that the poll was not repeated before the station
    // answered.
    ASSERT_TRUE(m.run_until({}, [&] { return m.rec.count_sent(poll_fcb1) == 1; }));
    // On the line, answer still outstanding (delayed by the station): ready.
    EXPECT_TRUE(CS101_Master_isChannelReady(m.master, 3));
    CS101_Master_useSlaveAddress(m.master, 3);
    CS101_Master_sendReadCommand(m.master, 1, 1305);
    EXPECT_FALSE(CS101_Master_isChannelReady(m.master, 3)); // user data queued
    // Passes {3} again so that class 2 polls carry the read and its answer through.
    ASSERT_TRUE(m.run_until({3}, [&] { return m.rec.point_count(3) == 1; }));
}

TEST(Cs101, BalancedLinkStatesAndSilentPeer)
{
    if (!have_socat())
        FAIL() << "socat is required (scripts/setup installs it)";
    PtyPair line;
    {
        // Scoped so this simulator and this master are destroyed before the second phase opens a
        // new line.
        Process slave("iec101-slave",
                      {"--serial", line.slave, "--balanced", "--address", "3", "--peer-address", "1", "--fault",
                       "silence"});
        Master m(line.master, IEC60870_LINK_LAYER_BALANCED);
        CS101_Master_setOwnAddress(m.master, 1);
        CS101_Master_useSlaveAddress(m.master, 3);
        CS101_Master_start(m.master);
        const auto status_request = capture::from_hex("10 c9 03 cc 16");
        // wait_for here and not run_until: after CS101_Master_start the master runs its own
        // thread, so the test thread only waits.
        ASSERT_TRUE(wait_for([&] { return m.rec.count_sent(status_request) >= 3; }));
        CS101_Master_stop(m.master);
        // Balanced mode reports link state under address -1; with a silent peer nothing is
        // reported at all.
        EXPECT_EQ(m.rec.states(-1), States{});
    }
    PtyPair line2; // a fresh line: the pty keeps the first master's settings
    Process slave("iec101-slave", {"--serial", line2.slave, "--balanced", "--address", "3", "--peer-address", "1"});
    Master m(line2.master, IEC60870_LINK_LAYER_BALANCED);
    CS101_Master_setOwnAddress(m.master, 1);
    CS101_Master_useSlaveAddress(m.master, 3);
    CS101_Master_start(m.master);
    ASSERT_TRUE(wait_for([&] { return m.rec.in_state(-1, LL_STATE_AVAILABLE); }));
    CS101_Master_stop(m.master);
    EXPECT_EQ(m.rec.states(-1), (States{LL_STATE_BUSY, LL_STATE_AVAILABLE}));
}

TEST(Cs101, UnbalancedNegativeInterrogationWithSmallSizes)
{
    if (!have_socat())
        FAIL() << "socat is required (scripts/setup installs it)";
    PtyPair line;
    // Each size option given to the simulator must match the master settings below; otherwise the
    // frames the two sides exchange are parsed with different field widths.
    Process slave("iec101-slave", {"--serial", line.slave, "--address", "2", "--cot-size", "1", "--ca-size", "1",
                                   "--ioa-size", "2", "--link-address-size", "2", "--no-single-char-ack"});
    Master m(line.master, IEC60870_LINK_LAYER_UNBALANCED);
    CS101_AppLayerParameters al = CS101_Master_getAppLayerParameters(m.master);
    al->sizeOfCOT = 1;
    al->sizeOfCA = 1;
    al->sizeOfIOA = 2;
    CS101_Master_getLinkLayerParameters(m.master)->addressLength = 2;
    CS101_Master_addSlave(m.master, 2);
    ASSERT_TRUE(m.run_until({2}, [&] { return CS101_Master_isChannelReady(m.master, 2); }));
    CS101_Master_useSlaveAddress(m.master, 2);
    // Common address 7 is not served by the simulator, so this interrogation is confirmed
    // negatively and never terminated.
    CS101_Master_sendInterrogationCommand(m.master, CS101_COT_ACTIVATION, 7, IEC60870_QOI_STATION);
    ASSERT_TRUE(m.run_until({2}, [&] {
        std::lock_guard<std::mutex> l(m.rec.mu);
        return m.rec.negative[2] == 1;
    }));
    EXPECT_FALSE(m.rec.terminated(2));
    ASSERT_TRUE(m.run_until({2}, [&] { return CS101_Master_isChannelReady(m.master, 2); }));
    CS101_Master_sendInterrogationCommand(m.master, CS101_COT_ACTIVATION, 1, IEC60870_QOI_STATION);
    // After the refusal the same link still carries a full interrogation of CA 1 with all 320
    // points.
    ASSERT_TRUE(m.run_until({2}, [&] { return m.rec.terminated(2); }, 30s));
    EXPECT_EQ(m.rec.point_count(2), 320u);
}

TEST(Cs101, BalancedLinkOwnThread)
{
    if (!have_socat())
        FAIL() << "socat is required (scripts/setup installs it)";
    PtyPair line;
    Process slave("iec101-slave", {"--serial", line.slave, "--balanced", "--address", "3", "--peer-address", "1"});
    Master m(line.master, IEC60870_LINK_LAYER_BALANCED);
    CS101_Master_setOwnAddress(m.master, 1);
    CS101_Master_useSlaveAddress(m.master, 3);
    CS101_Master_start(m.master);
    ASSERT_TRUE(wait_for([&] { return m.rec.in_state(-1, LL_STATE_AVAILABLE); }));
    // Balanced mode keeps no per-station send state for isChannelReady, so it reports false even
    // with the link available.
    EXPECT_FALSE(CS101_Master_isChannelReady(m.master, 3)); // only meaningful unbalanced
    CS101_Master_sendInterrogationCommand(m.master, CS101_COT_ACTIVATION, 1, IEC60870_QOI_STATION);
    // In balanced mode the handler receives address 0 for ASDUs, while link states (above) come
    // under -1.
    ASSERT_TRUE(wait_for([&] { return m.rec.terminated(0); }, 30s));
    EXPECT_EQ(m.rec.point_count(0), 320u);
    CS101_Master_sendReadCommand(m.master, 1, 3601);
    ASSERT_TRUE(wait_for([&] { return m.rec.point_count(0) == 321; }));
    // Stopping the master's thread first means no callback runs while the recorded points and
    // frames are read below.
    CS101_Master_stop(m.master);
    std::lock_guard<std::mutex> l(m.rec.mu);
    EXPECT_EQ(m.rec.points[0].back(),
              "type=M_ME_TF_1(36) cot=REQUEST(5) ca=1 ioa=3601 value=1.5 q=0x00 time=2023-11-14T22:13:20.123");
    // Master frames carry DIR; primary frames the peer's address, the status answer our own.
    auto& sent = m.rec.sent;
    // The status request from the first phase; here it goes out again as part of link start.
    EXPECT_NE(std::find(sent.begin(), sent.end(), capture::from_hex("10 c9 03 cc 16")), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), capture::from_hex("10 8b 01 8c 16")), sent.end());
}

} // namespace
