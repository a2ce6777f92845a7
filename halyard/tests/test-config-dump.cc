/*
 * uci_mtr_debug_config writes the whole config to stderr at debug level, one field per line. It
 * starts with a header giving the client count, then writes each client's header, transport fields
 * and master options, followed by that client's requests. Null strings print as "(none)", and at
 * trace level 2 nothing is written.
 */
#include <gtest/gtest.h>

#include "config.h"
#include "trace_capture.h"

namespace {

using Lines = std::vector<std::string>;

TEST(ConfigDump, EmptyConfigWritesOneLine)
{
	dnp3_config cfg{};
	StderrCapture err(3);

	uci_mtr_debug_config(&cfg);
	EXPECT_EQ(err.lines(), Lines{ "uci_mtr_debug_config -> ---- config (0 clients) ----" });
}

TEST(ConfigDump, ClientsAndRequestsFieldByField)
{
	char ip[] = "192.0.2.7", dev[] = "/dev/ttyS2", plc[] = "plc", c1[] = "1", c2[] = "2";
	char r1[] = "r1", r2[] = "r2", temp[] = "temp";
	dnp3_request reqs[2] = {};
	// The positional order is id, name, data_type, enable, index, index_count, master_id, as the
	// expected lines show; MTR_ANALOG prints as 30.
	reqs[0] = { r1, temp, MTR_ANALOG, 1, 3, 12, 1 };
	reqs[1] = { r2, nullptr, 13, 0, 0, 0, 1 };

	dnp3_client clients[2] = {};
	clients[0].id = c1;
	clients[0].is_tcp = 1;
	clients[0].tcp.ip = ip;
	clients[0].tcp.port = 20000;
	// The order is name, enable, save_to_flash, master_id, integrity_period, local_addr,
	// remote_addr, timeout.
	clients[0].tcp.master = { plc, 1, 1, 1, 60, 3, 4, 5 };
	clients[0].requests = reqs;
	clients[0].request_count = 2;
	clients[1].id = c2;
	clients[1].serial.port = dev;
	clients[1].serial.baud_rate = 9600;
	clients[1].serial.data_bits = 8;
	clients[1].serial.stop_bits = 3;
	clients[1].serial.flow_control = 2;
	clients[1].serial.time_duration = 150;
	clients[1].serial.parity = 1;
	clients[1].serial.master = { nullptr, 0, 0, 2, 30, 6, 7, 8 };

	dnp3_config cfg{ 0, clients, 2 };
	StderrCapture err(3);
	uci_mtr_debug_config(&cfg);

	const std::string cl = "uci_mtr_debug_client_config -> ";
	const std::string rq = "uci_mtr_debug_request -> ";
	// The serial device prints under the same port key as the tcp port, and serial line fields
	// come before the master fields.
	EXPECT_EQ(err.lines(), (Lines{
		"uci_mtr_debug_config -> ---- config (2 clients) ----",
		cl + "---- client config (id=1, 2 requests) ----", cl + "is_tcp=1",
		cl + "ip=192.0.2.7", cl + "port=20000",
		cl + "name=plc", cl + "enable=1", cl + "save_to_flash=1", cl + "master_id=1",
		cl + "integrity_period=60", cl + "local_addr=3", cl + "remote_addr=4", cl + "timeout=5",
		rq + "---- instance (id=r1) ----", rq + "name=temp", rq + "enable=1", rq + "index=3",
		rq + "index_count=12", rq + "data_type=30", rq + "master_id=1",
		rq + "---- instance (id=r2) ----", rq + "name=(none)", rq + "enable=0", rq + "index=0",
		rq + "index_count=0", rq + "data_type=13", rq + "master_id=1",
		cl + "---- client config (id=2, 0 requests) ----", cl + "is_tcp=0",
		cl + "port=/dev/ttyS2", cl + "baud_rate=9600", cl + "data_bits=8", cl + "stop_bits=3",
		cl + "flow_control=2", cl + "time_duration=150", cl + "parity=1",
		cl + "name=(none)", cl + "enable=0", cl + "save_to_flash=0", cl + "master_id=2",
		cl + "integrity_period=30", cl + "local_addr=6", cl + "remote_addr=7", cl + "timeout=8",
	}));
}

TEST(ConfigDump, SilentBelowDebug)
{
	char id[] = "1";
	dnp3_client c{};
	c.id = id;
	dnp3_config cfg{ 0, &c, 1 };
	// Level 2 is below debug, so even a client with an id writes nothing.
	StderrCapture err(2);

	uci_mtr_debug_config(&cfg);
	EXPECT_EQ(err.text(), "");
}

} // namespace
