// Replays recorded CS104 exchanges: a scripted peer sends the outstation's
// frames and checks that the client sends exactly the recorded frames (the
// sequence numbers included, since the exchange is the same), while the
// client's decoded objects must match what the reference client reported.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "capture.hpp"
#include "cs104_client.hpp"
#include "time_scale.h"

using namespace testutil;
using capture::Record;

namespace {

// Formats each byte as two lowercase hex digits plus a space, so {0x68, 0x04} becomes "68 04 "
// with a trailing space; the mismatch messages rely on that space to separate the expected bytes
// from "got".
std::string hex(const std::vector<uint8_t>& b)
{
    std::string s;
    // Three characters and the terminator fit exactly, so snprintf never truncates a byte.
    char t[4];
    for (auto c : b) {
        snprintf(t, sizeof(t), "%02x ", c);
        s += t;
    }
    return s;
}

// Accepts one connection and plays the outstation side of the frames.
class ScriptedPeer {
public:
    // The thread starts here and copies frames into its lambda, so the caller's vector need not
    // outlive the peer; the listener must already be listening. mismatches is declared before
    // thread_, so it exists before the thread can append to it.
    explicit ScriptedPeer(int listener, const std::vector<Record>& frames)
        : thread_([this, listener, frames] { run(listener, frames); })
    {
    }
    ~ScriptedPeer() { join(); }
    // The thread appends to mismatches without locking, so callers read it only after join
    // returns.
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    std::vector<std::string> mismatches;

private:
    std::thread thread_;

    // Each wait allows up to fb_scaled(10000) ms for more bytes; returns false on a timeout, a
    // poll or recv error, or the client closing (recv returning 0).
    static bool read_exact(int fd, uint8_t* b, size_t n)
    {
        size_t got = 0;
        while (got < n) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, fb_scaled(10000)) <= 0)
                return false;
            ssize_t r = recv(fd, b + got, n - got, 0);
            if (r <= 0)
                return false;
            got += (size_t)r;
        }
        return true;
    }

    // Outstation frames are sent as soon as they come up in the script, without waiting for the
    // client; for each client frame it reads exactly the recorded length and compares byte for
    // byte.
    void run(int listener, const std::vector<Record>& frames)
    {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, fb_scaled(10000)) <= 0) {
            mismatches.push_back("no connection");
            return;
        }
        int fd = accept(listener, nullptr, nullptr);
        for (auto& f : frames) {
            if (!f.fromMaster) {
                send(fd, f.bytes.data(), f.bytes.size(), MSG_NOSIGNAL);
                continue;
            }
            std::vector<uint8_t> got(f.bytes.size());
            if (!read_exact(fd, got.data(), got.size())) {
                mismatches.push_back("missing " + hex(f.bytes));
                // After a short read the later frames would no longer line up, so the script stops
                // here.
                break;
            }
            if (got != f.bytes)
                mismatches.push_back("expected " + hex(f.bytes) + "got " + hex(got));
        }
        // The client closes the connection after its last frame.
        uint8_t extra;
        pollfd q{fd, POLLIN, 0};
        // A recv of 0 (the client closed) or a poll timeout both pass; only an actual byte is
        // reported.
        if (poll(&q, 1, fb_scaled(10000)) > 0 && recv(fd, &extra, 1, 0) > 0)
            mismatches.push_back("frame after the end of the exchange");
        close(fd);
    }
};

// Binds port 0 on loopback so the kernel picks a free port, which getsockname reads back into
// port; the backlog of 1 suits the single connection the peer accepts.
int listen_socket(int& port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (sockaddr*)&sa, sizeof(sa));
    listen(fd, 1);
    socklen_t len = sizeof(sa);
    getsockname(fd, (sockaddr*)&sa, &len);
    port = ntohs(sa.sin_port);
    return fd;
}

// Issues the API call that produces a recorded client frame; frames the
// library sends by itself (S-frames, TESTFR) need no call.
void drive(CS104_Connection con, const std::vector<uint8_t>& f)
{
    // f[2] is the first control byte of the APCI: 0x07 is STARTDT act, 0x13 is STOPDT act, and a
    // clear low bit marks an I-frame.
    if (f[2] == 0x07)
        CS104_Connection_sendStartDT(con);
    else if (f[2] == 0x13)
        CS104_Connection_sendStopDT(con);
    else if ((f[2] & 1) == 0) {
        // a points past the 6-byte APCI: a[0] type id, a[2] cause in its low 6 bits, a[3]
        // originator address, a[4..5] common address (little-endian), a[6..8] the information
        // object address and, for an interrogation, a[9] the qualifier.
        const uint8_t* a = f.data() + 6;
        // Set before the send so the frame the library builds carries the recorded originator
        // address.
        CS104_Connection_getAppLayerParameters(con)->originatorAddress = a[3];
        // For example, the bytes 01 00 give CA 1.
        int ca = a[4] | a[5] << 8;
        if (a[0] == C_IC_NA_1)
            EXPECT_TRUE(CS104_Connection_sendInterrogationCommand(con, (CS101_CauseOfTransmission)(a[2] & 0x3f),
                                                                  ca, a[9]));
        else if (a[0] == C_RD_NA_1)
            EXPECT_TRUE(CS104_Connection_sendReadCommand(con, ca, a[6] | a[7] << 8 | a[8] << 16));
        else
            ADD_FAILURE() << "no driver for " << hex(f);
    }
}

// Must accept exactly the frames drive issues; anything else, such as S-frames and TESTFR, is
// skipped by replay because the library sends it unprompted.
bool is_api_frame(const std::vector<uint8_t>& f)
{
    return f[2] == 0x07 || f[2] == 0x13 || (f[2] & 1) == 0;
}

// t3 needs one entry per recorded connection, since it is indexed by the connection number. The
// testfr capture has no points file, so points stays empty and the object comparison is skipped
// for it.
void replay(const std::string& name, const std::vector<int>& t3)
{
    auto connections = capture::load_hex(name + ".hex");
    std::vector<std::vector<std::string>> points;
    if (name != "iec104_i3_testfr_negative")
        points = capture::load_points(name + ".points.txt");

    for (size_t ci = 0; ci < connections.size(); ci++) {
        SCOPED_TRACE(name + " connection " + std::to_string(ci + 1));
        auto& frames = connections[ci];
        int port;
        int lfd = listen_socket(port);
        std::vector<std::string> decoded;
        {
            ScriptedPeer peer(lfd, frames);
            Client c("127.0.0.1", port);
            // Set before connecting, because when the library sends TESTFR on its own depends on
            // t3 (2 s in the testfr case).
            CS104_Connection_getAPCIParameters(c.con)->t3 = t3[ci];
            ASSERT_TRUE(CS104_Connection_connect(c.con));
            // The raw handler sees a frame before it is processed; an I-frame
            // counts as received (and moves N(R)) once its ASDU was handed over.
            size_t outstation_frames = 0, outstation_iframes = 0;
            // The next API call waits until the client has seen as many raw frames, and handed
            // over as many ASDUs, as the outstation sent up to that point in the script. The frame
            // then goes out after the same frames as in the recording and carries the same N(R).
            auto caught_up = [&] {
                return c.raw(false).size() >= outstation_frames && c.asdus().size() >= outstation_iframes;
            };
            for (auto& f : frames) {
                if (!f.fromMaster) {
                    outstation_frames++;
                    // A clear low bit in the first control byte marks an I-frame.
                    outstation_iframes += (f.bytes[2] & 1) == 0;
                    continue;
                }
                if (!is_api_frame(f.bytes))
                    continue;
                ASSERT_TRUE(wait_for(caught_up));
                drive(c.con, f.bytes);
            }
            // Waits for the outstation's remaining frames before closing, so the close follows
            // them as it did in the recording.
            ASSERT_TRUE(wait_for(caught_up));
            CS104_Connection_close(c.con);
            for (auto& a : c.asdus()) {
                decoded.insert(decoded.end(), a.points.begin(), a.points.end());
            }
            // Joined before mismatches is read; the peer's last poll is what sees the close.
            peer.join();
            EXPECT_EQ(peer.mismatches, std::vector<std::string>{});
        }
        close(lfd);
        if (ci < points.size()) {
            EXPECT_EQ(decoded, points[ci]);
        }
    }
}

// Two recorded connections, each replayed with t3 = 20 s.
TEST(Cs104Replay, ExampleServerExchange) { replay("iec104_i1_example_server", {20, 20}); }

TEST(Cs104Replay, EveryMonitoringTypeAndRead) { replay("iec104_i2_fixture_all_types", {20}); }

// Client TESTFR after a 2 s idle, negative answers, and the server's TESTFR.
TEST(Cs104Replay, TestframesAndNegativeAnswers) { replay("iec104_i3_testfr_negative", {2, 30}); }

// Protocol errors from the peer end the connection.
TEST(Cs104Peer, ProtocolErrorsCloseTheConnection)
{
    // In order: N(S) = 1 (control bytes 02 00) when the client expects 0; N(R) = 3 (06 00)
    // although the client sent no I-frame; a length of 7 leaves only 3 ASDU bytes; a start byte of
    // 0x69 instead of 0x68; and an S-frame (01) whose length of 5 adds a byte after the control
    // field.
    const struct { const char* name; const char* frame; } cases[] = {
        {"N(S) gap", "68 0e 02 00 00 00 01 01 03 00 01 00 01 00 00 01"},
        {"N(R) of a frame never sent", "68 0e 00 00 06 00 01 01 03 00 01 00 01 00 00 01"},
        {"ASDU shorter than its header", "68 07 00 00 00 00 01 01 03"},
        {"not an APDU", "69 04 07 00 00 00"},
        {"S-frame with an ASDU", "68 05 01 00 00 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int port;
        int lfd = listen_socket(port);
        // The client's STARTDT act, the peer's STARTDT con (0x0b), then the bad frame.
        std::vector<Record> frames = {{true, capture::from_hex("68 04 07 00 00 00")},
                                      {false, capture::from_hex("68 04 0b 00 00 00")},
                                      {false, capture::from_hex(c.frame)}};
        ScriptedPeer peer(lfd, frames);
        Client cl("127.0.0.1", port);
        ASSERT_TRUE(CS104_Connection_connect(cl.con));
        CS104_Connection_sendStartDT(cl.con);
        EXPECT_TRUE(wait_for([&] { return cl.has_event(CS104_CONNECTION_CLOSED); }));
        // No ASDU may be delivered from any of the bad frames before the close.
        EXPECT_TRUE(cl.asdus().empty());
        peer.join();
        EXPECT_EQ(peer.mismatches, std::vector<std::string>{});
        close(lfd);
    }
}

} // namespace
