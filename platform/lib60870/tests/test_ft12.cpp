// FT1.2 link layer of the master against a scripted station on a pty, with
// frames worked out by hand (IEC 60870-5-1/-2): link start, polling, FCB, ACD,
// frames the master must drop, and the link states it reports (unbalanced,
// and the balanced link start and loss).
#include <gtest/gtest.h>
#include <functional>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "capture.hpp"
#include "hal_serial.h"
#include "serial_form.h"
#include "cs101_master.h"
#include "time_scale.h"
#include "sim_process.hpp"

using capture::from_hex;
using namespace std::chrono_literals;

namespace {

class ScriptedLine : public ::testing::Test {
protected:
    int fd = -1; // our end of the pty
    SerialPort port = nullptr;
    CS101_Master master = nullptr;
    std::vector<CS101_CauseOfTransmission> causes;
    LinkLayerState state = LL_STATE_IDLE;
    std::vector<LinkLayerState> states; // every report in order
    std::vector<uint8_t> pending;

    void SetUp() override
    {
        int slave;
        char name[128];
        ASSERT_EQ(openpty(&fd, &slave, name, nullptr, nullptr), 0);
        struct termios t;
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        fcntl(fd, F_SETFL, O_NONBLOCK);
        port = TEST_SERIAL_PORT_8E1(name);
        ASSERT_TRUE(SerialPort_open(port));
        close(slave);
        make_master(IEC60870_LINK_LAYER_UNBALANCED);
    }

    // Station 1 on the line; a balanced master has link address 2.
    void make_master(IEC60870_LinkLayerMode mode)
    {
        CS101_Master_destroy(master);
        struct sCS101_AppLayerParameters al = {1, 1, 1, 0, 1, 2, 249};
        // link timers scaled together: their order is what the cases rely on,
        // and under an emulator this thread is slow to read what was sent
        struct sLinkLayerParameters ll = {1, fb_scaled(200), fb_scaled(1000), true, fb_scaled(100)};
        master = CS101_Master_create(port, &ll, &al, mode);
        CS101_Master_setASDUReceivedHandler(master, [](void* p, int address, CS101_ASDU a) {
            EXPECT_EQ(address, 1);
            static_cast<ScriptedLine*>(p)->causes.push_back(CS101_ASDU_getCOT(a));
            return true;
        }, this);
        CS101_Master_setLinkLayerStateChanged(master, [](void* p, int, LinkLayerState s) {
            auto* self = static_cast<ScriptedLine*>(p);
            self->state = s;
            self->states.push_back(s);
        }, this);
        if (mode == IEC60870_LINK_LAYER_BALANCED) {
            CS101_Master_setOwnAddress(master, 2);
            CS101_Master_useSlaveAddress(master, 1);
        } else {
            CS101_Master_addSlave(master, 1);
        }
    }

    void TearDown() override
    {
        CS101_Master_destroy(master);
        SerialPort_close(port);
        SerialPort_destroy(port);
        close(fd);
    }

    // Runs the master until it has written one whole frame; returns it.
    std::vector<uint8_t> next_frame(std::chrono::milliseconds d = 3s)
    {
        auto end = std::chrono::steady_clock::now() + d;
        while (std::chrono::steady_clock::now() < end) {
            uint8_t b[300];
            ssize_t n = read(fd, b, sizeof(b));
            if (n > 0)
                pending.insert(pending.end(), b, b + n);
            size_t len = 0;
            if (!pending.empty()) {
                if (pending[0] == 0x10)
                    len = 5;
                else if (pending[0] == 0x68 && pending.size() > 1)
                    len = pending[1] + 6u;
            }
            if (len && pending.size() >= len) {
                std::vector<uint8_t> f(pending.begin(), pending.begin() + (long)len);
                pending.erase(pending.begin(), pending.begin() + (long)len);
                return f;
            }
            CS101_Master_run(master);
        }
        return {};
    }

    void answer(const std::string& hex)
    {
        auto b = from_hex(hex);
        ASSERT_EQ(write(fd, b.data(), b.size()), (ssize_t)b.size());
    }
};

TEST_F(ScriptedLine, LinkStartPollsAndUserData)
{
    EXPECT_EQ(next_frame(), from_hex("10 49 01 4a 16")); // request status of link
    answer("10 0b 01 0d 16");                          // wrong checksum: dropped
    EXPECT_EQ(next_frame(), from_hex("10 49 01 4a 16")); // asked again after timeoutLinkState
    EXPECT_EQ(state, LL_STATE_IDLE);                     // no answer is no state change
    answer("10 0b 01 0c 16");                          // status of link
    EXPECT_EQ(next_frame(), from_hex("10 40 01 41 16")); // reset of remote link
    EXPECT_EQ(state, LL_STATE_BUSY);                     // until the reset is confirmed
    answer("e5");
    auto run_until = [&](const std::function<bool()>& cond) {
        for (int i = 0; i < 50 && !cond(); i++)
            CS101_Master_run(master);
        return cond();
    };
    ASSERT_TRUE(run_until([&] { return state == LL_STATE_AVAILABLE; }));
    EXPECT_TRUE(CS101_Master_isChannelReady(master, 1));

    // First FCV frame after the reset has FCB = 1.
    CS101_Master_useSlaveAddress(master, 1);
    CS101_Master_sendInterrogationCommand(master, CS101_COT_ACTIVATION, 1, IEC60870_QOI_STATION);
    EXPECT_FALSE(CS101_Master_isChannelReady(master, 1));
    EXPECT_EQ(next_frame(), from_hex("68 09 09 68 73 01 64 01 06 01 00 00 14 f4 16"));
    answer("10 20 01 21 16"); // ACK, ACD: class 1 data waiting

    EXPECT_EQ(next_frame(), from_hex("10 5a 01 5b 16")); // request class 1, FCB = 0
    answer("68 0a 09 68 08 01 64 01 07 01 00 00 14 88 16"); // L != L: dropped
    EXPECT_EQ(next_frame(), from_hex("10 5a 01 5b 16")); // repeated with the same FCB
    answer("68 09 09 68 28 01 64 01 07 01 00 00 14 aa 16"); // act con, ACD still set
    EXPECT_EQ(next_frame(), from_hex("10 7a 01 7b 16")); // class 1 again, FCB = 1
    answer("68 09 09 68 08 01 64 01 0a 01 00 00 14 8d 16"); // act term, no ACD
    ASSERT_TRUE(run_until([&] { return causes.size() == 2; }));
    EXPECT_EQ(causes, (std::vector<CS101_CauseOfTransmission>{CS101_COT_ACTIVATION_CON,
                                                              CS101_COT_ACTIVATION_TERMINATION}));

    CS101_Master_pollSingleSlave(master, 1);
    EXPECT_FALSE(CS101_Master_isChannelReady(master, 1)); // the poll is not on the line yet
    EXPECT_EQ(next_frame(), from_hex("10 5b 01 5c 16")); // class 2, FCB = 0
    EXPECT_TRUE(CS101_Master_isChannelReady(master, 1));  // sent; the answer may follow
    answer("e5");                                      // no data
    CS101_Master_pollSingleSlave(master, 1);
    EXPECT_EQ(next_frame(), from_hex("10 7b 01 7c 16")); // the e5 ended the exchange: next FCB
    EXPECT_EQ(state, LL_STATE_AVAILABLE);
}

TEST_F(ScriptedLine, StationAcknowledgingTheStatusRequestIsResetWithoutBusy)
{
    EXPECT_EQ(next_frame(), from_hex("10 49 01 4a 16"));
    answer("e5"); // an ACK where the status of link belongs
    EXPECT_EQ(next_frame(), from_hex("10 40 01 41 16"));
    EXPECT_EQ(state, LL_STATE_IDLE);
    answer("e5");
    for (int i = 0; i < 50 && state != LL_STATE_AVAILABLE; i++)
        CS101_Master_run(master);
    EXPECT_EQ(state, LL_STATE_AVAILABLE);
}

TEST_F(ScriptedLine, BalancedRestartsAtOnceAndDropsUnconfirmedData)
{
    make_master(IEC60870_LINK_LAYER_BALANCED);
    const auto status_request = from_hex("10 c9 01 ca 16"); // PRM, DIR, FC9
    const auto reset = from_hex("10 c0 01 c1 16");          // PRM, DIR, FC0
    EXPECT_EQ(next_frame(), status_request);
    EXPECT_EQ(next_frame(), status_request); // unanswered: asked again at once, nothing reported
    EXPECT_TRUE(states.empty());
    answer("10 0b 01 0c 16");
    EXPECT_EQ(next_frame(), reset);
    EXPECT_EQ(states, std::vector<LinkLayerState>{LL_STATE_BUSY});
    EXPECT_EQ(next_frame(), status_request); // reset unconfirmed: ERROR, start again at once
    EXPECT_EQ(states, (std::vector<LinkLayerState>{LL_STATE_BUSY, LL_STATE_ERROR}));
    answer("10 0b 01 0c 16");
    EXPECT_EQ(next_frame(), reset);
    answer("e5");
    for (int i = 0; i < 50 && state != LL_STATE_AVAILABLE; i++)
        CS101_Master_run(master);
    EXPECT_EQ(states, (std::vector<LinkLayerState>{LL_STATE_BUSY, LL_STATE_ERROR, LL_STATE_BUSY,
                                                   LL_STATE_AVAILABLE}));

    // User data nobody confirms: repeated, then the link fails and the data is gone.
    CS101_Master_sendInterrogationCommand(master, CS101_COT_ACTIVATION, 1, IEC60870_QOI_STATION);
    auto data = next_frame();
    ASSERT_GT(data.size(), 5u);
    EXPECT_EQ(data[4], 0xf3); // PRM, DIR, FCB, FCV, FC3
    std::vector<uint8_t> f;
    while ((f = next_frame()) == data) {
    }
    EXPECT_EQ(f, status_request);
    EXPECT_EQ(state, LL_STATE_ERROR);
    answer("10 0b 01 0c 16");
    EXPECT_EQ(next_frame(), reset);
    answer("e5");
    EXPECT_EQ(next_frame(500ms), std::vector<uint8_t>{}); // nothing left to send
    EXPECT_EQ(state, LL_STATE_AVAILABLE);
}

TEST_F(ScriptedLine, UnansweredRequestIsRepeatedThenTheLinkFails)
{
    EXPECT_EQ(next_frame(), from_hex("10 49 01 4a 16"));
    answer("10 0b 01 0c 16");
    EXPECT_EQ(next_frame(), from_hex("10 40 01 41 16"));
    answer("10 00 01 01 16"); // ACK as a fixed frame
    CS101_Master_pollSingleSlave(master, 1);
    auto poll = from_hex("10 7b 01 7c 16");
    int repeats = 0;
    std::vector<uint8_t> f;
    while ((f = next_frame()) == poll)
        repeats++;
    // Repeated every 200 ms for 1000 ms, then the link restarts with a status request.
    EXPECT_GE(repeats, 3);
    EXPECT_LE(repeats, 6);
    EXPECT_EQ(f, from_hex("10 49 01 4a 16"));
    EXPECT_EQ(state, LL_STATE_ERROR);
}

} // namespace
