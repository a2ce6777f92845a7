/*
 * Tests the serial-settings library three ways: through a cfgx section built from a blobmsg
 * message, by validating records filled by hand, and through a UCI package written to a temporary
 * directory. read_cfgx builds the message, pre-fills the record with a byte pattern and runs the
 * validating reader; expect_record checks every field and an empty error. Failure cases match a
 * substring of the error text, so the wording of the messages is part of what is tested.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" {
#include <cfgx.h>
extern "C" {
#include <libubox/blobmsg.h>
}
#include <ltermios.h>
#include <uci.h>
}

namespace {

// Readers of the record take these fields at fixed offsets.
static_assert(sizeof(serial_settings) == 416, "record size");
// Repeated on the test side, so a change to the header's layout or to its own checks still breaks
// this build.
static_assert(offsetof(serial_settings, baudrate) == 0, "baud rate");
static_assert(offsetof(serial_settings, databits) == 4, "data bits");
static_assert(offsetof(serial_settings, stopbits) == 5, "stop bits");
static_assert(offsetof(serial_settings, parity) == 6, "parity");
static_assert(offsetof(serial_settings, flowcontrol) == 14, "flow control");
static_assert(offsetof(serial_settings, device) == 32, "device");
static_assert(offsetof(serial_settings, error) == 100, "error");
// The reader stores the baud rate with a four-byte copy, so the field must be exactly that wide.
static_assert(sizeof(((serial_settings *)nullptr)->baudrate) == 4, "baud rate width");

struct Field {
	const char *name;
	const char *text;  // sent as STRING unless it is a plain number
};

// Reads settings from a message section built from the fields.
int read_cfgx(serial_settings *s, const std::vector<Field> &fields)
{
	blob_buf b{};
	blobmsg_buf_init(&b);
	for (const Field &f : fields) {
		char *end;
		// Whole numbers that fit 32 signed bits go as u32, larger ones as u64, anything else as a
		// string: "115200" goes as u32, "4294967296" as u64, and " 19200 " as a string because the
		// trailing blank stops the parse.
		long long v = strtoll(f.text, &end, 10);
		if (*f.text && !*end && v >= INT32_MIN && v <= INT32_MAX)
			blobmsg_add_u32(&b, f.name, (uint32_t)v);
		else if (*f.text && !*end)
			blobmsg_add_u64(&b, f.name, (uint64_t)v);
		else
			blobmsg_add_string(&b, f.name, f.text);
	}
	cfgx_context *ctx = cfgx_context_init_blobmsg();
	cfgx_section *sec = cfgx_context_append_section_blobmsg(ctx, b.head);
	// With this fill, any error or text field the reader left unwritten would be neither empty nor
	// terminated where the checks look.
	memset(s, 0x55, sizeof(*s));  // the reader must not rely on a zeroed record
	int rc = ltermios_read_settings_cfgx(s, ctx, sec);
	cfgx_context_free(ctx);
	blob_buf_free(&b);
	return rc;
}

void expect_record(const serial_settings &s, uint32_t baud, int data, int stop, const char *parity,
		   const char *flow, const char *device)
{
	EXPECT_EQ(s.baudrate, baud);
	EXPECT_EQ(s.databits, data);
	EXPECT_EQ(s.stopbits, stop);
	EXPECT_STREQ(s.parity, parity);
	EXPECT_STREQ(s.flowcontrol, flow);
	EXPECT_STREQ(s.device, device);
	EXPECT_STREQ(s.error, "");
}

// A section holding only a device takes every default; the cases show whole words and single
// letters, in any case, stored in the lower-case long form.
TEST(LtermiosCfgx, DefaultsAndAcceptedSpellings)
{
	serial_settings s;
	ASSERT_EQ(read_cfgx(&s, {{"device", "/dev/ttyS1"}}), 0) << s.error;
	expect_record(s, 9600, 8, 1, "none", "none", "/dev/ttyS1");

	struct Case {
		const char *parity, *flow, *want_parity, *want_flow;
	};
	const Case cases[] = {
		{"even", "rts/cts", "even", "rts/cts"}, {"EVEN", "RTS/CTS", "even", "rts/cts"},
		{"O", "x", "odd", "xon/xoff"},		{"m", "N", "mark", "none"},
		{"Space", "Xon/Xoff", "space", "xon/xoff"},
	};
	for (const Case &c : cases) {
		ASSERT_EQ(read_cfgx(&s, {{"device", "/dev/pts/3"},
					 {"baudrate", "115200"},
					 {"databits", "7"},
					 {"stopbits", "2"},
					 {"parity", c.parity},
					 {"flowcontrol", c.flow}}),
			  0)
			<< c.parity << " " << s.error;
		expect_record(s, 115200, 7, 2, c.want_parity, c.want_flow, "/dev/pts/3");
	}
	// Numbers given as text read the same.
	ASSERT_EQ(read_cfgx(&s, {{"device", "/dev/ttyS1"}, {"baudrate", " 19200 "}}), 0) << s.error;
	EXPECT_EQ(s.baudrate, 19200u);
}

TEST(LtermiosCfgx, RefusedSettingsSayWhy)
{
	// One past the 67 characters the 68-byte device field holds beside its terminator.
	const std::string long_device = "/dev/" + std::string(63, 'x');	 // 68 characters
	// Eighteen characters, one more than the 18-byte flow-control field can hold with its
	// terminator.
	const std::string long_flow(18, 'r');
	struct Case {
		std::vector<Field> fields;
		const char *error;
	};
	// Reader errors name the option as written ("baudrate", "databits"), validation errors use
	// words ("baud rate", "data bits"), showing which stage refused: 4294967296, one past
	// UINT32_MAX, and 256 fail in the reader, 12345 and 9 in validation. "ev" is neither a whole
	// word nor a single letter, so the reader keeps it and validation refuses it.
	const Case cases[] = {
		{{{"baudrate", "9600"}}, "missing option 'device'"},
		{{{"device", "/dev/ttyS0"}, {"baudrate", "96OO"}}, "baudrate '96OO' is not a whole number"},
		{{{"device", "/dev/ttyS0"}, {"baudrate", "-9600"}}, "baudrate '-9600' is not a whole number"},
		{{{"device", "/dev/ttyS0"}, {"baudrate", "4294967296"}}, "baudrate 4294967296 is out of range"},
		{{{"device", "/dev/ttyS0"}, {"baudrate", "12345"}}, "baud rate 12345 is not a standard rate"},
		{{{"device", "/dev/ttyS0"}, {"baudrate", "0"}}, "baud rate 0 is not a standard rate"},
		{{{"device", "/dev/ttyS0"}, {"databits", "9"}}, "data bits 9: must be 5 to 8"},
		{{{"device", "/dev/ttyS0"}, {"databits", "4"}}, "data bits 4: must be 5 to 8"},
		{{{"device", "/dev/ttyS0"}, {"databits", "256"}}, "databits 256 is out of range"},
		{{{"device", "/dev/ttyS0"}, {"stopbits", "0"}}, "stop bits 0: must be 1 or 2"},
		{{{"device", "/dev/ttyS0"}, {"stopbits", "3"}}, "stop bits 3: must be 1 or 2"},
		{{{"device", "/dev/ttyS0"}, {"parity", "evn"}}, "unknown parity 'evn'"},
		{{{"device", "/dev/ttyS0"}, {"parity", "ev"}}, "unknown parity 'ev'"},
		{{{"device", "/dev/ttyS0"}, {"parity", "evenodd1"}}, "parity 'evenodd1' is too long"},
		{{{"device", "/dev/ttyS0"}, {"flowcontrol", "hardware"}}, "unknown flow control 'hardware'"},
		{{{"device", "/dev/ttyS0"}, {"flowcontrol", long_flow.c_str()}}, "is too long"},
		{{{"device", ""}}, "device path is empty"},
		{{{"device", long_device.c_str()}}, "is too long (at most 67 characters)"},
	};
	for (const Case &c : cases) {
		serial_settings s;
		EXPECT_EQ(read_cfgx(&s, c.fields), -1) << c.error;
		EXPECT_NE(std::string(s.error).find(c.error), std::string::npos) << s.error;
	}
	// The longest device path that fits.
	serial_settings s;
	// Dropping the leading slash leaves 67 characters, the most that fit.
	std::string fits = long_device.substr(1);
	ASSERT_EQ(read_cfgx(&s, {{"device", fits.c_str()}}), 0) << s.error;
	EXPECT_EQ(s.device, fits);

	// With no record there is nowhere to put a message, so only -1 comes back.
	EXPECT_EQ(ltermios_read_settings_cfgx(nullptr, nullptr, nullptr), -1);
	// A missing section clears the record and sets the message whatever ctx is.
	EXPECT_EQ(ltermios_read_settings_cfgx(&s, nullptr, nullptr), -1);
	EXPECT_STREQ(s.error, "no configuration section given");
}

// Validation alone accepts the edge values 4000000, 5 data bits and 2 stop bits, and clears the
// stale error text.
TEST(LtermiosValidate, HandFilledRecords)
{
	serial_settings good{};
	good.baudrate = 4000000;
	good.databits = 5;
	good.stopbits = 2;
	strcpy(good.parity, "space");
	strcpy(good.flowcontrol, "xon/xoff");
	strcpy(good.device, "/dev/ttyUSB0");
	strcpy(good.error, "stale");
	ASSERT_EQ(ltermios_validate_settings(&good), 0) << good.error;
	EXPECT_STREQ(good.error, "");

	serial_settings s = good;
	strcpy(s.parity, "EVEN");  // validation wants the long lower-case form
	EXPECT_EQ(ltermios_validate_settings(&s), -1);
	EXPECT_STREQ(s.error, "unknown parity 'EVEN' (none, even, odd, mark, space)");

	s = good;
	// Filling every byte leaves no terminator, and that check runs before all the others.
	memset(s.device, 'x', sizeof(s.device));
	EXPECT_EQ(ltermios_validate_settings(&s), -1);
	EXPECT_STREQ(s.error, "settings text is not terminated");

	EXPECT_EQ(ltermios_validate_settings(nullptr), -1);
}

// Writes a package into a fresh temporary directory and points a UCI context at it: section 2 is
// complete, 3 lacks the device, and 4 has a rate validation refuses and parity given as a list.
class LtermiosUci : public ::testing::Test {
protected:
	void SetUp() override
	{
		char tmpl[] = "/tmp/ltermios-test-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir = tmpl;
		std::ofstream(dir + "/dnp3_client") << R"(
config serial_client '2'
	option device '/dev/ttyS2'
	option baudrate '38400'
	option parity 'odd'
	option flowcontrol 'rts/cts'
	option stopbits '2'

config serial_client '3'
	option baudrate '38400'

config serial_client '4'
	option device '/dev/ttyS4'
	option baudrate '12345'
	list parity 'even'
)";
		ctx = uci_alloc_context();
		ASSERT_NE(ctx, nullptr);
		uci_set_confdir(ctx, dir.c_str());
	}
	void TearDown() override
	{
		uci_free_context(ctx);
		unlink((dir + "/dnp3_client").c_str());
		rmdir(dir.c_str());
	}
	std::string dir;
	uci_context *ctx = nullptr;
};

// Section 2 sets no data bits, so the default 8 appears; the separate validation call passes it
// too.
TEST_F(LtermiosUci, ReadsTheSectionAndLeavesCheckingToValidate)
{
	serial_settings s{};
	ASSERT_EQ(ltermios_read_settings(&s, ctx, "dnp3_client", "2"), 0) << s.error;
	expect_record(s, 38400, 8, 2, "odd", "rts/cts", "/dev/ttyS2");
	EXPECT_EQ(ltermios_validate_settings(&s), 0) << s.error;

	// Reading takes any number; validation refuses the odd rate. A list is no value.
	s = {};
	ASSERT_EQ(ltermios_read_settings(&s, ctx, "dnp3_client", "4"), 0) << s.error;
	EXPECT_STREQ(s.parity, "none");
	EXPECT_EQ(ltermios_validate_settings(&s), -1);
	EXPECT_STREQ(s.error, "baud rate 12345 is not a standard rate");
}

// The package is already in the context, so the reader must find it there instead of loading it a
// second time.
TEST_F(LtermiosUci, WorksWithAPackageTheCallerLoaded)
{
	uci_package *p = nullptr;
	ASSERT_EQ(uci_load(ctx, "dnp3_client", &p), UCI_OK);
	serial_settings s{};
	ASSERT_EQ(ltermios_read_settings(&s, ctx, "dnp3_client", "2"), 0) << s.error;
	EXPECT_STREQ(s.device, "/dev/ttyS2");
}

TEST_F(LtermiosUci, FailuresSayWhy)
{
	struct Case {
		const char *package, *section, *error;
	};
	// Each message is compared whole here, not as a substring.
	const Case cases[] = {
		{"dnp3_client", "3", "missing option 'device'"},
		{"dnp3_client", "9", "no section '9' in UCI package 'dnp3_client'"},
		{"no_package", "2", "cannot load UCI package 'no_package'"},
		{"dnp3_client", nullptr, "no UCI context, package or section given"},
	};
	for (const Case &c : cases) {
		serial_settings s{};
		EXPECT_EQ(ltermios_read_settings(&s, ctx, c.package, c.section), -1) << c.error;
		EXPECT_STREQ(s.error, c.error);
	}
	serial_settings s{};
	// A null context is caught with the other missing arguments, after the record is cleared.
	EXPECT_EQ(ltermios_read_settings(&s, nullptr, "dnp3_client", "2"), -1);
	EXPECT_STREQ(s.error, "no UCI context, package or section given");
	EXPECT_EQ(ltermios_read_settings(nullptr, ctx, "dnp3_client", "2"), -1);
}

}  // namespace
