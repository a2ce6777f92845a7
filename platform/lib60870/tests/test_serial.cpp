// SerialPort_open applies the settings of SerialPort_create to the line, in
// the form of SerialPort_create the library was built with.
#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "hal_serial.h"

namespace {

// A pty pair. name is the slave side's path, which SerialPort opens, and attributes are read and
// set through the slave fd.
struct Line {
    int master = -1, slave = -1;
    char name[128] = {};
    Line()
    {
        // A failed openpty is only reported; the test goes on with fds of -1.
        EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    }
    ~Line()
    {
        close(master);
        close(slave);
    }
    termios attrs() const
    {
        termios t{};
        EXPECT_EQ(tcgetattr(slave, &t), 0);
        return t;
    }
    void set_cflag(tcflag_t bits)
    {
        termios t = attrs();
        // ORs the bits in, keeping whatever else the line already has.
        t.c_cflag |= bits;
        EXPECT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
    }
};

// A pty drops PARENB (and keeps CS8) whatever is set: parity on shows as
// INPCK, odd and stick parity as PARODD and CMSPAR.
constexpr tcflag_t kParityBits = PARODD | CMSPAR;

struct Opened {
    tcflag_t cflag, iflag;
};

// Opens a port made by create on a fresh line (RTS/CTS set beforehand) and
// returns what the line then carries.
template <typename Create>
Opened open_with(Create create)
{
    Line line;
    // RTS/CTS is set before opening, so the test can tell whether open clears it or leaves it.
    line.set_cflag(CRTSCTS);
    SerialPort port = create(line.name);
    EXPECT_NE(port, nullptr);
    if (!port)
        return {};
    EXPECT_TRUE(SerialPort_open(port));
    // Read while the port is still open, so it shows what open applied.
    termios t = line.attrs();
    SerialPort_close(port);
    SerialPort_destroy(port);
    return {t.c_cflag, t.c_iflag};
}

#ifdef FB_LIB60870_STOCK

struct Case {
    char parity;
    tcflag_t bits;
};

TEST(SerialPort, StockFormMapsParityLettersAndLeavesRtsCtsToTheDriver)
{
    // In the stock form 'M' is expected to give the same bits as 'O', with no CMSPAR.
    const Case cases[] = {{'N', 0}, {'E', PARENB}, {'O', PARENB | PARODD}, {'M', PARENB | PARODD}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parity);
        Opened o = open_with([&](const char* name) { return SerialPort_create(name, 9600, 8, c.parity, 1); });
        EXPECT_EQ(o.cflag & kParityBits, c.bits & kParityBits);
        EXPECT_EQ((o.iflag & INPCK) != 0, c.bits != 0);
        // Still set from open_with, so this form of open leaves RTS/CTS as it found it.
        EXPECT_NE(o.cflag & CRTSCTS, 0u);
        EXPECT_EQ(o.iflag & (IXON | IXOFF), 0u);
    }
}

#else

struct Case {
    uint8_t parity, flow;
    tcflag_t bits;
    bool rtscts, xonxoff;
};

TEST(SerialPort, DeviceFormAppliesParityAndFlowControlCodes)
{
    // Mark is odd plus CMSPAR and space is CMSPAR alone; a zero bits value means no parity and so
    // no INPCK.
    const Case cases[] = {
        {SERIAL_PORT_PARITY_NONE, SERIAL_PORT_FLOW_NONE, 0, false, false},
        {SERIAL_PORT_PARITY_EVEN, SERIAL_PORT_FLOW_NONE, PARENB, false, false},
        {SERIAL_PORT_PARITY_ODD, SERIAL_PORT_FLOW_RTSCTS, PARENB | PARODD, true, false},
        {SERIAL_PORT_PARITY_MARK, SERIAL_PORT_FLOW_XONXOFF, PARENB | PARODD | CMSPAR, false, true},
        {SERIAL_PORT_PARITY_SPACE, SERIAL_PORT_FLOW_NONE, PARENB | CMSPAR, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.parity) << "/" << int(c.flow));
        Opened o = open_with(
            [&](const char* name) { return SerialPort_create(name, 9600, 8, c.parity, 1, c.flow); });
        EXPECT_EQ(o.cflag & kParityBits, c.bits & kParityBits);
        EXPECT_EQ((o.iflag & INPCK) != 0, c.bits != 0);
        EXPECT_EQ((o.cflag & CRTSCTS) != 0, c.rtscts);
        // XON/XOFF counts as on only when both IXON and IXOFF are set.
        EXPECT_EQ((o.iflag & (IXON | IXOFF)) == (IXON | IXOFF), c.xonxoff);
    }
}

TEST(SerialPort, DeviceFormRefusesUnknownCodes)
{
    // One past the last known parity code, and one past the last flow code, must each make create
    // return null.
    EXPECT_EQ(SerialPort_create("/dev/null", 9600, 8, SERIAL_PORT_PARITY_SPACE + 1, 1, SERIAL_PORT_FLOW_NONE),
              nullptr);
    EXPECT_EQ(SerialPort_create("/dev/null", 9600, 8, SERIAL_PORT_PARITY_NONE, 1, SERIAL_PORT_FLOW_XONXOFF + 1),
              nullptr);
}

#endif

} // namespace
