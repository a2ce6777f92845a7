// "get_tags" and "get_tag_value" over the configured read requests, read
// locally from dnp3-outstation or through the DNP3 application.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package_text.h"
#include "plugin_env.h"

namespace {

// Builds the options of one configured read request: the client it belongs to, given by section
// name, and its data type, first index and count as text, laid over what instance(client) gives.
Options request(const std::string &client, const std::string &type, const std::string &index,
		const std::string &count)
{
	return with(instance(client), { { "data_type", type }, { "index", index }, { "count", count } });
}

// The package every TagsTest reads. Client 1 points at the outstation's port and owns r1 (type 30,
// index 0, count 9) and r2 (type 20, index 2, count 4, named "energy"). Client 2 is disabled, has
// its name removed and owns r3 (type 1, index 0, count 3). The tags come back in section order:
// 1.r1, 1.r2, 2.r3.
std::string package(int port)
{
	// Turned into text once because both client sections need it.
	const std::string p = std::to_string(port);
	return std::string(kTracePackage) + section("tcp_client", "1", with(kTcp, { { "port", p } })) +
	       section("instance", "r1", request("1", "30", "0", "9")) +
	       section("instance", "r2", with(request("1", "20", "2", "4"), { { "name", "energy" } })) +
	       // a disabled TCP client still gives tags
	       section("tcp_client", "2", with(kTcp, { { "port", p }, { "enabled", "0" }, { "name", std::nullopt } })) +
	       section("instance", "r3", request("2", "1", "0", "3"));
}

// Collects the "values" array of a call's output as doubles. A reply that does not parse, or that
// has no "values", gives an empty vector, so a failed read never equals an expected non-empty
// list.
std::vector<double> values(const testkit::Run &r)
{
	std::vector<double> out;
	auto reply = parse_json(r.out);
	json_object *list = nullptr;
	if (!reply || !json_object_object_get_ex(reply.get(), "values", &list))
		return out;
	for (size_t i = 0; i < json_object_array_length(list); i++)
		out.push_back(json_object_get_double(json_object_array_get_idx(list, i)));
	return out;
}

// Every test gets a running outstation at address 10 for master 1. Its values change only every
// 3600000 ms, so they stay still for the whole test, and a host is configured to reach it.
class TagsTest : public ::testing::Test {
protected:
	// os must stay declared before host: members are built in declaration order, and host's
	// package needs os.port().
	TagsTest() : os({ "--address", "10", "--master", "1", "--change-ms", "3600000" }), host(package(os.port())) {}

	Outstation os;
	PluginHost host;
};

TEST_F(TagsTest, ListsEveryConfiguredRequest)
{
	// The arguments are ignored: a member get_tags does not know still lists every tag.
	auto r = host.call("get_tags", "{\"anything\":1}");
	ASSERT_EQ(r.status, 0);
	auto reply = parse_json(r.out);
	json_object *tags = nullptr;
	ASSERT_TRUE(json_object_object_get_ex(reply.get(), "tags", &tags)) << r.out;
	// Three tags: r3 is listed even though its TCP client is disabled.
	ASSERT_EQ(json_object_array_length(tags), 3u) << r.out;

	// The count is the configured count minus the index plus one: r1 gives 9 - 0 + 1 = 10, r2
	// gives 4 - 2 + 1 = 3, r3 gives 3 - 0 + 1 = 4. Client 2 lost its name, so its description has
	// nothing after "Client:". Requests without their own name show "temp".
	const struct {
		const char *id, *description, *type, *count;
	} want[] = {
		{ "1.r1", "Client: plc | Request: temp", "11", "10" },
		{ "1.r2", "Client: plc | Request: energy", "7", "3" },
		{ "2.r3", "Client:  | Request: temp", "1", "4" },
	};
	for (size_t i = 0; i < 3; i++) {
		json_object *t = json_object_array_get_idx(tags, i);
		EXPECT_EQ(member(t, "id"), want[i].id);
		EXPECT_EQ(member(t, "description"), want[i].description);
		EXPECT_EQ(member(t, "source"), "dnp3_client");
		EXPECT_EQ(member(t, "type"), want[i].type);
		EXPECT_EQ(member(t, "count"), want[i].count);
	}
}

TEST_F(TagsTest, ReadsValuesFromTheOutstation)
{
	// With no index or count, the tag's whole range is read. The expected numbers are the
	// outstation's i * 1.5 for i 0..9, rounded half away from zero, so 1.5 gives 2 and 4.5 gives
	// 5.
	auto r = host.call("get_tag_value", "{\"id\":\"1.r1\"}");
	ASSERT_EQ(r.status, 0) << r.out;
	EXPECT_EQ(values(r), (std::vector<double>{ 0, 2, 3, 5, 6, 8, 9, 11, 12, 14 })) << r.out;

	// The index counts from the tag's first point, so position 1 of r2 is outstation index 3. A
	// count of 5 runs past the tag's three points and is cut at its end, leaving two values,
	// rather than refused.
	r = host.call("get_tag_value", "{\"id\":\"1.r2\",\"index\":1,\"count\":5}");
	ASSERT_EQ(r.status, 0) << r.out;
	EXPECT_EQ(values(r), (std::vector<double>{ 103, 104 })) << r.out;

	// A tag of a disabled client is still read.
	r = host.call("get_tag_value", "{\"id\":\"2.r3\"}");
	ASSERT_EQ(r.status, 0) << r.out;
	EXPECT_EQ(values(r), (std::vector<double>{ 0, 1, 0, 1 })) << r.out;
}

// Status 2 covers a malformed read: an index or count given alone, an index of 10 (one past r1's
// last position 9), a negative index, or an id that is missing or not a string. Status 4 covers an
// id no tag has, including an empty one. Each gives "{}".
TEST_F(TagsTest, RefusesBadReads)
{
	const struct {
		std::string args;
		int status;
	} cases[] = {
		{ "{\"id\":\"1.r1\",\"index\":0}", 2 },
		{ "{\"id\":\"1.r1\",\"count\":2}", 2 },
		{ "{\"id\":\"1.r1\",\"index\":10,\"count\":1}", 2 },
		{ "{\"id\":\"1.r1\",\"index\":-1,\"count\":1}", 2 },
		{ "{\"index\":0,\"count\":1}", 2 },
		{ "{\"id\":5}", 2 },
		{ "{}", 2 },
		{ "{\"id\":\"1.r9\"}", 4 },
		{ "{\"id\":\"\"}", 4 },
	};
	for (const auto &c : cases) {
		auto r = host.call("get_tag_value", c.args);
		EXPECT_EQ(r.status, c.status) << c.args;
		EXPECT_EQ(r.out, "{}\n") << c.args;
	}
}

TEST_F(TagsTest, UnansweredReadIsNotFound)
{
	// With the outstation gone the read gets no answer and reports not found, the same as an
	// unknown id.
	os.stop();
	auto r = host.call("get_tag_value", "{\"id\":\"1.r1\"}");
	EXPECT_EQ(r.status, 4);
	EXPECT_EQ(r.out, "{}\n");
}

TEST_F(TagsTest, BrokenConfigurationGivesStatusNine)
{
	// The unterminated quote makes the package unreadable. That gives status 9 and no output at
	// all, not the "{}" of the other failures.
	host.write_package("config tcp_client '1\n");
	auto r = host.call("get_tags", "{}");
	EXPECT_EQ(r.status, 9);
	EXPECT_EQ(r.out, "");
}

// Application replies of every shape: entries that do not fit are skipped
// one by one, and a read in which any point of the tag got no value (never
// sent, or sent with another type) answers as not found, never with a zero
// that was not read.
TEST_F(TagsTest, ForwardedReadsTakeWhatFitsFromTheApplicationReply)
{
	// The value text goes in unquoted, so a caller passes its own quotes for a string value such
	// as "\"N/A\"".
	auto entry = [](int index, const std::string &type, const std::string &value) {
		return "{\"index\":" + std::to_string(index) + ",\"data_type\":\"" + type +
		       "\",\"time\":1,\"flags\":1,\"value\":" + value + "}";
	};
	// points first..last as ANALOG entries of value index * step
	auto analogs = [&](int first, int last, int step) {
		// Entries joined by commas without brackets: analogs(0, 2, 10) gives values 0, 10 and 20
		// at indices 0, 1 and 2.
		std::string out;
		for (int i = first; i <= last; i++)
			out += (out.empty() ? "" : ",") + entry(i, "ANALOG", std::to_string(i * step));
		return out;
	};
	// The result expected whenever each of r1's ten points arrives as an ANALOG of index * 10.
	const std::vector<double> tens = { 0, 10, 20, 30, 40, 50, 60, 70, 80, 90 };
	// Reply texts are handed to the stub in order. A missing, wrongly typed or error point among
	// 0..9 makes the read not found. Entries that are not objects, or whose index is outside 0..9,
	// are skipped. When two replies come, the second one's values are taken.
	const struct {
		const char *what;
		std::vector<std::string> replies;
		int status;
		std::vector<double> values;
	} cases[] = {
		{ "every point", { "{\"data\":[" + analogs(0, 9, 10) + "]}" }, 0, tens },
		{ "integer and double values",
		  { "{\"data\":[" + analogs(0, 3, 10) + "," + entry(4, "ANALOG", "12.500000") + "," + analogs(5, 9, 10) +
		    "]}" },
		  0, { 0, 10, 20, 30, 12.5, 50, 60, 70, 80, 90 } },
		{ "two points only", { "{\"data\":[" + entry(4, "ANALOG", "12.500000") + "," + entry(0, "ANALOG", "7") + "]}" },
		  4, {} },
		{ "no data", { "{\"points\":[" + analogs(0, 9, 10) + "]}" }, 4, {} },
		{ "empty reply", { "{}" }, 4, {} },
		{ "data not an array", { "{\"data\":" + entry(4, "ANALOG", "1") + "}" }, 4, {} },
		{ "non-table entries beside every point", { "{\"data\":[\"x\",3,[1]," + analogs(0, 9, 10) + "]}" }, 0, tens },
		{ "a value of a wrong type", { "{\"data\":[" + analogs(0, 8, 10) + "," + entry(9, "ANALOG", "\"N/A\"") + "]}" },
		  4, {} },
		{ "a point of another type", { "{\"data\":[" + analogs(0, 8, 10) + "," + entry(9, "COUNTER", "5") + "]}" },
		  4, {} },
		{ "an error entry", { "{\"data\":[" + analogs(0, 8, 10) + ",{\"error\":\"Test failed\"}]}" }, 4, {} },
		{ "out of range beside every point",
		  { "{\"data\":[" + entry(10, "ANALOG", "1") + "," + entry(-1, "ANALOG", "1") + "," + analogs(0, 9, 10) +
		    "]}" },
		  0, tens },
		{ "missing fields", { "{\"data\":[" + analogs(0, 8, 10) + ",{\"index\":9,\"value\":1}]}" }, 4, {} },
		{ "several data arrays", { "[{\"data\":[" + analogs(0, 4, 10) + "]},{\"data\":[" + analogs(5, 9, 10) + "]}]" },
		  0, tens },
		{ "last message counts", { "{\"data\":[" + analogs(0, 9, 1) + "]}", "{\"data\":[" + analogs(0, 9, 10) + "]}" },
		  0, tens },
	};
	for (const auto &c : cases) {
		std::vector<std::string> args;
		for (const auto &text : c.replies) {
			args.push_back("--reply");
			args.push_back(text);
		}
		// A fresh stub on the host's bus for each case, so one case's replies and record never
		// reach the next. While it exists the read is forwarded to it.
		AppStub app(host.bus(), args);
		auto r = host.call("get_tag_value", "{\"id\":\"1.r1\"}");
		EXPECT_EQ(r.status, c.status) << c.what << ": " << r.out;
		EXPECT_EQ(values(r), c.values) << c.what << ": " << r.out;
		// The stub must record exactly one tcp.test call carrying r1's configured type, index and
		// count and the outstation's port.
		EXPECT_EQ(app.record(), "tcp.test {\"name\":\"temp\",\"data_type\":30,\"index\":0,\"count\":9,"
					"\"local_addr\":1,\"remote_addr\":10,\"timeout\":5,\"ip\":\"127.0.0.1\",\"port\":" +
						std::to_string(os.port()) + "}\n")
			<< c.what;
	}
}

// Points the outstation does not have: the local read is not found either.
TEST_F(TagsTest, LocalReadOfMissingPointsIsNotFound)
{
	// r4 is added to the same package. Its range reaches far past the points the outstation holds,
	// and even a read of its first two positions is not found.
	host.write_package(package(os.port()) + section("instance", "r4", request("1", "30", "5", "20000")));
	auto r = host.call("get_tag_value", "{\"id\":\"1.r4\",\"index\":0,\"count\":2}");
	EXPECT_EQ(r.status, 4) << r.out;
	EXPECT_EQ(r.out, "{}\n");
}

TEST(SerialTagsTest, ForwardedReadCarriesTheLineSettingsAsText)
{
	PtyPair pty;
	// Client 3 is a serial client whose device is one end of the pty pair.
	PluginHost host(std::string(kTracePackage) + section("serial_client", "3", with(kSerial, { { "device", pty.a() } })) +
			section("instance", "r1", request("3", "20", "0", "1")));
	// r1 has index 0 and count 1, so it covers two points. The second value is the largest 32-bit
	// unsigned number, which must come back whole as 4294967295, not as a negative number.
	AppStub app(host.bus(), { "--reply", "{\"data\":[{\"index\":0,\"data_type\":\"COUNTER\",\"value\":0},"
				   "{\"index\":1,\"data_type\":\"COUNTER\",\"value\":4294967295}]}" });

	auto r = host.call("get_tag_value", "{\"id\":\"3.r1\"}");
	EXPECT_EQ(r.status, 0) << r.out;
	EXPECT_EQ(values(r), (std::vector<double>{ 0, 4294967295.0 })) << r.out;
	// Parity and flow control are forwarded as text, while the other line settings stay numbers.
	EXPECT_EQ(app.record(), "serial.test {\"name\":\"temp\",\"data_type\":20,\"index\":0,\"count\":1,\"local_addr\":2,"
				"\"remote_addr\":20,\"timeout\":7,\"device\":\"" + pty.a() + "\",\"baudrate\":19200,"
				"\"databits\":7,\"stopbits\":3,\"time_duration\":250,\"parity\":\"odd\","
				"\"flowcontrol\":\"rts/cts\"}\n");
}

} // namespace
