// With the DNP3 application on the bus, the test methods are forwarded to it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "plugin_env.h"
#include "time_scale.h"

namespace {

class ForwardTest : public ::testing::Test {
protected:
	PluginHost host;
};

const std::string kAnswer =
	"{\"data\":[{\"index\":4,\"data_type\":\"ANALOG\",\"time\":1700000000000,\"flags\":1,\"value\":12.500000}]}";

TEST_F(ForwardTest, CallGoesToTheApplicationUnchanged)
{
	AppStub app(host.bus(), { "--reply", kAnswer, "--reply", "{\"data\":[]}" });

	// the application gets the message as it came, arguments the plug-in itself would refuse included
	const std::string args = "{\"device\":\"/dev/ttyS1\",\"parity\":\"even\",\"flowcontrol\":\"xon/xoff\","
				 "\"baudrate\":12345,\"extra\":true}";
	auto r = host.call("serial.test", args);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, kAnswer + "\n{\"data\":[]}\n");
	EXPECT_EQ(app.record(), "serial.test " + args + "\n");

	r = host.call("tcp.test", "{\"ip\":\"10.0.0.1\"}");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, kAnswer + "\n{\"data\":[]}\n");
}

TEST_F(ForwardTest, ApplicationThatNeverAnswersGivesStatusFive)
{
	AppStub app(host.bus(), { "--silent" });

	auto start = std::chrono::steady_clock::now();
	auto r = host.call("tcp.test", "{\"ip\":\"10.0.0.1\"}");
	auto waited = std::chrono::steady_clock::now() - start;
	EXPECT_EQ(r.status, 5);
	EXPECT_EQ(r.out, "{\"error\":\"Failed to invoke app method tcp.test (err: 7)\"}\n");
	// the forwarding time-out, not the caller's
	EXPECT_GE(waited, std::chrono::milliseconds(4900));
}

TEST_F(ForwardTest, WithoutTheApplicationTheCallIsLocal)
{
	{
		AppStub app(host.bus(), { "--reply", kAnswer });
		EXPECT_EQ(host.call("tcp.test", "{}").out, kAnswer + "\n");
	}
	// gone again: the plug-in checks the arguments itself
	auto r = host.call("tcp.test", "{}");
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.out, "{\"error\":\"Failed to parse TCP parameters\"}\n");
}

} // namespace
