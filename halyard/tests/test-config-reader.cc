/*
 * Writes UCI packages into a sandbox, reads them with uci_mtr_read_config and checks the resulting
 * dnp3_config. The tests cover which tcp_client and serial_client sections become clients, which
 * instance sections attach to each as requests, the parsed values, and the exact stderr traces at
 * a chosen level. read_package returns a Read whose destructor frees the config, so every test
 * releases what the reader allocated. The last tests call the single-value parsers and the
 * null-argument paths directly.
 */
#include <memory>

#include <gtest/gtest.h>

#include "config.h"
#include "package_text.h"
#include "trace_capture.h"
#include "uci_sandbox.h"

namespace {

// Handed out only through unique_ptr so that no copy exists; two copies would each free the same
// config in their destructors.
struct Read {
	int rc = 0;
	dnp3_config cfg{};
	std::vector<std::string> lines;

	~Read() { uci_mtr_free_config(&cfg); }
	const dnp3_client &client(size_t i) const { return cfg.clients[i]; }
};

// Builds the package, reads it with traces captured at level, and keeps the lines; keep_tcp is set
// on the config before the read, which is when the reader consults it.
std::unique_ptr<Read> read_package(const std::string &text, int level = 0, bool keep_tcp = false)
{
	UciSandbox pkg(text);
	StderrCapture err(level);
	auto r = std::make_unique<Read>();

	r->cfg.keep_disabled_tcp = keep_tcp;
	r->rc = uci_mtr_read_config(&r->cfg);
	r->lines = err.lines();
	return r;
}

using Lines = std::vector<std::string>;

TEST(ConfigReader, TcpClientKeepsOnlyItsOwnRequests)
{
	// Instance b names client 2, which has no section, so it is dropped without any trace.
	auto r = read_package(section("global", "global", { { "rpc_debug_level", "3" } }) +
			      section("tcp_client", "1", kTcp) +
			      section("instance", "a", with(instance("1"), { { "enabled", "0" } })) +
			      section("instance", "b", instance("2")));

	ASSERT_EQ(r->rc, 0);
	EXPECT_EQ(r->lines, Lines{});
	ASSERT_EQ(r->cfg.client_count, 1u);
	const dnp3_client &c = r->client(0);
	EXPECT_STREQ(c.id, "1");
	EXPECT_EQ(c.is_tcp, 1);
	EXPECT_STREQ(c.tcp.ip, "127.0.0.1");
	EXPECT_EQ(c.tcp.port, 20000);
	const dnp3_master_opts &m = c.tcp.master;
	EXPECT_STREQ(m.name, "plc");
	EXPECT_EQ(m.enable, 1);
	EXPECT_EQ(m.save_to_flash, 1);
	EXPECT_EQ(m.master_id, 1);
	EXPECT_EQ(m.integrity_period, 60);
	EXPECT_EQ(m.local_addr, 1);
	EXPECT_EQ(m.remote_addr, 10);
	EXPECT_EQ(m.timeout, 5);

	// A disabled request is kept: the reader does not look at it.
	ASSERT_EQ(c.request_count, 1u);
	const dnp3_request &q = c.requests[0];
	EXPECT_STREQ(q.id, "a");
	EXPECT_STREQ(q.name, "temp");
	EXPECT_EQ(q.data_type, MTR_ANALOG);
	EXPECT_EQ(q.enable, 0);
	// The count option is stored as index_count; instance("1") supplies index 0 and count 9.
	EXPECT_EQ(q.index, 0);
	EXPECT_EQ(q.index_count, 9);
	EXPECT_EQ(q.master_id, 1);
}

TEST(ConfigReader, SerialClientTakesLineSettings)
{
	// Text-to-code mapping: stop bits "2" is stored as 3 and "1" as 1; parity none, even, odd,
	// mark, space give 0 to 4; flow none, rts/cts, xon/xoff give 0 to 2.
	const struct {
		const char *stopbits, *parity, *flow;
		int stop_code, parity_code, flow_code;
	} cases[] = {
		{ "2", "odd", "rts/cts", 3, 2, 1 },
		{ "1", "even", "xon/xoff", 1, 1, 2 },
		{ "1", "none", "none", 1, 0, 0 },
		{ "2", "space", "none", 3, 4, 0 },
		{ "1", "mark", "none", 1, 3, 0 },
	};

	for (const auto &k : cases) {
		auto r = read_package(section("serial_client", "2",
					      with(kSerial, { { "stopbits", k.stopbits },
							      { "parity", k.parity },
							      { "flowcontrol", k.flow },
							      { "integrity_period", "30" } })) +
				      section("instance", "t", instance("2")));

		ASSERT_EQ(r->rc, 0);
		ASSERT_EQ(r->cfg.client_count, 1u) << k.parity;
		const dnp3_client &c = r->client(0);
		EXPECT_EQ(c.is_tcp, 0);
		EXPECT_STREQ(c.serial.port, "/dev/ttyS1");
		EXPECT_EQ(c.serial.baud_rate, 19200);
		EXPECT_EQ(c.serial.data_bits, 7);
		EXPECT_EQ(c.serial.stop_bits, k.stop_code);
		EXPECT_EQ(c.serial.parity, k.parity_code) << k.parity;
		EXPECT_EQ(c.serial.flow_control, k.flow_code) << k.flow;
		EXPECT_EQ(c.serial.time_duration, 250);
		EXPECT_STREQ(c.serial.master.name, "rtu");
		EXPECT_EQ(c.serial.master.master_id, 2);
		EXPECT_EQ(c.serial.master.integrity_period, 30);
		EXPECT_EQ(c.serial.master.timeout, 7);
		EXPECT_EQ(c.request_count, 1u);
	}
}

// A serial line that the settings library refuses drops the client with one error line ending in
// the library's own message, while rc stays 0. A missing device fails while the settings are read;
// baudrate 12345 fails at validation.
TEST(ConfigReader, SerialLineRefusedBySettingsLibrary)
{
	const struct {
		Options change;
		const char *prefix;
	} cases[] = {
		{ { { "device", std::nullopt } },
		  "uci_mtr_parse_serial_opts -> ltermios_read_settings failed: " },
		{ { { "baudrate", "12345" } },
		  "uci_mtr_parse_serial_opts -> ltermios_validate_settings failed: " },
	};

	for (const auto &k : cases) {
		auto r = read_package(section("serial_client", "2", with(kSerial, k.change)));

		ASSERT_EQ(r->rc, 0);
		EXPECT_EQ(r->cfg.client_count, 0u);
		ASSERT_EQ(r->lines.size(), 1u);
		// rfind at position 0 tests that the line starts with the prefix; the next check requires
		// text after it.
		EXPECT_EQ(r->lines[0].rfind(k.prefix, 0), 0u) << r->lines[0];
		EXPECT_GT(r->lines[0].size(), strlen(k.prefix)) << "library error text missing";
	}
}

// One client section changed per row: accepted or not, and the error traces in order.
TEST(ConfigReader, ClientOptionVerdicts)
{
	const std::string opts = "uci_mtr_parse_opts -> ";
	const std::string tcp = "uci_mtr_parse_tcp_opts -> ";
	const std::string serial = "uci_mtr_parse_serial_opts -> ";
	// Rows show that enabled must be a whole integer (" 1" and "+1" pass; "1x", "" and absent
	// refuse). A missing or bad save_to_flash keeps the client with a warning, and "often" for
	// integrity_period passes silently. Range checks report in field order, local_addr before
	// integrity_period. A serial client without time_duration is kept with a trace.
	const struct {
		const char *type;
		Options change;
		bool accepted;
		Lines lines;
	} cases[] = {
		{ "tcp_client", { { "enabled", "1x" } }, false, { opts + "Failed to parse option enabled" } },
		{ "tcp_client", { { "enabled", "" } }, false, { opts + "Failed to parse option enabled" } },
		{ "tcp_client", { { "enabled", std::nullopt } }, false,
		  { opts + "Failed to parse option enabled" } },
		{ "tcp_client", { { "enabled", " 1" } }, true, {} },
		{ "tcp_client", { { "enabled", "+1" } }, true, {} },
		{ "tcp_client", { { "local_addr", "one" } }, false,
		  { opts + "Failed to parse option local_addr" } },
		{ "tcp_client", { { "remote_addr", std::nullopt } }, false,
		  { opts + "Failed to parse option remote_addr" } },
		{ "tcp_client", { { "timeout", "5s" } }, false, { opts + "Failed to parse option timeout" } },
		{ "tcp_client", { { "ip", std::nullopt } }, false, { tcp + "Failed to parse option ip" } },
		{ "tcp_client", { { "port", "http" } }, false, { tcp + "Failed to parse option port" } },
		{ "tcp_client", { { "save_to_flash", std::nullopt } }, true,
		  { opts + "Failed to parse option save_to_flash. Will use default database" } },
		{ "tcp_client", { { "save_to_flash", "yes" } }, true,
		  { opts + "Failed to parse option save_to_flash. Will use default database" } },
		{ "tcp_client", { { "integrity_period", "often" } }, true, {} },
		{ "tcp_client", { { "timeout", "61" } }, false, { "check_master_opts -> Bad timeout option" } },
		{ "tcp_client", { { "port", "0" } }, false, { "check_tcp_master_opts -> Bad port option" } },
		{ "tcp_client", { { "integrity_period", "61" }, { "local_addr", "65520" } }, false,
		  { "check_master_opts -> Bad local_addr option",
		    "check_master_opts -> Bad integrity_period option" } },
		{ "serial_client", { { "time_duration", std::nullopt } }, true,
		  { serial + "Failed to parse option time_duration" } },
		{ "serial_client", { { "enabled", "on" } }, false, { opts + "Failed to parse option enabled" } },
		{ "serial_client", { { "remote_addr", "70000" } }, false,
		  { "check_master_opts -> Bad remote_addr option" } },
	};

	for (const auto &k : cases) {
		// kTcp or kSerial supplies every option the row does not name.
		const Options &base = std::string(k.type) == "tcp_client" ? kTcp : kSerial;
		auto r = read_package(section(k.type, "4", with(base, k.change)) +
				      section("instance", "i", instance("4")));
		std::string row = std::string(k.type) + " " + k.change[0].first;

		ASSERT_EQ(r->rc, 0) << row;
		EXPECT_EQ(r->cfg.client_count, k.accepted ? 1u : 0u) << row;
		EXPECT_EQ(r->lines, k.lines) << row;
	}
}

TEST(ConfigReader, SaveToFlashAndTimeDurationDefaultToZero)
{
	auto r = read_package(section("tcp_client", "1", with(kTcp, { { "save_to_flash", std::nullopt } })) +
			      section("serial_client", "2", with(kSerial, { { "time_duration", "soon" } })));

	ASSERT_EQ(r->cfg.client_count, 2u);
	EXPECT_EQ(r->client(0).tcp.master.save_to_flash, 0);
	EXPECT_EQ(r->client(1).serial.time_duration, 0);
}

// A section without a name yields no client number, so the transport parser refuses it with a
// trace; only the named "7" remains.
TEST(ConfigReader, AnonymousClientSectionsHaveNoNumber)
{
	auto r = read_package(section("tcp_client", "", kTcp) + section("serial_client", "", kSerial) +
			      section("tcp_client", "7", kTcp));

	ASSERT_EQ(r->rc, 0);
	ASSERT_EQ(r->cfg.client_count, 1u);
	EXPECT_STREQ(r->client(0).id, "7");
	EXPECT_EQ(r->lines, (Lines{ "uci_mtr_parse_tcp_opts -> Failed to parse client_id",
				    "uci_mtr_parse_serial_opts -> Failed to parse client_id" }));
}

// A disabled tcp client is kept only when keep_disabled_tcp is set, and a disabled serial client
// never is; each skipped client gives one info line at level 2.
TEST(ConfigReader, DisabledClients)
{
	const struct {
		const char *type;
		bool keep_tcp, kept;
	} cases[] = {
		{ "tcp_client", false, false },
		{ "tcp_client", true, true },
		{ "serial_client", false, false },
		{ "serial_client", true, false },
	};

	for (const auto &k : cases) {
		const Options &base = std::string(k.type) == "tcp_client" ? kTcp : kSerial;
		auto r = read_package(section(k.type, "3", with(base, { { "enabled", "0" } })) +
				      section("instance", "i", instance("3")),
				      2, k.keep_tcp);
		Lines skipped = starting_with(r->lines, "uci_mtr_read_config -> ");

		ASSERT_EQ(r->rc, 0);
		ASSERT_EQ(r->cfg.client_count, k.kept ? 1u : 0u) << k.type << " " << k.keep_tcp;
		if (k.kept) {
			// A kept disabled client still carries enable 0 and its request.
			EXPECT_EQ(r->client(0).tcp.master.enable, 0);
			EXPECT_EQ(r->client(0).request_count, 1u);
			EXPECT_EQ(skipped, Lines{});
		} else {
			EXPECT_EQ(skipped, Lines{ "uci_mtr_read_config -> Skipping disabled client 3" });
		}
	}
}

// Five accepted requests for client 1, each followed by one for absent client 9 and one refused
// for lacking data_type; only the five must land, in package order.
TEST(ConfigReader, RequestArrayGrowsAndKeepsPackageOrder)
{
	std::string text = section("tcp_client", "1", kTcp);
	for (int i = 1; i <= 5; i++) {
		text += section("instance", "r" + std::to_string(i),
				with(instance("1"), { { "index", std::to_string(i) },
						      { "count", std::to_string(10 * i) } }));
		// Refused and foreign sections in between reuse the free slot.
		text += section("instance", "x" + std::to_string(i), instance("9"));
		text += section("instance", "bad" + std::to_string(i),
				with(instance("1"), { { "data_type", std::nullopt } }));
	}
	auto r = read_package(text);

	ASSERT_EQ(r->cfg.client_count, 1u);
	const dnp3_client &c = r->client(0);
	ASSERT_EQ(c.request_count, 5u);
	for (int i = 0; i < 5; i++) {
		// For example, requests[2] is r3 with index 3 and count 30.
		EXPECT_EQ(c.requests[i].id, "r" + std::to_string(i + 1));
		EXPECT_EQ(c.requests[i].index, i + 1);
		EXPECT_EQ(c.requests[i].index_count, 10 * (i + 1));
	}
	// Each of the five refused sections gives one refusal trace; the foreign ones give none.
	EXPECT_EQ(starting_with(r->lines, "uci_mtr_parse_requests -> Failed to parse options").size(), 5u);
}

// Only name is optional; any other missing or non-integer option refuses the request with the
// option's trace followed by the general refusal. A count equal to index is accepted.
TEST(ConfigReader, RequestOptionVerdicts)
{
	const std::string inst = "uci_mtr_parse_inst_opts -> ";
	const std::string refused = "uci_mtr_parse_requests -> Failed to parse options";
	const struct {
		Options change;
		bool kept;
		Lines lines;
	} cases[] = {
		{ { { "name", std::nullopt } }, true, {} },
		{ { { "enabled", std::nullopt } }, false, { inst + "Failed to parse option enabled", refused } },
		{ { { "data_type", "ANALOG" } }, false, { inst + "Failed to parse option data_type", refused } },
		{ { { "index", "" } }, false, { inst + "Failed to parse option index", refused } },
		{ { { "count", "ten" } }, false, { inst + "Failed to parse option count", refused } },
		{ { { "client_id", "1.0" } }, false, { inst + "Failed to parse option client_id", refused } },
		// "count" is the last index of the range: below "index" it would wrap.
		{ { { "index", "10" }, { "count", "9" } }, false, { inst + "Failed to parse option count", refused } },
		{ { { "index", "0" }, { "count", "-1" } }, false, { inst + "Failed to parse option count", refused } },
		{ { { "index", "10" }, { "count", "10" } }, true, {} },
		{ { { "data_type", "13" } }, true, {} },
	};

	for (const auto &k : cases) {
		auto r = read_package(section("tcp_client", "1", kTcp) +
				      section("instance", "q", with(instance("1"), k.change)));
		std::string row = k.change[0].first;

		ASSERT_EQ(r->cfg.client_count, 1u) << row;
		EXPECT_EQ(r->client(0).request_count, k.kept ? 1u : 0u) << row;
		EXPECT_EQ(r->lines, k.lines) << row;
		// Only the row that removes name gets here: an absent name stays null rather than becoming
		// a string.
		if (k.kept && !k.change[0].second) {
			EXPECT_EQ(r->client(0).requests[0].name, nullptr);
		}
	}
}

// Section types match by prefix: "tcp_client_backup" and "serial_client2" become clients 1 and 2,
// and "my_tcp_client" is ignored. "instance_fast" and "instances" attach as requests, while
// "an_instance" attaches to nothing.
TEST(ConfigReader, SectionTypesMatchByPrefix)
{
	auto r = read_package(section("tcp_client_backup", "1", kTcp) +
			      section("serial_client2", "2", kSerial) +
			      section("my_tcp_client", "3", kTcp) +
			      section("instance_fast", "a", instance("1")) +
			      section("instances", "b", instance("2")) +
			      section("an_instance", "c", instance("1")));

	ASSERT_EQ(r->cfg.client_count, 2u);
	EXPECT_EQ(r->client(0).is_tcp, 1);
	EXPECT_EQ(r->client(1).is_tcp, 0);
	ASSERT_EQ(r->client(0).request_count, 1u);
	EXPECT_STREQ(r->client(0).requests[0].id, "a");
	ASSERT_EQ(r->client(1).request_count, 1u);
	EXPECT_STREQ(r->client(1).requests[0].id, "b");
}

// Clients keep package order, not id order, and each gets a non-null request array even with no
// requests.
TEST(ConfigReader, ClientsInPackageOrderWithOrWithoutRequests)
{
	auto r = read_package(section("tcp_client", "3", kTcp) + section("serial_client", "1", kSerial) +
			      section("tcp_client", "2", kTcp) + section("instance", "q", instance("1")));

	ASSERT_EQ(r->rc, 0);
	ASSERT_EQ(r->cfg.client_count, 3u);
	const char *ids[] = { "3", "1", "2" };
	const size_t counts[] = { 0, 1, 0 };
	for (size_t i = 0; i < 3; i++) {
		EXPECT_STREQ(r->client(i).id, ids[i]);
		EXPECT_EQ(r->client(i).request_count, counts[i]);
		EXPECT_NE(r->client(i).requests, nullptr);
	}
}

// A refused section leaves its slot to the next one: nothing of it may remain.
TEST(ConfigReader, ReusedClientSlotStartsClean)
{
	// Serial 1 is refused by timeout 99, and tcp 2 by port 0 despite its save_to_flash 1. Tcp 3,
	// with no save_to_flash or name, must not inherit either. Serial 4 is refused by enabled "x"
	// after reading time_duration 40, so serial 5, lacking time_duration, must show 0, not 40.
	auto r = read_package(
		section("serial_client", "1", with(kSerial, { { "timeout", "99" } })) +
		section("tcp_client", "2", with(kTcp, { { "save_to_flash", "1" }, { "port", "0" } })) +
		section("tcp_client", "3", with(kTcp, { { "save_to_flash", std::nullopt },
							 { "name", std::nullopt } })) +
		section("serial_client", "4", with(kSerial, { { "time_duration", "40" },
							      { "enabled", "x" } })) +
		section("serial_client", "5", with(kSerial, { { "time_duration", std::nullopt } })));

	ASSERT_EQ(r->cfg.client_count, 2u);
	EXPECT_STREQ(r->client(0).id, "3");
	EXPECT_EQ(r->client(0).tcp.master.save_to_flash, 0);
	EXPECT_EQ(r->client(0).tcp.master.name, nullptr);
	EXPECT_STREQ(r->client(1).id, "5");
	EXPECT_EQ(r->client(1).serial.time_duration, 0);
}

TEST(ConfigReader, DebugTracesFollowTheSections)
{
	// At level 3, the client pass traces each client section, and the request pass traces every
	// section's type plus, for an instance, the client ids compared and its enable flag; 1 against
	// 2 keeps nothing.
	auto r = read_package(section("tcp_client", "1", kTcp) + section("instance", "a", instance("2")), 3);

	EXPECT_EQ(r->lines, (Lines{
		"uci_mtr_read_client_config -> uci->type: tcp_client uci->name 1",
		"uci_mtr_parse_requests -> s->type tcp_client",
		"uci_mtr_parse_requests -> s->type instance",
		"uci_mtr_parse_requests -> client_id 1 i.client_id 2 i.enable 1",
	}));
}

// With no client sections, the instance is ignored, the read succeeds and nothing is traced.
TEST(ConfigReader, PackageWithoutClients)
{
	auto r = read_package(section("global", "global", { { "rpc_debug_level", "0" } }) +
			      section("instance", "a", instance("1")));

	EXPECT_EQ(r->rc, 0);
	EXPECT_EQ(r->cfg.client_count, 0u);
	EXPECT_EQ(r->lines, Lines{});
}

// With no package, the read fails with one error line, and the stale array pointer and count are
// reset even so.
TEST(ConfigReader, MissingPackageFailsEmpty)
{
	UciEmptyDir dir;
	StderrCapture err(0);
	dnp3_config cfg{};

	cfg.clients = reinterpret_cast<dnp3_client *>(&cfg); // stale, must be reset
	cfg.client_count = 5;
	EXPECT_EQ(uci_mtr_read_config(&cfg), -1);
	EXPECT_EQ(cfg.clients, nullptr);
	EXPECT_EQ(cfg.client_count, 0u);
	EXPECT_EQ(err.lines(), Lines{ "uci_mtr_read_config -> Failed load uci package" });
}

// The per-client free nulls the client's pointers and zeroes its count, so the later full free
// does not release them again; the full free resets clients and count, and both a repeat call and
// a null argument must return without effect.
TEST(ConfigReader, FreeLeavesRecordsEmpty)
{
	auto r = read_package(section("tcp_client", "1", kTcp) + section("instance", "a", instance("1")));

	ASSERT_EQ(r->cfg.client_count, 1u);
	uci_mtr_free_client_config(&r->cfg.clients[0]);
	EXPECT_EQ(r->cfg.clients[0].id, nullptr);
	EXPECT_EQ(r->cfg.clients[0].tcp.ip, nullptr);
	EXPECT_EQ(r->cfg.clients[0].requests, nullptr);
	EXPECT_EQ(r->cfg.clients[0].request_count, 0u);
	uci_mtr_free_config(&r->cfg);
	EXPECT_EQ(r->cfg.clients, nullptr);
	EXPECT_EQ(r->cfg.client_count, 0u);
	uci_mtr_free_config(&r->cfg);
	uci_mtr_free_config(nullptr);
}

// Integers may carry leading spaces and a sign but no trailing text, not even a space. On refusal
// the target is left as it was (-99, 0xAA).
TEST(ConfigParsers, DecimalText)
{
	const struct {
		const char *text;
		int rc, value;
	} cases[] = {
		{ "42", 0, 42 },   { " 7", 0, 7 },   { "-3", 0, -3 },  { "+5", 0, 5 },  { "0", 0, 0 },
		{ "4x", 1, -99 },  { "", 1, -99 },   { "x", 1, -99 },  { "7 ", 1, -99 }, { "1.0", 1, -99 },
		{ nullptr, 1, -99 },
	};

	for (const auto &k : cases) {
		int v = -99;
		uint8_t c = 0xAA;

		EXPECT_EQ(dnp3_parse_int(&v, k.text), k.rc) << (k.text ? k.text : "null");
		EXPECT_EQ(v, k.value);
		EXPECT_EQ(dnp3_parse_char(&c, k.text), k.rc);
		EXPECT_EQ(c, k.rc ? 0xAA : static_cast<uint8_t>(k.value));
	}
	uint8_t c = 0;
	// Stores the low 8 bits: 257 & 0xFF is 1.
	EXPECT_EQ(dnp3_parse_char(&c, "257"), 0);
	EXPECT_EQ(c, 1); // low 8 bits

	char text[] = "kept";
	char *out = nullptr;
	EXPECT_EQ(dnp3_parse_string(&out, nullptr), 1);
	EXPECT_EQ(out, nullptr);
	// The pointer itself is stored, not a copy; a null text returns 1 and leaves out unchanged.
	EXPECT_EQ(dnp3_parse_string(&out, text), 0);
	EXPECT_EQ(out, text);
}

// Only exact lowercase names match; anything else, including uppercase, empty or null text, gives
// code 0.
TEST(ConfigParsers, LineCodesMatchExactly)
{
	const struct {
		const char *text;
		int parity, flow;
	} cases[] = {
		{ "none", 0, 0 }, { "even", 1, 0 }, { "odd", 2, 0 },	 { "mark", 3, 0 },
		{ "space", 4, 0 }, { "rts/cts", 0, 1 }, { "xon/xoff", 0, 2 }, { "EVEN", 0, 0 },
		{ "RTS/CTS", 0, 0 }, { "e", 0, 0 },   { "", 0, 0 },	 { nullptr, 0, 0 },
	};

	for (const auto &k : cases) {
		EXPECT_EQ(parse_parity(k.text), k.parity) << (k.text ? k.text : "null");
		EXPECT_EQ(parse_flow_control(k.text), k.flow) << (k.text ? k.text : "null");
	}
}

// Null section and target give -1 without a single trace, even at level 4.
TEST(ConfigParsers, NullSectionOrTargetRefusedSilently)
{
	StderrCapture err(4);
	dnp3_master_opts m{};
	dnp3_tcp_opts t{};
	dnp3_serial_opts s{};
	dnp3_request q{};

	EXPECT_EQ(uci_mtr_parse_opts(nullptr, nullptr, &m), -1);
	EXPECT_EQ(uci_mtr_parse_tcp_opts(nullptr, nullptr, &t), -1);
	EXPECT_EQ(uci_mtr_parse_serial_opts(nullptr, nullptr, &s), -1);
	EXPECT_EQ(uci_mtr_parse_inst_opts(nullptr, nullptr, &q), -1);
	EXPECT_EQ(err.text(), "");
}

} // namespace
