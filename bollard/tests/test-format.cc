// ASDUs written byte by byte from the standard's element layouts (104
// sizes: COT 2, CA 2, IOA 3), decoded by the IEC library, formatted and
// rendered as JSON the way replies and stored measurements are.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ubox.h"

#include "config.h"
#include "format.h"
#include "logger.h"
#include "syslog_capture.h"

namespace {

// Each time tag is defined once and shared by the table rows. A row appends CP24 or CP56 to its
// element octets and expects the matching JSON or log text, so changing one of these strings
// changes every row that uses it.
const std::string CP24 = "39 30 11";                // 12.345 s, minute 17
const std::string CP56 = "2E 16 04 03 02 01 19";    // 2025-01-02 03:04:05.678 UTC
// The trailing comma lets a row put this text in front of its other fields, because the formatter
// writes the CP24 tag before quality and value. A CP56 tag becomes a single timestamp field
// instead, and the log line gets it as TS_LOG.
const std::string CP24_JSON = R"("CP24Time2a":{"milliseconds":345,"seconds":12,"minutes":17},)";
const std::string TS_JSON = R"("timestamp":1735787045678,)";
const std::string TS_LOG = ", Timestamp: 1735787045678";

// Spaces are skipped and every other position is read as a two-digit pair, so "14 00" gives {0x14,
// 0x00}. A pair must not be split by a space, and a lone digit at the end is read as one byte.
std::vector<uint8_t> hex(const std::string &s)
{
	std::vector<uint8_t> out;
	for (size_t i = 0; i < s.size();) {
		if (s[i] == ' ') {
			i++;
			continue;
		}
		out.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
		i += 2;
	}
	return out;
}

// One object, cause 20 (interrogated by station), CA 1, IOA 100.
std::vector<uint8_t> asdu_bytes(int type, const std::string &element, const std::string &cot = "14 00",
				const std::string &ioa = "64 00 00")
{
	// Three chars hold two uppercase hex digits and the terminator, so type 13 becomes "0D". The
	// header that follows is the type, a VSQ of one object, the COT octets, CA 1 low octet first,
	// and the IOA, with the element after it.
	char t[4];
	snprintf(t, sizeof(t), "%02X", type);
	return hex(std::string(t) + " 01 " + cot + " 01 00 " + ioa + " " + element);
}

// The message is anchored at both ends and every regex metacharacter is escaped, so a log line
// must equal the message exactly. For example, "(normalized) ... 0.500" becomes "^\(normalized\)
// ... 0\.500$".
std::string regex_quote(const std::string &s)
{
	std::string out = "^";
	for (char c : s) {
		if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
			out += '\\';
		out += c;
	}
	return out + "$";
}

// Holds the raw octets, the ASDU decoded from them, and that ASDU's first information object. io
// stays null when decoding fails, which is why every test asserts on it before formatting.
struct Asdu {
	// In the library's parameter order, the 2, 2 and 3 here are the COT, CA and IOA sizes. They
	// must match the octets asdu_bytes writes, or the element would be read from the wrong offset.
	sCS101_AppLayerParameters params{1, 1, 2, 0, 2, 3, 249};
	std::vector<uint8_t> bytes;
	CS101_ASDU asdu = nullptr;
	InformationObject io = nullptr;

	explicit Asdu(std::vector<uint8_t> b) : bytes(std::move(b))
	{
		// The library returns null when it cannot decode the buffer with these sizes; in that case
		// no element is fetched and io keeps its null default.
		asdu = CS101_ASDU_createFromBuffer(&params, bytes.data(), static_cast<int>(bytes.size()));
		if (asdu)
			io = CS101_ASDU_getElement(asdu, 0);
	}
	// The element and the ASDU are separate library objects, so each is destroyed on its own,
	// element first. The null checks cover a failed decode.
	~Asdu()
	{
		if (io)
			InformationObject_destroy(io);
		if (asdu)
			CS101_ASDU_destroy(asdu);
	}
};

// Each test formats into buf and compares the JSON it renders. It also checks, through the capture
// begun in SetUp, the line the formatter sent to the system log.
class Format : public ::testing::Test {
protected:
	// The logger is set up once per suite with syslog output, so every test's formatter lines
	// reach the capture.
	static void SetUpTestSuite() { logger_init(0, LOGGER_FLAG_SYSLOG, "iec60870_client"); }

	void SetUp() override
	{
		// The formatter begins each log line with this name, which is where every expected "Client
		// rtu1: Received ..." comes from.
		client.name = const_cast<char *>("rtu1");
		// Every test starts from an empty table, which json() renders as "{}".
		blobmsg_buf_init(&buf);
		// The capture has to be running before anything is formatted, or the lines a test expects
		// could be missed; if it fails to start, the test stops here.
		ASSERT_EQ(syslog_capture_begin(&capture, nullptr), 0);
	}
	void TearDown() override { blob_buf_free(&buf); }

	// The library's string is copied out and freed. A null result becomes "(null)" so that a
	// comparison fails with readable text instead of crashing.
	std::string json()
	{
		char *s = blobmsg_format_json(buf.head, true);
		std::string out = s ? s : "(null)";
		free(s);
		return out;
	}

	// Waits for a line from this process that matches the whole message literally, and fails with
	// the message if none arrives before the limit.
	void expect_logged(const std::string &message)
	{
		EXPECT_EQ(syslog_capture_wait(&capture, getpid(), regex_quote(message).c_str(), 5000, nullptr), 0)
			<< "not in the system log: " << message;
	}

	// A line logged after the code under test; once it is there, every
	// earlier line of this process is there too.
	void expect_not_logged(const std::string &pattern)
	{
		// The pointer makes the marker text specific to this fixture object, so the wait looks for
		// this call's line and not for some other marker text.
		_log(0, "format test marker %p", static_cast<void *>(this));
		char marker[64];
		snprintf(marker, sizeof(marker), "^format test marker %p$", static_cast<void *>(this));
		ASSERT_EQ(syslog_capture_wait(&capture, getpid(), marker, 5000, nullptr), 0);
		// A zero count means something only once the marker has been seen. Counting straight away
		// could pass simply because an unwanted line had not arrived yet. The pattern is a plain
		// regex and is not quoted.
		EXPECT_EQ(syslog_capture_count(&capture, getpid(), pattern.c_str()), 0);
	}

	// Zero-initialised; SetUp sets only the name.
	iec_client client{};
	blob_buf buf{};
	syslog_capture capture{};
};

// One row per monitoring type: the element octets that follow the IOA, the fields expected in buf,
// and the log text.
struct TypeCase {
	int type;
	std::string element;
	std::string json;   // the fields, without braces
	std::string log;    // after "Client rtu1: Received "
};

// Types 1 to 21 and 30 to 40 each appear once. Types 8 and 16 log the value unsigned but render it
// signed in JSON: type 16 is 4294967295 in the log and -1 in JSON. Types 11 and 21 expect no
// quality field.
const TypeCase type_cases[] = {
	{1, "01", R"("quality":"GOOD","value":true)", "Single-point information - IOA: 100, Value: 1"},
	{2, "90 " + CP24, CP24_JSON + R"("quality":"BLOCKED INVALID","value":false)",
	 "Single-point information with quality - IOA: 100, Value: 0"},
	{3, "02", R"("quality":"GOOD","value":2)", "Double-point information - IOA: 100, Value: 2"},
	{4, "21 " + CP24, CP24_JSON + R"("quality":"SUBSTITUTED","value":1)",
	 "Double-point information with quality - IOA: 100, Value: 1"},
	{5, "7F 01", R"("quality":"OVERFLOW","value":-1)", "Step position - IOA: 100, Value: -1"},
	{6, "85 00 " + CP24, CP24_JSON + R"("quality":"GOOD","value":5)",
	 "Step position with quality - IOA: 100, Value: 5"},
	{7, "78 56 34 12 40", R"("quality":"NON_TOPICAL","value":305419896)",
	 "Bit string - IOA: 100, Value: 305419896"},
	{8, "01 00 00 80 00 " + CP24, CP24_JSON + R"("quality":"GOOD","value":-2147483647)",
	 "Bit string with quality - IOA: 100, Value: 2147483649"},
	{9, "00 40 00", R"("quality":"GOOD","value":0.500000)",
	 "Measured value (normalized) - IOA: 100, Value: 0.500"},
	{10, "00 80 80 " + CP24, CP24_JSON + R"("quality":"INVALID","value":-1.000000)",
	 "Measured value (normalized) with quality - IOA: 100, Value: -1.000"},
	{11, "18 FC 10", R"("value":-1000)", "Measured value (scaled) - IOA: 100, Value: -1000"},
	{12, "E8 03 20 " + CP24, CP24_JSON + R"("quality":"SUBSTITUTED","value":1000)",
	 "Measured value (scaled) with quality - IOA: 100, Value: 1000"},
	{13, "00 00 C0 3F 00", R"("quality":"GOOD","value":1.500000)",
	 "Measured value (short floating point) - IOA: 100, Value: 1.500"},
	{14, "00 00 44 C1 01 " + CP24, CP24_JSON + R"("quality":"OVERFLOW","value":-12.250000)",
	 "Measured value (short floating point) with quality - IOA: 100, Value: -12.250"},
	{15, "10 27 00 00 A3", R"("sequence_number":3,"BCR":"CARRY INVALID","value":10000)",
	 "Integrated totals - IOA: 100, Value: 10000"},
	{16, "FF FF FF FF 41 " + CP24, CP24_JSON + R"("sequence_number":1,"BCR":"ADJUSTED VALID","value":-1)",
	 "Integrated totals with quality - IOA: 100, Value: 4294967295"},
	{17, "0A E8 03 " + CP24,
	 CP24_JSON + R"("elapsed_time_ms":1000,"event_state":"ON","quality":"ELAPSED_TIME_INVALID")",
	 "Event of protection equipment - IOA: 100"},
	{18, "11 00 10 00 " + CP24,
	 CP24_JSON + R"("start_event":"GS SIE","quality":"GOOD","elapsed_time_ms":16)",
	 "Packed start events of protection equipment - IOA: 100, StartEvent: GS SIE"},
	{19, "0F 84 20 00 " + CP24,
	 CP24_JSON + R"("quality":"RESERVED INVALID","output_circuit_info":"GC CL1 CL2 CL3","operating_time_ms":32)",
	 "Packed output circuit info - IOA: 100, OCI: GC CL1 CL2 CL3"},
	{20, "05 00 01 80 00",
	 R"("quality":"GOOD","SCD":{"ST":[true,false,true,false,false,false,false,false,)"
	 R"(false,false,false,false,false,false,false,false],)"
	 R"("CD":[true,false,false,false,false,false,false,false,false,false,false,false,false,false,false,true]})",
	 "Packed single point with SCD - IOA: 100"},
	{21, "00 C0", R"("value":-0.500000)",
	 "Measured value (normalized without quality) - IOA: 100, Value: -0.500"},
	{30, "01 " + CP56, TS_JSON + R"("quality":"GOOD","value":true)",
	 "Single-point information with quality - IOA: 100, Value: 1" + TS_LOG},
	{31, "03 " + CP56, TS_JSON + R"("quality":"GOOD","value":3)",
	 "Double-point information with quality - IOA: 100, Value: 3" + TS_LOG},
	{32, "40 00 " + CP56, TS_JSON + R"("quality":"GOOD","value":-64)",
	 "Step position with quality - IOA: 100, Value: -64" + TS_LOG},
	{33, "0F 00 00 00 00 " + CP56, TS_JSON + R"("quality":"GOOD","value":15)",
	 "Bit string with quality - IOA: 100, Value: 15" + TS_LOG},
	{34, "00 C0 00 " + CP56, TS_JSON + R"("quality":"GOOD","value":-0.500000)",
	 "Measured value (normalized) with quality - IOA: 100, Value: -0.500" + TS_LOG},
	{35, "00 80 00 " + CP56, TS_JSON + R"("quality":"GOOD","value":-32768)",
	 "Measured value (scaled) with quality - IOA: 100, Value: -32768" + TS_LOG},
	{36, "79 E9 F6 42 00 " + CP56, TS_JSON + R"("quality":"GOOD","value":123.456001)",
	 "Measured value (short floating point) with quality - IOA: 100, Value: 123.456" + TS_LOG},
	{37, "01 00 00 00 1F " + CP56, TS_JSON + R"("sequence_number":31,"BCR":"VALID","value":1)",
	 "Integrated totals with quality - IOA: 100, Value: 1" + TS_LOG},
	{38, "01 00 00 " + CP56, TS_JSON + R"("elapsed_time_ms":0,"event_state":"OFF","quality":"GOOD")",
	 "Event of protection equipment - IOA: 100" + TS_LOG},
	{39, "00 08 05 00 " + CP56,
	 TS_JSON + R"("start_event":"NONE","quality":"ELAPSED_TIME_INVALID","elapsed_time_ms":5)",
	 "Packed start events of protection equipment - IOA: 100, StartEvent: NONE" + TS_LOG},
	{40, "02 00 07 00 " + CP56,
	 TS_JSON + R"("quality":"GOOD","output_circuit_info":"CL1","operating_time_ms":7)",
	 "Packed output circuit info - IOA: 100, OCI: CL1" + TS_LOG},
};

} // namespace

// SCOPED_TRACE tags each failure with its type because a single test walks the whole table.
TEST_F(Format, EverySupportedType)
{
	for (const auto &c : type_cases) {
		SCOPED_TRACE("type " + std::to_string(c.type));
		Asdu a(asdu_bytes(c.type, c.element));
		ASSERT_NE(a.io, nullptr);
		// Re-initialising per row means each comparison sees only that row's fields, with nothing
		// left over from the row before.
		blobmsg_buf_init(&buf);
		format_data_blobmsg(&buf, a.io, c.type, &client);
		EXPECT_EQ(json(), "{" + c.json + "}");
		expect_logged("Client rtu1: Received " + c.log);
	}
}

TEST_F(Format, InterrogationCommand)
{
	// Interrogation uses IOA 0. The element octet is what the formatter turns into QOI.
	Asdu a(asdu_bytes(C_IC_NA_1, "14", "47 00", "00 00 00"));  // negative activation confirmation
	ASSERT_NE(a.io, nullptr);
	// The negative flag belongs to the ASDU, not the element, so the test adds it itself; the
	// formatter then writes QOI alongside it.
	blobmsg_add_u8(&buf, "negative", CS101_ASDU_isNegative(a.asdu));
	format_data_blobmsg(&buf, a.io, C_IC_NA_1, &client);
	EXPECT_EQ(json(), R"({"negative":true,"QOI":true})");
	expect_logged("Client rtu1: Received Interrogation command - IOA: 0");
}

TEST_F(Format, UnsupportedTypesAddNothing)
{
	// A single element is reused for every type in the list, because for these types only the
	// logged line matters.
	Asdu a(asdu_bytes(C_SC_NA_1, "01"));  // a command
	ASSERT_NE(a.io, nullptr);
	// The list mixes non-monitoring types, 22 (which falls in the gap between the table's 21 and
	// 30), and the out-of-range values -1 and 255. Each one only logs, so the shared buf must
	// still be empty at the end.
	for (int type : {int(C_SC_NA_1), int(M_EI_NA_1), int(C_RD_NA_1), 22, -1, 255}) {
		format_data_blobmsg(&buf, a.io, type, &client);
		expect_logged("Client rtu1: Received unsupported ASDU type " + std::to_string(type));
	}
	EXPECT_EQ(json(), "{}");
}

TEST_F(Format, NullElement)
{
	// For monitoring types, a null element adds no fields and logs no "Received" line.
	format_data_blobmsg(&buf, nullptr, M_ME_NC_1, &client);
	format_data_blobmsg(&buf, nullptr, M_SP_TB_1, &client);
	EXPECT_EQ(json(), "{}");
	expect_not_logged("Received (Measured|Single)");

	// The interrogation line comes before the element is looked at.
	format_data_blobmsg(&buf, nullptr, C_IC_NA_1, &client);
	EXPECT_EQ(json(), "{}");
	expect_logged("Client rtu1: Received Interrogation command - IOA: 0");
}

TEST_F(Format, NestsAtTheCurrentLevel)
{
	Asdu a(asdu_bytes(M_ME_NB_1, "2A 00 00"));
	ASSERT_NE(a.io, nullptr);
	// The formatter writes into whatever table is open, so opening "data" first puts its fields
	// inside that table rather than at the top level.
	void *entry = blobmsg_open_table(&buf, "data");
	format_data_blobmsg(&buf, a.io, M_ME_NB_1, &client);
	blobmsg_close_table(&buf, entry);
	EXPECT_EQ(json(), R"({"data":{"value":42}})");
}

// One flag value and the exact text it must produce.
struct FlagCase {
	const char *what;
	unsigned int value;
	const char *text;
};

TEST(FlagTexts, QualityOciStartEvent)
{
	// With every bit set, the words come out from the lowest named bit up. A lone bit that has no
	// name gives an empty string, not GOOD.
	const FlagCase quality[] = {
		{"good", 0x00, "GOOD"},
		{"blocked invalid", 0x90, "BLOCKED INVALID"},
		{"bit without text", 0x02, ""},
		{"every bit", 0xFF, "OVERFLOW RESERVED ELAPSED_TIME_INVALID BLOCKED SUBSTITUTED NON_TOPICAL INVALID"},
	};
	// NONE comes only from a zero value. Reserved bits on their own give an empty string, and
	// alongside GC they are ignored.
	const FlagCase oci[] = {
		{"none", 0x00, "NONE"},
		{"all four", 0x0F, "GC CL1 CL2 CL3"},
		{"reserved bits only", 0xF0, ""},
		{"general and reserved", 0x31, "GC"},
	};
	const FlagCase spe[] = {
		{"none", 0x00, "NONE"},
		{"general and earth", 0x11, "GS SIE"},
		{"every bit", 0xFF, "GS SL1 SL2 SL3 SIE SRD RES1 RES2"},
	};
	// These functions return heap strings that the caller must free. check asserts the result is
	// non-null before comparing, and frees it afterwards.
	auto check = [](const char *fn, const FlagCase &c, char *got) {
		ASSERT_NE(got, nullptr) << fn << " " << c.what;
		EXPECT_STREQ(got, c.text) << fn << " " << c.what;
		free(got);
	};
	for (const auto &c : quality)
		check("Quality_toString", c, Quality_toString(static_cast<QualityDescriptor>(c.value)));
	for (const auto &c : oci)
		check("OutputCircuitInfo_toString", c, OutputCircuitInfo_toString(static_cast<OutputCircuitInfo>(c.value)));
	for (const auto &c : spe)
		check("StartEvent_toString", c, StartEvent_toString(static_cast<StartEvent>(c.value)));
}

TEST(FlagTexts, CounterReading)
{
	// Octet 5 of a BCR: sequence number in bits 0-4, CY 0x20, CA 0x40, IV 0x80.
	const FlagCase cases[] = {
		{"no flags", 0x07, "VALID"},
		{"carry and invalid", 0xA0, "CARRY INVALID"},
		{"adjusted", 0x40, "ADJUSTED VALID"},
		{"all", 0xFF, "CARRY ADJUSTED INVALID"},
	};
	for (const auto &c : cases) {
		// Octets 1 to 4 stay the same in every row, so the text depends only on octet 5. The
		// sequence-number bits, such as 0x07 in the first row, add no words.
		sBinaryCounterReading bcr{{0x01, 0x02, 0x03, 0x04, static_cast<uint8_t>(c.value)}};
		char *got = BCR_flags_toString(&bcr);
		ASSERT_NE(got, nullptr) << c.what;
		EXPECT_STREQ(got, c.text) << c.what;
		free(got);
	}
	// A null reading yields null, not an empty string.
	EXPECT_EQ(BCR_flags_toString(nullptr), nullptr);
}

TEST(FlagTexts, EventState)
{
	// 0 and 3 each have their own indeterminate name, while anything outside 0 to 3, negative
	// included, gives UNKNOWN. The results are compared without being freed, unlike the flag texts
	// above.
	const std::pair<int, const char *> cases[] = {
		{0, "INDETERMINATE_0"}, {1, "OFF"}, {2, "ON"}, {3, "INDETERMINATE_3"}, {4, "UNKNOWN"}, {-1, "UNKNOWN"},
	};
	for (const auto &c : cases)
		EXPECT_STREQ(eventState_toString(c.first), c.second) << c.first;
}

TEST(FieldWriters, NullArgumentsWriteNothing)
{
	blob_buf b{};
	blobmsg_buf_init(&b);
	sCP24Time2a t{{0x39, 0x30, 0x11}};
	tStatusAndStatusChangeDetection scd{{0x05, 0x00, 0x00, 0x00}};
	// Each writer is called once with a null buffer and once with a null value, and neither call
	// may add anything, so b must still render as "{}".
	CP24Time2a_toBlobmsg(nullptr, &t);
	CP24Time2a_toBlobmsg(&b, nullptr);
	StatusAndStatusChangeDetection_add_to_blobmsg(nullptr, &scd);
	StatusAndStatusChangeDetection_add_to_blobmsg(&b, nullptr);
	char *s = blobmsg_format_json(b.head, true);
	EXPECT_STREQ(s, "{}");
	free(s);
	blob_buf_free(&b);
}
