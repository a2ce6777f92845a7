// "serial.test" run locally over a pty pair, dnp3-outstation on the far end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "plugin_env.h"
#include "time_scale.h"

namespace {

// A read's time-out in seconds, stretched like every other but within what the plug-in accepts.
int dnp3_timeout(int seconds)
{
	return std::min(fb_scaled(seconds), 60);
}

// Builds the DNP3 and device members and appends line, which starts with a comma, so that a case
// can leave out any one serial setting. The time-out goes through dnp3_timeout, but the serial
// settings are pasted in as given.
std::string serial_args(const std::string &device, const std::string &line, int timeout = 5)
{
	return "{\"local_addr\":1,\"remote_addr\":10,\"timeout\":" + std::to_string(dnp3_timeout(timeout)) +
	       ",\"data_type\":30,\"index\":0,\"count\":4,\"device\":\"" + device + "\"" + line + "}";
}

// The line the simulator runs: 8N1. Parity and flow control are not applied
// locally, whatever the caller asks for.
const std::string kLine = ",\"baudrate\":9600,\"databits\":8,\"stopbits\":1,\"parity\":\"even\","
			  "\"flowcontrol\":\"rts/cts\"";

// Each test gets a fresh host and pty pair: pty.a() is the device given to the plug-in, and
// pty.b() is the simulator's end.
class SerialTest : public ::testing::Test {
protected:
	PluginHost host;
	PtyPair pty;
};

TEST_F(SerialTest, ReadsOverTheSerialLine)
{
	Outstation os(pty.b(), { "--address", "10", "--master", "1", "--change-ms", "3600000" });

	auto r = host.call("serial.test", serial_args(pty.a(), kLine));
	ASSERT_EQ(r.status, 0) << r.err;
	// parse_json and reply_objects pull the list of point objects from the reply; member reads one
	// field of an object as text.
	auto reply = parse_json(r.out);
	auto objects = reply_objects(reply.get());
	// Index 0 with count 4 gives five objects, the last with index 4.
	ASSERT_EQ(objects.size(), 5u) << r.out;
	EXPECT_EQ(member(objects[4], "index"), "4");
	EXPECT_EQ(member(objects[4], "data_type"), "ANALOG");

	// an open delay within the time-out: the read still comes
	r = host.call("serial.test", serial_args(pty.a(), kLine + ",\"time_duration\":300"));
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(reply_objects(parse_json(r.out).get()).size(), 5u) << r.out;
}

TEST_F(SerialTest, SilentLineSaysWhy)
{
	// Nothing listens on pty.b(), so the read waits out its time-out and reports it as status 0
	// with an error body.
	auto r = host.call("serial.test", serial_args(pty.a(), kLine, 1));
	EXPECT_EQ(r.status, 0);
	// The message carries the scaled and capped time-out, not the 1 that was asked for.
	EXPECT_EQ(r.out, "{\"error\":\"No response within " + std::to_string(dnp3_timeout(1)) + " s\"}\n");
}

TEST_F(SerialTest, RefusesBadArguments)
{
	const std::string dev = pty.a();
	// Valid 8N1 settings with one extra member appended, for the cases that spoil only that
	// member.
	auto line = [](const std::string &more) { return ",\"baudrate\":9600,\"databits\":8,\"stopbits\":1" + more; };
	// Each case pairs arguments with the expected error and optional detail, and each leaves out
	// or spoils one item. A string baud rate counts as missing, and a time-out of 99 fails DNP3
	// parsing rather than the serial checks. Directories, regular files, missing paths and
	// character devices that are not terminals are all refused as invalid device paths.
	const struct {
		std::string args;
		std::string error;
		std::string detail; // "" when the answer has none
	} cases[] = {
		{ "{\"local_addr\":1,\"remote_addr\":10,\"timeout\":5,\"data_type\":30,\"index\":0,\"count\":4" + kLine +
			  "}",
		  "Missing device path", "" },
		{ serial_args(dev, ",\"databits\":8,\"stopbits\":1"), "Missing baud rate", "" },
		{ serial_args(dev, ",\"baudrate\":9600,\"stopbits\":1"), "Missing data bits", "" },
		{ serial_args(dev, ",\"baudrate\":9600,\"databits\":8"), "Missing stop bits", "" },
		{ serial_args(dev, ",\"baudrate\":\"9600\",\"databits\":8,\"stopbits\":1"), "Missing baud rate", "" },
		{ "{\"local_addr\":1,\"remote_addr\":10,\"timeout\":99,\"data_type\":30,\"index\":0,\"count\":4,"
		  "\"device\":\"" + dev + "\"" + kLine + "}",
		  "Failed to parse DNP3 parameters", "\\\"timeout\\\" 99 is outside 0 to 60" },
		{ "{\"local_addr\":1,\"remote_addr\":10,\"timeout\":5,\"index\":0,\"count\":4,\"device\":\"" + dev +
			  "\"" + kLine + "}",
		  "Failed to parse DNP3 parameters", "" },
		{ serial_args(dev, ",\"baudrate\":12345,\"databits\":8,\"stopbits\":1"), "Invalid serial parameters",
		  "\\\"baudrate\\\" 12345 is not a standard line speed" },
		{ serial_args(dev, ",\"baudrate\":0,\"databits\":8,\"stopbits\":1"), "Invalid serial parameters",
		  "\\\"baudrate\\\" 0 is not a standard line speed" },
		{ serial_args(dev, ",\"baudrate\":9600,\"databits\":9,\"stopbits\":1"), "Invalid serial parameters",
		  "\\\"databits\\\" 9 is outside 5 to 8" },
		{ serial_args(dev, ",\"baudrate\":9600,\"databits\":4,\"stopbits\":1"), "Invalid serial parameters",
		  "\\\"databits\\\" 4 is outside 5 to 8" },
		// one and a half stop bits: Linux cannot set them
		{ serial_args(dev, ",\"baudrate\":9600,\"databits\":8,\"stopbits\":2"), "Invalid serial parameters",
		  "\\\"stopbits\\\" 2 is not 1 (one stop bit) or 3 (two)" },
		{ serial_args(dev, ",\"baudrate\":9600,\"databits\":8,\"stopbits\":0"), "Invalid serial parameters",
		  "\\\"stopbits\\\" 0 is not 1 (one stop bit) or 3 (two)" },
		// 257 would reach the stack as 1
		{ serial_args(dev, ",\"baudrate\":9600,\"databits\":8,\"stopbits\":257"), "Invalid serial parameters",
		  "\\\"stopbits\\\" 257 is not 1 (one stop bit) or 3 (two)" },
		{ serial_args(dev, line(",\"time_duration\":-5")), "Invalid serial parameters",
		  "\\\"time_duration\\\" -5 is negative" },
		{ serial_args(dev, line(",\"parity\":\"evn\"")), "Invalid serial parameters",
		  "\\\"parity\\\" \\\"evn\\\" is not none, even, odd, mark or space" },
		{ serial_args("/tmp", kLine), "Invalid device path", "" },
		{ serial_args(host.uci_dir() + "/dnp3_client", kLine), "Invalid device path", "" },
		{ serial_args("/nonexistent/tty", kLine), "Invalid device path", "" },
		// character devices that are no terminal are never opened
		{ serial_args("/dev/null", kLine), "Invalid device path", "" },
		{ serial_args("/dev/zero", kLine), "Invalid device path", "" },
		{ "{}", "Failed to parse Serial parameters", "" },
	};
	// Every refusal is status 2. The body holds the error text and, when given, a detail whose
	// quotes arrive escaped inside the JSON string.
	for (const auto &c : cases) {
		auto r = host.call("serial.test", c.args);
		EXPECT_EQ(r.status, 2) << c.args;
		std::string want = "{\"error\":\"" + c.error + "\"";
		if (!c.detail.empty())
			want += ",\"detail\":\"" + c.detail + "\"";
		// The whole body is compared, newline included, so any added member fails the case.
		EXPECT_EQ(r.out, want + "}\n") << c.args;
	}
}

} // namespace
