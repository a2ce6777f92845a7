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

std::string serial_args(const std::string &device, const std::string &line, int timeout = 5)
{
	return "{\"local_addr\":1,\"remote_addr\":10,\"timeout\":" + std::to_string(dnp3_timeout(timeout)) +
	       ",\"data_type\":30,\"index\":0,\"count\":4,\"device\":\"" + device + "\"" + line + "}";
}

// The line the simulator runs: 8N1. Parity and flow control are not applied
// locally, whatever the caller asks for.
const std::string kLine = ",\"baudrate\":9600,\"databits\":8,\"stopbits\":1,\"parity\":\"even\","
			  "\"flowcontrol\":\"rts/cts\"";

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
	auto reply = parse_json(r.out);
	auto objects = reply_objects(reply.get());
	ASSERT_EQ(objects.size(), 5u) << r.out;
	EXPECT_EQ(member(objects[4], "index"), "4");
	EXPECT_EQ(member(objects[4], "data_type"), "ANALOG");

	// an open delay within the time-out: the read still comes
	r = host.call("serial.test", serial_args(pty.a(), kLine + ",\"time_duration\":300"));
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(reply_objects(parse_json(r.out).get()).size(), 5u) << r.out;
}

TEST_F(SerialTest, SilentLineGivesAnEmptyReply)
{
	auto r = host.call("serial.test", serial_args(pty.a(), kLine, 1));
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "{}\n");
}

TEST_F(SerialTest, RefusesBadArguments)
{
	const std::string dev = pty.a();
	const struct {
		std::string args;
		std::string error;
	} cases[] = {
		{ "{\"local_addr\":1,\"remote_addr\":10,\"timeout\":5,\"data_type\":30,\"index\":0,\"count\":4" + kLine +
			  "}",
		  "Missing device path" },
		{ serial_args(dev, ",\"databits\":8,\"stopbits\":1"), "Missing baud rate" },
		{ serial_args(dev, ",\"baudrate\":9600,\"stopbits\":1"), "Missing data bits" },
		{ serial_args(dev, ",\"baudrate\":9600,\"databits\":8"), "Missing stop bits" },
		{ serial_args(dev, ",\"baudrate\":\"9600\",\"databits\":8,\"stopbits\":1"), "Missing baud rate" },
		{ "{\"local_addr\":1,\"remote_addr\":10,\"timeout\":99,\"data_type\":30,\"index\":0,\"count\":4,"
		  "\"device\":\"" + dev + "\"" + kLine + "}",
		  "Failed to parse DNP3 parameters" },
		{ "{\"local_addr\":1,\"remote_addr\":10,\"timeout\":5,\"index\":0,\"count\":4,\"device\":\"" + dev +
			  "\"" + kLine + "}",
		  "Failed to parse DNP3 parameters" },
		{ serial_args(dev, ",\"baudrate\":12345,\"databits\":8,\"stopbits\":1"), "Invalid serial parameters" },
		{ serial_args(dev, ",\"baudrate\":0,\"databits\":8,\"stopbits\":1"), "Invalid serial parameters" },
		{ serial_args(dev, ",\"baudrate\":9600,\"databits\":9,\"stopbits\":1"), "Invalid serial parameters" },
		{ serial_args(dev, ",\"baudrate\":9600,\"databits\":4,\"stopbits\":1"), "Invalid serial parameters" },
		// one and a half stop bits: Linux cannot set them
		{ serial_args(dev, ",\"baudrate\":9600,\"databits\":8,\"stopbits\":2"), "Invalid serial parameters" },
		{ serial_args(dev, ",\"baudrate\":9600,\"databits\":8,\"stopbits\":1,\"time_duration\":-5"),
		  "Invalid serial parameters" },
		{ serial_args("/tmp", kLine), "Invalid device path" },
		{ serial_args(host.uci_dir() + "/dnp3_client", kLine), "Invalid device path" },
		{ serial_args("/nonexistent/tty", kLine), "Invalid device path" },
		{ "{}", "Failed to parse Serial parameters" },
	};
	for (const auto &c : cases) {
		auto r = host.call("serial.test", c.args);
		EXPECT_EQ(r.status, 2) << c.args;
		EXPECT_EQ(r.out, "{\"error\":\"" + c.error + "\"}\n") << c.args;
	}
}

} // namespace
