/*
 * Calls each option validator on a hand-filled struct and compares its verdict (0 accepted, 1
 * refused, -1 for a null struct) with the exact stderr lines at the given trace level. Each
 * validator reports every fault in field order rather than stopping at the first, so rows with
 * several bad fields expect several lines. The tcp and serial validators also run the master
 * checks on their embedded master options.
 */
#include <gtest/gtest.h>

#include "config.h"
#include "trace_capture.h"

namespace {

using Lines = std::vector<std::string>;

// Values inside every bound, so a test that changes one field sees only that field's fault.
dnp3_master_opts good_master()
{
	dnp3_master_opts m{};
	m.local_addr = 1;
	m.remote_addr = 10;
	m.integrity_period = 60;
	m.timeout = 5;
	return m;
}

TEST(ConfigCheck, MasterOptionBounds)
{
	// Bounds shown by the rows: both addresses run from 0 to 65519, and integrity_period and
	// timeout go up to 60.
	const std::string bad = "check_master_opts -> Bad ";
	const struct {
		int local, remote, integrity, timeout;
		int verdict;
		Lines lines;
	} cases[] = {
		{ 1, 10, 60, 5, 0, {} },
		{ 0, 0, 0, 0, 0, {} },
		{ 65519, 65519, 60, 60, 0, {} },
		{ 65520, 1, 1, 1, 1, { bad + "local_addr option" } },
		{ -1, 1, 1, 1, 1, { bad + "local_addr option" } },
		{ 1, 65520, 1, 1, 1, { bad + "remote_addr option" } },
		{ 1, 1, 61, 1, 1, { bad + "integrity_period option" } },
		{ 1, 1, -5, 1, 1, { bad + "integrity_period option" } },
		{ 1, 1, 1, 61, 1, { bad + "timeout option" } },
		// Every fault is reported, in field order.
		{ -1, 70000, 61, 61, 1,
		  { bad + "local_addr option", bad + "remote_addr option", bad + "integrity_period option",
		    bad + "timeout option" } },
	};

	for (const auto &k : cases) {
		dnp3_master_opts m{};
		m.local_addr = k.local;
		m.remote_addr = k.remote;
		m.integrity_period = k.integrity;
		m.timeout = k.timeout;
		StderrCapture err(0);

		EXPECT_EQ(check_master_opts(&m), k.verdict) << k.local << " " << k.remote;
		EXPECT_EQ(err.lines(), k.lines) << k.local << " " << k.remote;
	}
}

TEST(ConfigCheck, TcpClient)
{
	// A writable array because the ip field is a non-const char pointer.
	char ip[] = "10.0.0.1";
	const struct {
		char *ip;
		int port, timeout;
		int verdict;
		Lines lines;
	} cases[] = {
		{ ip, 1, 5, 0, {} },
		{ ip, 65535, 5, 0, {} },
		{ ip, 65536, 5, 1, { "check_tcp_master_opts -> Bad port option" } },
		{ ip, -1, 5, 1, { "check_tcp_master_opts -> Bad port option" } },
		{ nullptr, 20000, 5, 1, { "check_tcp_master_opts -> Missing ip option" } },
		{ nullptr, 0, 61, 1,
		  { "check_tcp_master_opts -> Missing ip option", "check_tcp_master_opts -> Bad port option",
		    "check_master_opts -> Bad timeout option" } },
		{ ip, 20000, 61, 1, { "check_master_opts -> Bad timeout option" } },
	};

	// Only ip, port and timeout vary; the last nullptr row shows the tcp faults reported before
	// the master's.
	for (const auto &k : cases) {
		dnp3_tcp_opts t{};
		t.ip = k.ip;
		t.port = k.port;
		t.master = good_master();
		t.master.timeout = k.timeout;
		StderrCapture err(0);

		EXPECT_EQ(check_tcp_master_opts(&t), k.verdict) << k.port;
		EXPECT_EQ(err.lines(), k.lines) << k.port;
	}
}

TEST(ConfigCheck, SerialClientChecksOnlyMasterOptions)
{
	dnp3_serial_opts s{};
	s.master = good_master();
	s.baud_rate = -7; // line settings are the serial library's to check
	s.parity = 99;
	{
		StderrCapture err(0);
		EXPECT_EQ(check_serial_master_opts(&s), 0);
		EXPECT_EQ(err.text(), "");
	}
	// 70000 is past the 65519 address limit, so the master check refuses it.
	s.master.remote_addr = 70000;
	StderrCapture err(0);
	EXPECT_EQ(check_serial_master_opts(&s), 1);
	EXPECT_EQ(err.lines(), Lines{ "check_master_opts -> Bad remote_addr option" });
}

TEST(ConfigCheck, Instance)
{
	const struct {
		uint8_t enable;
		int count, client;
		int verdict;
		Lines lines;
	} cases[] = {
		{ 1, 9, 1, 0, {} },
		{ 0, 9, 1, 1, { "check_instance_opts -> Instance disabled" } },
		{ 0, 0, 1, 1,
		  { "check_instance_opts -> Instance disabled", "check_instance_opts -> Bad count option" } },
		{ 1, 9, 0, 1, { "check_instance_opts -> Missing client_id option" } },
		{ 0, 0, 0, 1,
		  { "check_instance_opts -> Instance disabled", "check_instance_opts -> Bad count option",
		    "check_instance_opts -> Missing client_id option" } },
	};

	for (const auto &k : cases) {
		dnp3_request r{};
		r.enable = k.enable;
		r.index_count = k.count;
		r.master_id = k.client;
		// Level 2 keeps the info notice for a disabled instance alongside the errors.
		StderrCapture err(2);

		EXPECT_EQ(check_instance_opts(&r), k.verdict);
		EXPECT_EQ(err.lines(), k.lines);
	}

	// The disabled notice is info: below that threshold only the errors remain.
	dnp3_request r{};
	// A zeroed request has enable 0, count 0 and client 0, so all three checks fire.
	StderrCapture err(1);
	EXPECT_EQ(check_instance_opts(&r), 1);
	EXPECT_EQ(err.lines(), (Lines{ "check_instance_opts -> Bad count option",
				       "check_instance_opts -> Missing client_id option" }));
}

TEST(ConfigCheck, NullOptions)
{
	// Each validator writes one error line, in call order, and returns -1 rather than 1 for a null
	// struct.
	StderrCapture err(0);

	EXPECT_EQ(check_master_opts(nullptr), -1);
	EXPECT_EQ(check_tcp_master_opts(nullptr), -1);
	EXPECT_EQ(check_serial_master_opts(nullptr), -1);
	EXPECT_EQ(check_instance_opts(nullptr), -1);
	EXPECT_EQ(err.lines(), (Lines{ "check_master_opts -> Options not inicialized",
				       "check_tcp_master_opts -> Options not inicialized",
				       "check_serial_master_opts -> Options not inicialized",
				       "check_instance_opts -> Options not inicialized" }));
}

} // namespace
