// Client sections through the real configuration library: ids, the "io"
// grammar, command lists, channel sharing and the bounds of one section;
// the UCI package through config_load.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "channel.h"
#include "client.h"
#include "config.h"
#include "io.h"
#include "test-config-support.h"

using bollard_test::Client;
using bollard_test::EngineTest;
using bollard_test::Section;

namespace {

// Protocol and host fields that every section in this file needs.
const std::string K104 = R"("proto":104,"ip":"127.0.0.1")";

std::string with(const std::string &fields)
{
	return "{" + K104 + (fields.empty() ? "" : "," + fields) + "}";
}

// Values cycle from 20 to 36 (20 + i % 17), so 37 entries hold all 17 distinct QOIs and longer
// lists add only repeats.
std::string qoi_list(int n)
{
	std::string s = R"("qoi":[)";
	for (int i = 0; i < n; i++)
		s += (i ? "," : "") + std::to_string(20 + i % 17);
	return s + "]";
}

// Lists CAs 1 to n.
std::string ca_list(int n)
{
	std::string s = R"("ca":[)";
	for (int i = 1; i <= n; i++)
		s += (i > 1 ? "," : "") + std::to_string(i);
	return s + "]";
}

using ConfigTest = EngineTest;

TEST_F(ConfigTest, SectionIdIsAPositiveDecimal)
{
	struct Case {
		const char *id;
		int rc;
		// parsed is the id left in the record: leading digits count ("12abc" gives 12), the whole
		// uint64 range is taken, but 0, overflow, a sign or a leading blank refuse the client and
		// leave 0.
		uint64_t parsed;
	} cases[] = {
		{ "1", 0, 1 },
		{ "12abc", 0, 12 },
		{ "18446744073709551615", 0, UINT64_MAX },
		{ "0", -1, 0 },
		{ "abc", -1, 0 },
		{ "18446744073709551616", -1, 0 },
		{ "-5", -1, 0 },
		{ "+5", -1, 0 },
		{ " 5", -1, 0 },
	};
	for (const Case &c : cases) {
		Client cl;
		EXPECT_EQ(cl.parse(with(""), c.id), c.rc) << c.id;
		EXPECT_EQ(cl.c.id, c.parsed) << c.id;
		if (c.rc != 0) {
			EXPECT_EQ(cl.c.name, nullptr) << "a refused client is released";
		}
	}
}

TEST_F(ConfigTest, OptionsAndDefaults)
{
	Client a;
	// Timeouts given in seconds are stored in milliseconds (60 → 60000, 3600 → 3600000) while
	// period stays in seconds; a disabled client still parses, and cmd defaults to 100.
	ASSERT_EQ(a.parse(with(R"("name":"n","timeout":60,"retry_period":3600,"period":86400,"oa":7,"enabled":0)")), 0);
	EXPECT_STREQ(a.c.name, "n");
	EXPECT_EQ(a.c.timeout, 60000);
	EXPECT_EQ(a.c.retry_period, 3600000u);
	EXPECT_EQ(a.c.period, 86400u);
	EXPECT_EQ(a.c.oa, 7u);
	EXPECT_EQ(a.c.cmd, 100u);

	Client b;
	ASSERT_EQ(b.parse(with(R"("oa":9)"), "42"), 0);
	EXPECT_STREQ(b.c.name, "42") << "the section id names a nameless client";
	// Defaults: a 10000 ms timeout, a 10000 ms retry period and a 60 s period.
	EXPECT_EQ(b.c.timeout, 10000);
	EXPECT_EQ(b.c.period, 60u);
	EXPECT_EQ(b.c.retry_period, 10000u);

	Client preset;
	// A nonzero originator address already in the record is not overwritten by the section's "oa".
	preset.c.oa = 200;
	ASSERT_EQ(preset.parse(with(R"("oa":9)"), "43"), 0);
	EXPECT_EQ(preset.c.oa, 200u) << "a preset originator address stays";
}

TEST_F(ConfigTest, IoElementsNamedNamelessAndDuplicate)
{
	Client cl;
	// Elements are name:IOA:CA with an optional TypeID; the repeated ":200:1" is stored once, so
	// four elements give three objects.
	ASSERT_EQ(cl.parse(with(R"("io":["temp:100:1:13",":200:1",":200:1",":300:2:9"])")), 0);
	ASSERT_EQ(hash_table_size(cl.c.io_table), 3u);

	uint64_t k = io_new_key(1, 100);
	auto *temp = static_cast<iec_io *>(hash_table_find(cl.c.io_table, &k));
	ASSERT_NE(temp, nullptr);
	EXPECT_STREQ(temp->name, "temp");
	EXPECT_EQ(temp->type_id, 13);

	k = io_new_key(1, 200);
	auto *nameless = static_cast<iec_io *>(hash_table_find(cl.c.io_table, &k));
	ASSERT_NE(nameless, nullptr);
	EXPECT_STREQ(nameless->name, "IO 1.200");
	EXPECT_EQ(nameless->type_id, 0);

	k = io_new_key(2, 300);
	auto *typed = static_cast<iec_io *>(hash_table_find(cl.c.io_table, &k));
	ASSERT_NE(typed, nullptr);
	// A nameless element's default name is cut to nine characters, which here drops the last digit
	// of the IOA.
	EXPECT_STREQ(typed->name, "IO 2:9.30") << "cut to nine characters";

	// CAs 1 and 2 give two general interrogations with the default QOI of 20.
	ASSERT_EQ(cl.c.tms_count, 2u) << "one interrogation per distinct CA";
	EXPECT_EQ(cl.c.tms[0].qoi_ioa, 20);
}

TEST_F(ConfigTest, MalformedIoElementFailsTheClient)
{
	const char *bad[] = {
		"", ":", "::", "name", "name:100", "name:100:", ":100", ":100:",
		"n:x:1", "n:100:x", "n:100:0", "n:100:65536", "n:100:70000",
		"n:-1:1", "n:+1:1", "n:100:-1", "n:100:+1", "n: 1:1", "n:4294967296:1",
	};
	for (const char *e : bad) {
		Client cl;
		// The valid ":5:1" first shows that one bad element fails the whole client and releases
		// what parsing built, the object table and the channel included.
		EXPECT_EQ(cl.parse(with(std::string(R"("io":[":5:1",")") + e + "\"]")), -1) << e;
		EXPECT_EQ(cl.c.io_table, nullptr) << e;
		EXPECT_EQ(cl.c.channel, nullptr) << e;
	}
	// A TypeID that does not convert only falls back to 0.
	Client ok;
	// A TypeID that does not convert is stored as 0 without failing the client, and CA 65535 is
	// the largest accepted.
	ASSERT_EQ(ok.parse(with(R"("io":["n:100:1:zz","m:101:65535:4294967296000"])")), 0);
	uint64_t k = io_new_key(1, 100);
	EXPECT_EQ(static_cast<iec_io *>(hash_table_find(ok.c.io_table, &k))->type_id, 0);
}

TEST_F(ConfigTest, InterrogationCommandsAreCaMajor)
{
	Client cl;
	// 99 becomes 20, which is asked already: an answer names only its CA and
	// QOI, so a repeat could never complete and is asked once
	ASSERT_EQ(cl.parse(with(R"("io":[":1:1",":2:2",":3:1"],"qoi":[20,21,99,21])")), 0);
	// CAs 1 and 2 times the distinct QOIs 20 and 21 give four commands, both QOIs of one CA before
	// those of the next.
	ASSERT_EQ(cl.c.tms_count, 4u);
	int first_ca = cl.c.tms[0].ca;
	int second_ca = cl.c.tms[2].ca;
	EXPECT_NE(first_ca, second_ca);
	const int qois[] = { 20, 21 };
	for (uint32_t i = 0; i < 4; i++) {
		EXPECT_EQ(cl.c.tms[i].type_id, C_IC_NA_1);
		EXPECT_EQ(cl.c.tms[i].qoi_ioa, qois[i % 2]) << i;
		EXPECT_EQ(cl.c.tms[i].ca, i < 2 ? first_ca : second_ca) << i;
		EXPECT_EQ(cl.c.tms[i].client, &cl.c);
	}
}

TEST_F(ConfigTest, CaListWhenNoIo)
{
	Client cl;
	// 5 is kept once, 0, 70000 and -3 all map to CA 1 added a single time, then 7: three commands
	// in the order 5, 1, 7.
	ASSERT_EQ(cl.parse(with(R"("ca":[5,5,0,70000,-3,7])")), 0);
	ASSERT_EQ(cl.c.tms_count, 3u);
	EXPECT_EQ(cl.c.tms[0].ca, 5);
	EXPECT_EQ(cl.c.tms[1].ca, 1) << "invalid CAs become 1, once";
	EXPECT_EQ(cl.c.tms[2].ca, 7);

	Client none;
	// Without io or ca a client still gets one interrogation: CA 1, QOI 20.
	ASSERT_EQ(none.parse(with(R"("oa":2)")), 0);
	ASSERT_EQ(none.c.tms_count, 1u);
	EXPECT_EQ(none.c.tms[0].ca, 1);
	EXPECT_EQ(none.c.tms[0].qoi_ioa, 20);
}

TEST_F(ConfigTest, ReadCommandsOnePerIo)
{
	Client cl;
	// Command 102 makes one read per object; their order is not fixed, so the IOAs are sorted
	// before comparing.
	ASSERT_EQ(cl.parse(with(R"("cmd":102,"io":[":10:1",":11:1",":12:2"])")), 0);
	ASSERT_EQ(cl.c.tms_count, 3u);
	std::vector<int> ioas;
	for (uint32_t i = 0; i < 3; i++) {
		EXPECT_EQ(cl.c.tms[i].type_id, C_RD_NA_1);
		EXPECT_EQ(cl.c.tms[i].noo, 1);
		EXPECT_EQ(cl.c.tms[i].read_ex, 0);
		ioas.push_back(cl.c.tms[i].qoi_ioa);
	}
	std::sort(ioas.begin(), ioas.end());
	EXPECT_EQ(ioas, (std::vector<int>{ 10, 11, 12 }));

	Client empty;
	ASSERT_EQ(empty.parse(with(R"("cmd":102,"oa":2)")), 0);
	// A read client without objects parses but has nothing to send.
	EXPECT_EQ(empty.c.tms_count, 0u);
}

TEST_F(ConfigTest, UnimplementedCommandTypesFail)
{
	// Of the command types from 100 to 107 only 100 and 102 parse; a refused one leaves no
	// channel.
	for (int cmd : { 101, 103, 104, 105, 106, 107 }) {
		Client cl;
		EXPECT_EQ(cl.parse(with(R"("cmd":)" + std::to_string(cmd))), -1) << cmd;
		EXPECT_EQ(cl.c.channel, nullptr);
	}
}

TEST_F(ConfigTest, CommandBounds)
{
	// 37 QOIs hold the 17 distinct ones (20 to 36)
	Client most;
	EXPECT_EQ(most.parse(with(qoi_list(37) + "," + ca_list(3855))), 0);
	// 3855 CAs × 17 distinct QOIs = 65535 commands, the most one client holds; 3856 gives 65552.
	EXPECT_EQ(most.c.tms_count, 65535u) << "3855 CAs x 17 QOIs fits";

	Client q38;
	// The QOI list is limited by its length, not by its 17 distinct values.
	EXPECT_EQ(q38.parse(with(qoi_list(38)), "2"), -1) << "more than 37 QOIs";

	Client over;
	EXPECT_EQ(over.parse(with(qoi_list(37) + "," + ca_list(3856)), "3"), -1)
		<< "65552 commands exceed 65535";

	// a read per object, beyond the 4096 once allowed
	std::string io = R"("cmd":102,"io":[)";
	// IOAs 0 to 4999 at CA 1, one read each.
	for (int i = 0; i < 5000; i++)
		io += std::string(i ? "," : "") + "\":" + std::to_string(i) + ":1\"";
	Client reads;
	EXPECT_EQ(reads.parse(with(io + "]"), "4"), 0);
	EXPECT_EQ(reads.c.tms_count, 5000u);
}

TEST_F(ConfigTest, Iec104ChannelsShareByHostAndPort)
{
	Client a, b, c, d;
	ASSERT_EQ(a.parse(R"({"proto":104,"ip":"10.0.0.1","oa":1})"), 0);
	ASSERT_EQ(b.parse(R"({"proto":104,"ip":"10.0.0.1","port":2404,"oa":2})"), 0);
	ASSERT_EQ(c.parse(R"({"proto":104,"ip":"10.0.0.1","port":2405,"oa":3})"), 0);
	// A missing port means 2404, so a and b share a channel and c on 2405 has its own: two pooled
	// channels, two clients on the first.
	EXPECT_EQ(a.c.channel, b.c.channel) << "2404 is the default port";
	EXPECT_NE(a.c.channel, c.c.channel);
	EXPECT_EQ(a.c.channel->port, 2404);
	EXPECT_EQ(hash_table_size(g_cfg.channel_pool), 2u);
	EXPECT_EQ(hash_table_size(a.c.channel->clients), 2u);

	// Same originator address and command on one channel: refused; another
	// command type with that address is a different client.
	EXPECT_EQ(d.parse(R"({"proto":104,"ip":"10.0.0.1","oa":1})"), -1);
	Client e;
	EXPECT_EQ(e.parse(R"({"proto":104,"ip":"10.0.0.1","oa":1,"cmd":102})"), 0);
}

TEST_F(ConfigTest, ChannelKeyCollisionIsNotShared)
{
	// "Ez" and "FY" have the same djb2 hash.
	ASSERT_EQ(hash_djb2("Ez"), hash_djb2("FY"));
	Client a, b;
	ASSERT_EQ(a.parse(R"({"proto":104,"ip":"Ez"})"), 0);
	// The refused host gets no pool entry, and the first host is still found at its channel.
	EXPECT_EQ(b.parse(R"({"proto":104,"ip":"FY"})"), -1)
		<< "a colliding link must not join the other host's channel";
	EXPECT_EQ(config_find_iec104(&g_cfg, "FY", 2404), nullptr);
	EXPECT_EQ(config_find_iec104(&g_cfg, "Ez", 2404), a.c.channel);
}

TEST_F(ConfigTest, ChannelFailures)
{
	struct Case {
		std::string json;
		const char *why;
	} cases[] = {
		{ R"({"ip":"127.0.0.1"})", "no proto" },
		{ R"({"proto":102,"ip":"127.0.0.1"})", "102" },
		{ R"({"proto":103,"ip":"127.0.0.1"})", "103" },
		{ R"({"proto":105,"ip":"127.0.0.1"})", "out of range" },
		{ R"({"proto":104})", "no ip" },
		{ R"({"proto":104,"ip":""})", "empty ip" },
		{ R"({"proto":104,"ip":")" + std::string(65, 'h') + "\"}", "host name too long" },
		{ R"({"proto":101})", "no device" },
	};
	for (const Case &c : cases) {
		Client cl;
		EXPECT_EQ(cl.parse(c.json), -1) << c.why;
		EXPECT_EQ(cl.c.channel, nullptr) << c.why;
	}
	// a device is looked at when its channel opens, not when it is parsed:
	// a configured line that is absent for now does not fail the package
	for (const char *device : { "/nonexistent/tty", "/tmp", "/dev/null" }) {
		// Parsing accepts each device; only cl_connect rejects it, and port_open stays 0.
		Client cl;
		EXPECT_EQ(cl.parse(std::string(R"({"proto":101,"device":")") + device + "\"}"), 0) << device;
		EXPECT_LT(cl_connect(&cl.c), 0) << device << " is no terminal device";
		EXPECT_EQ(cl.c.channel->port_open, 0) << device;
	}
	Client longest;
	// A host name of 64 characters is accepted and one of 65 is refused.
	EXPECT_EQ(longest.parse(R"({"proto":104,"ip":")" + std::string(64, 'h') + "\"}"), 0);
}

TEST_F(ConfigTest, PoolHoldsAHundredChannels)
{
	std::vector<std::unique_ptr<Client>> clients;
	// Ports 1 to 100 each make a channel on the same host; the 101st channel is refused.
	for (int port = 1; port <= 100; port++) {
		clients.push_back(std::make_unique<Client>());
		ASSERT_EQ(clients.back()->parse(with(R"("port":)" + std::to_string(port))), 0) << port;
	}
	Client extra;
	EXPECT_EQ(extra.parse(with(R"("port":101)")), -1);
	EXPECT_EQ(hash_table_size(g_cfg.channel_pool), 100u);
}

TEST_F(ConfigTest, Iec101ChannelFixedByFirstClientLinkParametersByLast)
{
	Client a, b;
	// a creates the channel, so its mode (unbalanced), the default 9600 baud and link address 9999
	// stay; b's baudrate and balanced flag are ignored while b's link layer values replace a's.
	ASSERT_EQ(a.parse(R"({"proto":101,"device":"/dev/null","balanced":0,"sa":3,"oa":1,"llp_timeout_for_ack":300})"), 0);
	ASSERT_EQ(b.parse(R"({"proto":101,"device":"/dev/null","balanced":1,"baudrate":19200,"oa":2,"llp_timeout_for_ack":700,"llp_address_length":1})"), 0);
	ASSERT_EQ(a.c.channel, b.c.channel);
	iec_channel *ch = a.c.channel;
	EXPECT_EQ(ch->link_layer_mode, IEC60870_LINK_LAYER_UNBALANCED);
	EXPECT_EQ(ch->serial_settings.baudrate, 9600u);
	EXPECT_EQ(ch->link_layer_address, 9999);
	EXPECT_EQ(a.c.sa, 3u);
	// b gives no sa and gets 1.
	EXPECT_EQ(b.c.sa, 1u);
	LinkLayerParameters llp = CS101_Master_getLinkLayerParameters(ch->master);
	EXPECT_EQ(llp->timeoutForAck, 700);
	EXPECT_EQ(llp->addressLength, 1);
	// Values neither client set keep 1000 ms, 5000 ms and the single-character ACK.
	EXPECT_EQ(llp->timeoutRepeat, 1000);
	EXPECT_EQ(llp->timeoutLinkState, 5000);
	EXPECT_TRUE(llp->useSingleCharACK);
}

TEST_F(ConfigTest, SerialDeviceSectionGivesLineAndLinkMode)
{
	blob_buf serial{}, client{};
	blob_buf_init(&serial, 0);
	ASSERT_TRUE(blobmsg_add_json_from_string(&serial, R"({"device":"/dev/zero","balanced":1})"));
	blob_buf_init(&client, 0);
	ASSERT_TRUE(blobmsg_add_json_from_string(
		&client, R"({"proto":101,"device":"/dev/null","balanced":0,"serial_device_id":"ser"})"));
	cfgx_context *ctx = cfgx_context_init_blobmsg();
	cfgx_section *s = cfgx_context_append_section_blobmsg(ctx, serial.head);
	s->id = strdup("ser");
	cfgx_section *c = cfgx_context_append_section_blobmsg(ctx, client.head);
	c->id = strdup("7");
	iec_client cl{};
	ASSERT_EQ(config_parse_client_section(ctx, c, &cl), 0);
	ASSERT_NE(cl.channel, nullptr);
	// The device and balanced flag come from section "ser", named by serial_device_id, not from
	// the client section's own fields.
	EXPECT_STREQ(cl.channel->device, "/dev/zero");
	EXPECT_EQ(cl.channel->link_layer_mode, IEC60870_LINK_LAYER_BALANCED);
	client_free(&cl);

	// An unknown id falls back to the client section itself.
	free(c->id);
	c->id = strdup("8");
	cfgx_context_free(ctx);
	// A fresh context for the second case; the client buffer is reinitialised for its new JSON.
	ctx = cfgx_context_init_blobmsg();
	blob_buf_init(&client, 0);
	ASSERT_TRUE(blobmsg_add_json_from_string(
		&client, R"({"proto":101,"device":"/dev/null","serial_device_id":"nope"})"));
	c = cfgx_context_append_section_blobmsg(ctx, client.head);
	c->id = strdup("8");
	iec_client other{};
	ASSERT_EQ(config_parse_client_section(ctx, c, &other), 0);
	EXPECT_STREQ(other.channel->device, "/dev/null");
	EXPECT_EQ(other.channel->link_layer_mode, IEC60870_LINK_LAYER_UNBALANCED);
	client_free(&other);
	cfgx_context_free(ctx);
	blob_buf_free(&serial);
	blob_buf_free(&client);
}

TEST_F(ConfigTest, ReplacedPoolFreesIdleChannelsAndBusyOnesWithTheirLastClient)
{
	Client busy;
	ASSERT_EQ(busy.parse(R"({"proto":104,"ip":"10.0.0.9"})"), 0);
	{
		Client gone;
		ASSERT_EQ(gone.parse(R"({"proto":104,"ip":"10.0.0.10"})"), 0);
	}
	iec_channel *ch = busy.c.channel;
	// config_init builds a new pool: the channel left idle by gone is freed with the old pool,
	// while busy's channel is marked orphan and can no longer be looked up.
	ASSERT_EQ(config_init(), 0);
	EXPECT_EQ(hash_table_size(g_cfg.channel_pool), 0u);
	EXPECT_EQ(ch->orphan, 1) << "a channel with a client outlives its pool";
	EXPECT_EQ(config_find_iec104(&g_cfg, "10.0.0.9", 2404), nullptr);
	// The leak checker of the sanitizer build sees whether both channels
	// were freed: the idle one now, the busy one when busy is released.
}

class UciTest : public EngineTest {
protected:
	std::string dir;

	void SetUp() override
	{
		char tmpl[] = "/tmp/bollard-uci-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir = tmpl;
		// Points the package lookup at the temporary directory, where write() places the
		// iec60870_client file.
		setenv("UCI_CONFIG_DIR", dir.c_str(), 1);
		EngineTest::SetUp();
	}
	void TearDown() override
	{
		// The configuration is freed before the package file and directory are removed.
		EngineTest::TearDown();
		unlink((dir + "/iec60870_client").c_str());
		rmdir(dir.c_str());
		unsetenv("UCI_CONFIG_DIR");
	}
	void write(const std::string &text)
	{
		// The temporary stream is flushed and closed at the end of this statement, so the file is
		// complete before config_load reads it.
		std::ofstream(dir + "/iec60870_client") << text;
	}
};

TEST_F(UciTest, LoadsClientsAndGlobalSection)
{
	write(R"(
config global 'global'
	option db_timeout '5000'
	option db_delete_percent '0.5'

config client '1'
	option name 'a'
	option proto '104'
	option ip '127.0.0.1'
	option enabled '1'
	list io 'x:100:1'

config client '2'
	option name 'b'
	option proto '104'
	option ip '127.0.0.1'
	option oa '2'

config clients '3'
	option name 'not a client'

config other 'o'
)");
	ASSERT_EQ(config_load(), 0);
	ASSERT_EQ(g_cfg.client_count, 2u) << "only sections of type client, enabled or not";
	EXPECT_STREQ(g_cfg.clients[0].name, "a");
	EXPECT_STREQ(g_cfg.clients[1].name, "b");
	EXPECT_EQ(g_cfg.clients[0].channel, g_cfg.clients[1].channel);
	EXPECT_EQ(g_cfg.db_timeout, 5000u);
	EXPECT_FLOAT_EQ(g_cfg.db_delete_percent, 0.5f);
	// Options absent from the global section keep their defaults.
	EXPECT_STREQ(g_cfg.db_path, CONFIG_DEFAULT_DB_PATH);
	EXPECT_EQ(g_cfg.db_bulk_max_size, 100u);

	// A second load releases the first client list (the sanitizer build
	// checks for leaks) and gives the same result.
	ASSERT_EQ(config_load(), 0);
	// The second load reads the same file and yields the same two clients.
	EXPECT_EQ(g_cfg.client_count, 2u);
}

TEST_F(UciTest, BadClientSectionFailsTheLoad)
{
	const char *bad[] = {
		"\tlist io 'x:1:-1'\n",
		"\tlist io 'x:1:1'\n\toption cmd '103'\n",
	};
	for (const char *extra : bad) {
		write(std::string("config client '1'\n\toption proto '104'\n\toption ip 'h'\n") + extra);
		// A CA of -1 or the unimplemented command 103 fails the whole load, not just that client.
		EXPECT_EQ(config_load(), -1) << extra;
	}
	// a serial device is looked at when its line opens: one that is no
	// terminal (or absent for now) fails that client's runs, not the load
	write("config client '1'\n\toption proto '101'\n\toption device '/tmp'\n");
	// /tmp is no terminal device, yet the load succeeds.
	EXPECT_EQ(config_load(), 0);
	std::string many;
	for (int i = 0; i < 38; i++)
		many += "\tlist qoi '20'\n";
	write("config client '1'\n\toption proto '104'\n\toption ip 'h'\n" + many);
	// 38 QOI entries, all 20, fail the load even though only one value is distinct.
	EXPECT_EQ(config_load(), -1) << "38 QOIs";
}

} // namespace
