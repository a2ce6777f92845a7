// A CS101 channel opens its serial line as configured, or refuses what the
// lib60870 build it was compiled against cannot do: never another setting.
#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "ubox.h"

#include "channel.h"

namespace {

struct Case {
	const char *parity, *flow;
	tcflag_t parity_bits;   // PARENB, PARODD, CMSPAR on the opened line
	tcflag_t flow_cflag;    // CRTSCTS
	tcflag_t flow_iflag;    // IXON | IXOFF
	bool device_form_only;  // refused where SerialPort_create has no such setting
};

// A pty drops PARENB (and keeps CS8) whatever is set: parity on shows as
// INPCK, odd and stick parity as PARODD and CMSPAR.
constexpr tcflag_t kParityBits = PARODD | CMSPAR;

const Case kCases[] = {
	{ "none", "none", 0, 0, 0, false },
	{ "even", "none", PARENB, 0, 0, false },
	{ "odd", "none", PARENB | PARODD, 0, 0, false },
	{ "mark", "none", PARENB | PARODD | CMSPAR, 0, 0, true },
	{ "space", "none", PARENB | CMSPAR, 0, 0, true },
	{ "none", "rts/cts", 0, CRTSCTS, 0, true },
	{ "even", "xon/xoff", PARENB, 0, IXON | IXOFF, true },
};

class SerialPortTest : public testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_EQ(uloop_init(), 0);
		ASSERT_EQ(openpty(&master_, &slave_, name_, nullptr, nullptr), 0);
	}
	void TearDown() override
	{
		close(master_);
		close(slave_);
		uloop_done();
	}

	serial_settings settings(const Case &c) const
	{
		serial_settings s{};
		s.baudrate = 9600;
		s.databits = 8;
		s.stopbits = 1;
		strncpy(s.parity, c.parity, sizeof(s.parity) - 1);
		strncpy(s.flowcontrol, c.flow, sizeof(s.flowcontrol) - 1);
		size_t n = strlen(name_);
		EXPECT_LT(n, sizeof(s.device));
		memcpy(s.device, name_, std::min(n, sizeof(s.device) - 1));
		return s;
	}

	int master_ = -1, slave_ = -1;
	char name_[128] = {};
};

TEST_F(SerialPortTest, OpensTheLineAsConfiguredOrRefusesTheChannel)
{
#ifdef HAVE_SERIAL_PORT_FLOW_CONTROL
	const bool device_form = true;
#else
	const bool device_form = false;
#endif
	for (const Case &c : kCases) {
		SCOPED_TRACE(testing::Message() << c.parity << " " << c.flow);
		iec_channel *ch = ch101_new(settings(c), IEC60870_LINK_LAYER_UNBALANCED, 1);
		if (c.device_form_only && !device_form) {
			EXPECT_EQ(ch, nullptr);
			if (ch)
				ch_free(ch);
			continue;
		}
		ASSERT_NE(ch, nullptr);
		ASSERT_TRUE(SerialPort_open(ch->serial_port));
		ch->port_open = 1;
		termios t{};
		ASSERT_EQ(tcgetattr(slave_, &t), 0);
		EXPECT_EQ(t.c_cflag & kParityBits, c.parity_bits & kParityBits);
		EXPECT_EQ((t.c_iflag & INPCK) != 0, c.parity_bits != 0);
		EXPECT_EQ(t.c_cflag & CRTSCTS, c.flow_cflag);
		EXPECT_EQ(t.c_iflag & (IXON | IXOFF), c.flow_iflag);
		ch_free(ch);
	}
}

} // namespace
