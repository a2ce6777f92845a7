// CS104 client against the CS104 server simulator on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <unistd.h>

#include "cs104_client.hpp"
#include "time_scale.h"

using namespace testutil;
using namespace std::chrono_literals;

namespace {

struct Server {
    // Declared before proc, so the port is chosen before proc's initializer uses it; members
    // initialize in declaration order, not in initializer-list order.
    int port = free_port();
    Process proc;
    explicit Server(std::vector<std::string> args = {})
        : proc("iec104-server", with_listen(args, port))
    {
        // Construction returns only after the server accepts connections, so a client built next
        // will not race the server's startup.
        EXPECT_TRUE(wait_listening(port));
    }
    static std::vector<std::string> with_listen(std::vector<std::string> a, int port)
    {
        // Puts --listen with the chosen port in front of the caller's own arguments.
        a.insert(a.begin(), {"--listen", "127.0.0.1:" + std::to_string(port)});
        return a;
    }
};

// Connects and sends STARTDT, then waits until the confirmation event arrives; the server does not
// send data before that confirmation.
void start(Client& c)
{
    ASSERT_TRUE(CS104_Connection_connect(c.con));
    CS104_Connection_sendStartDT(c.con);
    ASSERT_TRUE(wait_for([&] { return c.has_event(CS104_CONNECTION_STARTDT_CON_RECEIVED); }));
}

TEST(Cs104, StationInterrogationDeliversEveryMonitoringType)
{
    Server s;
    Client c("127.0.0.1", s.port);
    CS104_Connection_getAppLayerParameters(c.con)->originatorAddress = 3;
    start(c);
    ASSERT_TRUE(CS104_Connection_sendInterrogationCommand(c.con, CS101_COT_ACTIVATION, 1, IEC60870_QOI_STATION));
    // Waiting for the termination means every interrogated ASDU has already been recorded when
    // asdus() is read.
    ASSERT_TRUE(c.wait_asdu(C_IC_NA_1, CS101_COT_ACTIVATION_TERMINATION));

    auto as = c.asdus();
    ASSERT_GE(as.size(), 3u);
    EXPECT_EQ(as.front().type, C_IC_NA_1);
    EXPECT_EQ(as.front().cot, CS101_COT_ACTIVATION_CON);
    // The activation confirmation echoes the originator address 3 set above.
    EXPECT_EQ(as.front().oa, 3);
    std::set<int> types;
    size_t objects = 0;
    for (auto& a : as)
        if (a.cot == CS101_COT_INTERROGATED_BY_STATION) {
            types.insert(a.type);
            objects += a.points.size();
            EXPECT_EQ((int)a.points.size(), a.count); // every element decodes
        }
    // Time-tagged data over 104 only in the CP56 forms: no CP24 type (2-19).
    EXPECT_EQ(types, (std::set<int>{1, 3, 5, 7, 9, 11, 13, 15, 20, 21, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40}));
    // 210 objects in total over the 21 types listed above.
    EXPECT_EQ(objects, 210u);

    // Spot checks of values the simulator derives from the index.
    auto has = [&](const std::string& needle) {
        for (auto& a : as)
            for (auto& p : a.points)
                if (p.find(needle) != std::string::npos)
                    return true;
        return false;
    };
    EXPECT_TRUE(has("type=M_ME_NC_1(13) cot=INTERROGATED_BY_STATION(20) ca=1 ioa=1303 value=4.5 q=0x00 time=-"));
    EXPECT_TRUE(has("type=M_ME_TF_1(36) cot=INTERROGATED_BY_STATION(20) ca=1 ioa=3602 value=3 q=0x00 "
                    "time=2023-11-14T22:13:20.123"));
    EXPECT_TRUE(has("ioa=503 value=-2 transient=1"));
    EXPECT_TRUE(has("ioa=1109 value=400 q=0x00"));
}

TEST(Cs104, ReadAnswersAndNegativeConfirmations)
{
    Server s;
    Client c("127.0.0.1", s.port);
    start(c);

    ASSERT_TRUE(CS104_Connection_sendReadCommand(c.con, 1, 1305));
    ASSERT_TRUE(c.wait_asdu(M_ME_NC_1, CS101_COT_REQUEST));

    ASSERT_TRUE(CS104_Connection_sendReadCommand(c.con, 1, 4242));
    // The read of an unknown address comes back as a C_RD_NA_1 with cause UNKNOWN_IOA, not as a
    // monitoring type.
    ASSERT_TRUE(c.wait_asdu(C_RD_NA_1, CS101_COT_UNKNOWN_IOA));

    // CA 7 is not served, so the activation confirmation is negative.
    ASSERT_TRUE(CS104_Connection_sendInterrogationCommand(c.con, CS101_COT_ACTIVATION, 7, IEC60870_QOI_STATION));
    ASSERT_TRUE(c.wait_asdu(C_IC_NA_1, CS101_COT_ACTIVATION_CON));

    ASSERT_TRUE(CS104_Connection_sendTestCommand(c.con, 1)); // unknown to the server
    ASSERT_TRUE(c.wait_asdu(C_TS_NA_1, CS101_COT_UNKNOWN_TYPE_ID));

    auto as = c.asdus();
    // Any ASDU other than the single read answer (the refused read, interrogation and test
    // command) must be marked negative.
    for (auto& a : as) {
        if (a.type == M_ME_NC_1) {
            ASSERT_EQ(a.points.size(), 1u);
            EXPECT_EQ(a.points[0], "type=M_ME_NC_1(13) cot=REQUEST(5) ca=1 ioa=1305 value=7.5 q=0x00 time=-");
            EXPECT_FALSE(a.negative);
        } else {
            EXPECT_TRUE(a.negative) << a.type << "/" << a.cot;
        }
    }
    // The refused interrogation ends with its negative confirmation.
    EXPECT_FALSE(c.wait_asdu(C_IC_NA_1, CS101_COT_ACTIVATION_TERMINATION, 200ms));
}

#ifndef FB_LIB60870_STOCK
TEST(Cs104, ReadCommandExReadsConsecutiveObjects)
{
    Server s;
    Client c("127.0.0.1", s.port);
    start(c);
    // A count of zero is refused.
    EXPECT_FALSE(CS104_Connection_sendReadCommandEx(c.con, 1, 1300, 0));
    ASSERT_TRUE(CS104_Connection_sendReadCommandEx(c.con, 1, 1300, 3));
    // Three consecutive addresses from 1300 give one point each, 1300, 1301 and 1302, checked in
    // order below.
    ASSERT_TRUE(wait_for([&] { return c.point_count() == 3; }));
    auto as = c.asdus();
    for (int i = 0; i < 3; i++)
        EXPECT_NE(as[i].points[0].find("ioa=" + std::to_string(1300 + i)), std::string::npos);
    // More reads than the k window holds are refused as a whole.
    EXPECT_FALSE(CS104_Connection_sendReadCommandEx(c.con, 1, 1300, 13));
}
#endif

TEST(Cs104, KWindowFullRefusesAndT1ExpiryCloses)
{
    Server s({"--fault", "silence"});
    Client c("127.0.0.1", s.port);
    struct sCS104_APCIParameters p = *CS104_Connection_getAPCIParameters(c.con);
    // A window of k = 2 unacknowledged I-frames with t1 = 1: the silent server acknowledges
    // nothing, so two reads fill the window and t1 expiry closes the connection.
    p.k = 2;
    p.t1 = 1;
    CS104_Connection_setAPCIParameters(c.con, &p);
    EXPECT_FALSE(CS104_Connection_isTransmitBufferFull(c.con)); // no ring before the first connect
    ASSERT_TRUE(CS104_Connection_connect(c.con));
    EXPECT_FALSE(CS104_Connection_isTransmitBufferFull(c.con));
    EXPECT_TRUE(CS104_Connection_sendReadCommand(c.con, 1, 100));
    EXPECT_FALSE(CS104_Connection_isTransmitBufferFull(c.con));
    EXPECT_TRUE(CS104_Connection_sendReadCommand(c.con, 1, 101));
    EXPECT_TRUE(CS104_Connection_isTransmitBufferFull(c.con));
    // Snapshot of the sent frame count, so the refused third read can be shown to put no bytes on
    // the wire.
    size_t sent = c.raw(true).size();
    EXPECT_FALSE(CS104_Connection_sendReadCommand(c.con, 1, 102));
    EXPECT_EQ(c.raw(true).size(), sent); // nothing written
    ASSERT_TRUE(wait_for([&] { return c.has_event(CS104_CONNECTION_CLOSED); }));
    EXPECT_FALSE(CS104_Connection_sendReadCommand(c.con, 1, 100));
    EXPECT_TRUE(CS104_Connection_isTransmitBufferFull(c.con)); // kept until the next connect
}

TEST(Cs104, AcknowledgementEmptiesTheTransmitBuffer)
{
    // the server answers late, so the buffer is seen full before the ack
    Server s({"--fault", "delay=" + std::to_string(fb_scaled(300))});
    Client c("127.0.0.1", s.port);
    // With k = 1 a single outstanding read already fills the window.
    CS104_Connection_getAPCIParameters(c.con)->k = 1;
    start(c);
    ASSERT_TRUE(CS104_Connection_sendReadCommand(c.con, 1, 100));
    EXPECT_TRUE(CS104_Connection_isTransmitBufferFull(c.con));
    // The answer's N(R) confirms the read.
    ASSERT_TRUE(c.wait_asdu(M_SP_NA_1, CS101_COT_REQUEST));
    // The buffer empties only once the client processes the answer's N(R), which may come after
    // the ASDU is delivered, so this is awaited and not checked at once.
    ASSERT_TRUE(wait_for([&] { return !CS104_Connection_isTransmitBufferFull(c.con); }));
    EXPECT_TRUE(CS104_Connection_sendReadCommand(c.con, 1, 101));
}

TEST(Cs104, IdleLinkIsTestedWithTestframes)
{
    Server s;
    Client c("127.0.0.1", s.port);
    // t3 = 1 makes the client test an idle link every second; no STARTDT is sent, so the
    // connection carries only U-frames.
    CS104_Connection_getAPCIParameters(c.con)->t3 = 1;
    ASSERT_TRUE(CS104_Connection_connect(c.con));
    // act is the TESTFR activation the client sends and con is the confirmation expected back.
    const std::vector<uint8_t> act{0x68, 4, 0x43, 0, 0, 0}, con{0x68, 4, 0x83, 0, 0, 0};
    auto count = [&](bool sent, const std::vector<uint8_t>& f) {
        auto r = c.raw(sent);
        return std::count(r.begin(), r.end(), f);
    };
    // Two confirmations show the test is repeated and that each answered one keeps the connection
    // open.
    ASSERT_TRUE(wait_for([&] { return count(false, con) >= 2; }));
    EXPECT_GE(count(true, act), 2);
    EXPECT_FALSE(c.has_event(CS104_CONNECTION_CLOSED));
}

TEST(Cs104, SilentPeerFailsTheTestframeAndCloses)
{
    Server s({"--fault", "silence"});
    Client c("127.0.0.1", s.port);
    CS104_Connection_getAPCIParameters(c.con)->t3 = 1;
    // The silent server never confirms the TESTFR, so t1 expires and the client closes.
    CS104_Connection_getAPCIParameters(c.con)->t1 = 1;
    ASSERT_TRUE(CS104_Connection_connect(c.con));
    ASSERT_TRUE(wait_for([&] { return c.has_event(CS104_CONNECTION_CLOSED); }));
    auto sent = c.raw(true);
    // The last frame sent before the close is the unanswered TESTFR activation.
    EXPECT_EQ(sent.back(), (std::vector<uint8_t>{0x68, 4, 0x43, 0, 0, 0}));
}

TEST(Cs104, AcknowledgesEveryWFramesAndBeforeStopdt)
{
    // 500 single-point objects with the server's k at 30 produce many I-frames, enough to see
    // several S-frame acknowledgements.
    Server s({"--type", "1", "--count", "500", "--k", "30"}); // one small ASDU per frame is not enough: many frames
    Client c("127.0.0.1", s.port);
    start(c);
    ASSERT_TRUE(CS104_Connection_sendInterrogationCommand(c.con, CS101_COT_ACTIVATION, 1, IEC60870_QOI_STATION));
    ASSERT_TRUE(c.wait_asdu(C_IC_NA_1, CS101_COT_ACTIVATION_TERMINATION));
    CS104_Connection_sendStopDT(c.con);
    ASSERT_TRUE(wait_for([&] { return c.has_event(CS104_CONNECTION_STOPDT_CON_RECEIVED); }));

    int received_i = 0;
    for (auto& f : c.raw(false))
        received_i += (f[2] & 1) == 0;
    std::vector<int> acks;
    for (auto& f : c.raw(true))
        if (f[2] == 0x01)
            acks.push_back((f[4] >> 1) | (f[5] << 7));
    ASSERT_FALSE(acks.empty());
    for (size_t i = 0; i + 1 < acks.size(); i++)
        EXPECT_EQ(acks[i], 8 * (int)(i + 1)) << "S-frame " << i;
    EXPECT_EQ(acks.back(), received_i); // the S-frame before STOPDT acknowledges everything
    // The final frame sent is the STOPDT activation, 0x13, sent after that S-frame.
    EXPECT_EQ(c.raw(true).back(), (std::vector<uint8_t>{0x68, 4, 0x13, 0, 0, 0}));
}

TEST(Cs104, AcknowledgesAfterT2WhenFewerThanWFramesArrive)
{
    Server s;
    Client c("127.0.0.1", s.port);
    // t2 = 1: after one received I-frame, fewer than the S-frame threshold, the acknowledgement is
    // sent once t2 runs out.
    CS104_Connection_getAPCIParameters(c.con)->t2 = 1;
    start(c);
    ASSERT_TRUE(CS104_Connection_sendReadCommand(c.con, 1, 100));
    ASSERT_TRUE(c.wait_asdu(M_SP_NA_1, CS101_COT_REQUEST));
    const std::vector<uint8_t> ack{0x68, 4, 0x01, 0, 0x02, 0}; // S-frame, N(R) = 1
    ASSERT_TRUE(wait_for([&] {
        auto sent = c.raw(true);
        return std::find(sent.begin(), sent.end(), ack) != sent.end();
    }));
}

TEST(Cs104, ReconnectStartsFreshSequenceNumbers)
{
    Server s;
    Client c("127.0.0.1", s.port);
    for (int round = 0; round < 2; round++) {
        // Recorded frames and events are cleared each round, so the search below finds the first
        // I-frame of this connection only.
        c.clear();
        start(c);
        ASSERT_TRUE(CS104_Connection_sendReadCommand(c.con, 1, 100));
        ASSERT_TRUE(c.wait_asdu(M_SP_NA_1, CS101_COT_REQUEST));
        auto sent = c.raw(true);
        // STARTDT is a U-frame, so the first I-frame found is the read command.
        auto it = std::find_if(sent.begin(), sent.end(), [](auto& f) { return (f[2] & 1) == 0; });
        ASSERT_NE(it, sent.end());
        // Byte 2 holds the low bits of N(S) shifted left by one, so 0 means the read went out with
        // N(S) = 0 again after the reconnect.
        EXPECT_EQ((*it)[2], 0); // N(S) = 0 on every connection
        CS104_Connection_close(c.con);
        // CLOSED is expected right after close() returns, without a wait.
        EXPECT_TRUE(c.has_event(CS104_CONNECTION_CLOSED));
    }
}

TEST(Cs104, ConnectToNothingFails)
{
    Client c("127.0.0.1", free_port());
    EXPECT_FALSE(CS104_Connection_connect(c.con));
    // FAILED is the thread's last action, possibly after connect returned.
    ASSERT_TRUE(wait_for([&] { return c.has_event(CS104_CONNECTION_FAILED); }));
    // A failed connect yields exactly one event; no OPENED or CLOSED comes with it.
    EXPECT_EQ(c.events(), std::vector<int>{CS104_CONNECTION_FAILED});
    EXPECT_FALSE(CS104_Connection_sendReadCommand(c.con, 1, 1));
}

// Handlers that tear their own connection down; the sanitizer builds check
// that the connection thread touches nothing freed and leaks nothing.
struct Teardown {
    CS104_ConnectionEvent on;
    int reconnects = 0; // FAILED: reconnect this often before destroying
    // Atomic because the handler runs on the connection thread while the test thread polls these
    // values.
    std::atomic<int> events{0};
    std::atomic<bool> destroyed{false};

    static void handler(void* p, CS104_Connection c, CS104_ConnectionEvent e)
    {
        auto* t = static_cast<Teardown*>(p);
        // Counted before the filter, so the total includes the event that destroys the connection
        // and every reconnect that came before.
        t->events++;
        if (e != t->on)
            return;
        if (t->reconnects > 0) {
            t->reconnects--;
            // Each matching FAILED event before the last reconnects from inside the handler:
            // reconnects = 3 gives four FAILED events, and the fourth one destroys.
            CS104_Connection_connectAsync(c);
            return;
        }
        // After destroy the handler touches only the Teardown, never the connection.
        CS104_Connection_destroy(c);
        t->destroyed = true;
    }
};

TEST(Cs104, HandlersMayDestroyTheirConnection)
{
    Server s;
    struct Case {
        CS104_ConnectionEvent on;
        bool listening;
        int reconnects;
        int events; // events delivered, including the one that destroys
    } cases[] = {
        {CS104_CONNECTION_FAILED, false, 0, 1},
        {CS104_CONNECTION_FAILED, false, 3, 4}, // reconnects from the handler first
        {CS104_CONNECTION_OPENED, true, 0, 1},  // no CLOSED after the destroy
        {CS104_CONNECTION_STARTDT_CON_RECEIVED, true, 0, 2},
        {CS104_CONNECTION_CLOSED, true, 0, 2},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "event " << k.on << " reconnects " << k.reconnects);
        Teardown t;
        t.on = k.on;
        t.reconnects = k.reconnects;
        // The connection is created here and not through Client, because the handler destroys it
        // and nothing else may destroy it again.
        CS104_Connection c = CS104_Connection_create("127.0.0.1", k.listening ? s.port : free_port());
        CS104_Connection_setConnectionHandler(c, Teardown::handler, &t);
        CS104_Connection_connectAsync(c);
        if (k.on == CS104_CONNECTION_STARTDT_CON_RECEIVED) {
            // OPENED has arrived before STARTDT is sent, so STARTDT_CON is the second event.
            ASSERT_TRUE(wait_for([&] { return t.events == 1; }));
            CS104_Connection_sendStartDT(c);
        } else if (k.on == CS104_CONNECTION_CLOSED) {
            ASSERT_TRUE(wait_for([&] { return t.events == 1; }));
            s.proc.stop(); // the peer goes away
        }
        ASSERT_TRUE(wait_for([&] { return t.destroyed.load(); }));
        EXPECT_EQ(t.events, k.events);
    }
}

TEST(Cs104, GarbageFromThePeerClosesTheConnection)
{
    Server s({"--fault", "garbage"});
    Client c("127.0.0.1", s.port);
    start(c);
    ASSERT_TRUE(CS104_Connection_sendInterrogationCommand(c.con, CS101_COT_ACTIVATION, 1, IEC60870_QOI_STATION));
    ASSERT_TRUE(wait_for([&] { return c.has_event(CS104_CONNECTION_CLOSED); }));
}

TEST(Cs104, SpontaneousAndPeriodicDataWithAnotherOriginator)
{
    Server s({"--type", "13", "--count", "2", "--spontaneous", "1", "--spontaneous-oa", "9", "--periodic", "1"});
    Client c("127.0.0.1", s.port);
    start(c);
    ASSERT_TRUE(c.wait_asdu(M_ME_NC_1, CS101_COT_SPONTANEOUS));
    ASSERT_TRUE(c.wait_asdu(M_ME_NC_1, CS101_COT_PERIODIC));
    for (auto& a : c.asdus())
        EXPECT_EQ(a.oa, a.cot == CS101_COT_SPONTANEOUS ? 9 : 0);
}

TEST(Cs104, SmallParameterSizesOnBothEnds)
{
    Server s({"--cot-size", "1", "--ca-size", "1", "--ioa-size", "2", "--type", "11", "--count", "3"});
    Client c("127.0.0.1", s.port);
    struct sCS101_AppLayerParameters p = *CS104_Connection_getAppLayerParameters(c.con);
    p.sizeOfCOT = 1;
    p.sizeOfCA = 1;
    p.sizeOfIOA = 2;
    CS104_Connection_setAppLayerParameters(c.con, &p);
    start(c);
    ASSERT_TRUE(CS104_Connection_sendInterrogationCommand(c.con, CS101_COT_ACTIVATION, 1, IEC60870_QOI_STATION));
    ASSERT_TRUE(c.wait_asdu(C_IC_NA_1, CS101_COT_ACTIVATION_TERMINATION));
    EXPECT_EQ(c.point_count(), 3u);
    for (auto& a : c.asdus())
        EXPECT_EQ(a.oa, -1);
}

TEST(Cs104, ConfigFileSetsObjectsCommonAddressesAndFaults)
{
    // The trailing XXXXXX is replaced in place by mkstemp, which is why the string's own writable
    // buffer is passed to it.
    std::string path = std::filesystem::temp_directory_path() / "iec104-config-XXXXXX";
    int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    const std::string cfg = "# two objects on CA 5, no termination\n"
                            "ca 5\n"
                            "point 13 4001 2.5 0x80 5\n"
                            "point 1 4002 1 0 5   # a single point\n"
                            "fault no-termination\n";
    ASSERT_EQ(write(fd, cfg.data(), cfg.size()), (ssize_t)cfg.size());
    close(fd);
    Server s({"--config", path});
    Client c("127.0.0.1", s.port);
    start(c);
    ASSERT_TRUE(CS104_Connection_sendInterrogationCommand(c.con, CS101_COT_ACTIVATION, 1, IEC60870_QOI_STATION));
    ASSERT_TRUE(c.wait_asdu(C_IC_NA_1, CS101_COT_ACTIVATION_CON));
    // With a config file the server answers CA 5 only, so the interrogation of CA 1 is confirmed
    // negatively.
    EXPECT_TRUE(c.asdus().back().negative); // CA 1 is not served any more
    ASSERT_TRUE(CS104_Connection_sendInterrogationCommand(c.con, CS101_COT_ACTIVATION, 5, IEC60870_QOI_STATION));
    ASSERT_TRUE(wait_for([&] { return c.point_count() == 2; }));
    std::vector<std::string> points;
    for (auto& a : c.asdus())
        points.insert(points.end(), a.points.begin(), a.points.end());
    EXPECT_EQ(points, (std::vector<std::string>{
                          "type=M_ME_NC_1(13) cot=INTERROGATED_BY_STATION(20) ca=5 ioa=4001 value=2.5 q=0x80,IV time=-",
                          "type=M_SP_NA_1(1) cot=INTERROGATED_BY_STATION(20) ca=5 ioa=4002 value=1 q=0x00 time=-"}));
    // The no-termination fault means no ACTIVATION_TERMINATION follows the two points.
    EXPECT_FALSE(c.wait_asdu(C_IC_NA_1, CS101_COT_ACTIVATION_TERMINATION, 300ms));
    unlink(path.c_str());
}

TEST(Cs104, DroppedConnectionIsReported)
{
    Server s({"--fault", "drop=3"});
    Client c("127.0.0.1", s.port);
    start(c);
    ASSERT_TRUE(CS104_Connection_sendInterrogationCommand(c.con, CS101_COT_ACTIVATION, 1, IEC60870_QOI_STATION));
    ASSERT_TRUE(wait_for([&] { return c.has_event(CS104_CONNECTION_CLOSED); }));
    // The test expects exactly three ASDUs to arrive before the drop.
    EXPECT_EQ(c.asdus().size(), 3u);
}

} // namespace
