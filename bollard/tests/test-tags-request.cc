// The tag methods' pieces in this process: the read request built from a
// loaded configuration (link parameters, originator address beside a
// configured reader), the ASDU type table and the value conversion.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "ubox.h"

#include "config.h"
#include "rpc_tags.h"

namespace {

// Checks three tag pieces in this process: the read request `build_iec_test_request()` builds for
// a configured client, the mapping from ASDU type to value type, and `iec_blob_to_tag_value()`.
// `SetUp()` creates a private UCI directory and points `UCI_CONFIG_DIR` at it, so `load()` can
// write the package file and run `config_load()` into `g_cfg`. `client()` and `io_of()` then find
// a client and one of its objects, and `request_json()` renders the built request as JSON for
// exact comparison. `TearDown()` frees `g_cfg` and removes the file before the directory.
class Request : public ::testing::Test {
protected:
	void SetUp() override
	{
		// `mkdtemp` replaces the X's in place, so the template must be a writable array.
		char tmpl[] = "/tmp/bollard-tags-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir = tmpl;
		// Overwrite any inherited value so that `config_load()` reads only this directory.
		setenv("UCI_CONFIG_DIR", dir.c_str(), 1);
		uloop_init();
	}

	void TearDown() override
	{
		config_free(&g_cfg);
		uloop_done();
		// The file goes first because `rmdir` only removes an empty directory.
		unlink((dir + "/iec60870_client").c_str());
		rmdir(dir.c_str());
	}

	void load(const std::string &uci)
	{
		// The temporary stream is flushed and closed at the end of this statement, before
		// `config_load()` reads the file.
		std::ofstream(dir + "/iec60870_client") << uci;
		ASSERT_EQ(config_load(), 0);
	}

	iec_client *client(uint64_t id)
	{
		// Linear scan by id; returns nullptr when no client has it.
		for (uint32_t i = 0; i < g_cfg.client_count; i++)
			if (g_cfg.clients[i].id == id)
				return &g_cfg.clients[i];
		return nullptr;
	}

	static iec_io *io_of(iec_client *c, uint32_t ca, uint32_t ioa)
	{
		// The key is (CA, IOA): the io line 'v:100:1:13' is found with `io_of(c, 1, 100)`.
		uint32_t key[2] = { ca, ioa };
		return static_cast<iec_io *>(hash_table_find(c->io_table, key));
	}

	static std::string request_json(const iec_client *c, const iec_io *io)
	{
		struct blob_buf b = {};
		blob_buf_init(&b, 0);
		build_iec_test_request(&b, c, io);
		char *json = blobmsg_format_json(b.head, true);
		// A null result becomes an empty string, so a failed formatting fails the comparison
		// rather than crashing.
		std::string out = json ? json : "";
		free(json);
		blob_buf_free(&b);
		return out;
	}

	std::string dir;
};

// The arguments fill in the section id, then the same id in the name, then oa and cmd.
const char *CLIENT104 = "config client '%d'\n\toption name 'c%d'\n\toption proto '104'\n"
			"\toption ip '127.0.0.1'\n\toption port '2404'\n\toption timeout '10'\n"
			"\toption oa '%d'\n\toption cmd '%d'\n\tlist io 'v:100:1:13'\n\n";

std::string client104(int id, int oa, int cmd)
{
	char buf[512];
	// Output longer than 511 bytes would be cut short; the filled template stays well below that.
	snprintf(buf, sizeof(buf), CLIENT104, id, id, oa, cmd);
	return buf;
}

TEST_F(Request, Iec104ReadCarriesTheClientsLinkAndSeconds)
{
	load(client104(3, 7, 100));
	iec_client *c = client(3);
	ASSERT_NE(c, nullptr);
	// The configured cmd 100 is not carried: the request asks for 102, with the client's own oa 7,
	// its timeout and its address.
	EXPECT_EQ(request_json(c, io_of(c, 1, 100)),
		  "{\"name\":\"c3\",\"proto\":104,\"timeout\":10,\"cmd\":102,\"oa\":7,\"io\":[\":100:1\"],"
		  "\"ip\":\"127.0.0.1\",\"port\":2404}");
}

TEST_F(Request, ReadBesideConfiguredReadersTakesTheLowestFreeAddress)
{
	// (1, read) and (100, read) are taken on the one channel of all three
	load(client104(3, 1, 102) + client104(4, 100, 102) + client104(5, 9, 100));
	std::string r3 = request_json(client(3), io_of(client(3), 1, 100));
	EXPECT_NE(r3.find("\"oa\":101,"), std::string::npos) << r3;
	std::string r4 = request_json(client(4), io_of(client(4), 1, 100));
	EXPECT_NE(r4.find("\"oa\":101,"), std::string::npos) << r4;
	std::string r5 = request_json(client(5), io_of(client(5), 1, 100));
	EXPECT_NE(r5.find("\"oa\":9,"), std::string::npos) << "its own address is free: " << r5;
}

TEST_F(Request, Iec101ReadKeepsTheChannelsLinkParameters)
{
	load("config client '4'\n\toption name 'line'\n\toption proto '101'\n\toption device '/dev/null'\n"
	     "\toption baudrate '19200'\n\toption parity 'odd'\n\toption sa '5'\n\toption balanced '1'\n"
	     "\toption link_layer_address '42'\n\toption llp_address_length '1'\n"
	     "\toption llp_timeout_for_ack '300'\n\toption llp_timeout_repeat '2000'\n"
	     "\toption llp_timeout_link_state '3000'\n\toption llp_use_single_char_ack '0'\n"
	     "\tlist io 'v:100:1:13'\n");
	iec_client *c = client(4);
	ASSERT_NE(c, nullptr);
	std::string r = request_json(c, io_of(c, 1, 100));
	for (const char *part : { "\"proto\":101,", "\"device\":\"/dev/null\"", "\"baudrate\":19200",
				  "\"balanced\":1", "\"link_layer_address\":42", "\"sa\":5",
				  "\"llp_address_length\":1", "\"llp_timeout_for_ack\":300",
				  "\"llp_timeout_repeat\":2000", "\"llp_timeout_link_state\":3000",
				  "\"llp_use_single_char_ack\":0" })
		EXPECT_NE(r.find(part), std::string::npos) << part << " in " << r;
}

// Types outside the table, including 0, 22, 100 and -1, must map to value type 0.
TEST(TagType, AsduTypesMapToValueTypes)
{
	struct Case {
		int type_id, tag_type;
	} cases[] = {
		{ 1, 1 }, { 2, 1 }, { 30, 1 }, { 3, 4 }, { 31, 4 }, { 5, 4 }, { 32, 4 }, { 7, 7 }, { 33, 7 },
		{ 9, 10 }, { 34, 10 }, { 11, 6 }, { 35, 6 }, { 13, 10 }, { 36, 10 }, { 15, 7 }, { 37, 7 },
		{ 17, 3 }, { 19, 3 }, { 38, 3 }, { 40, 3 }, { 20, 5 }, { 21, 10 }, { 0, 0 }, { 22, 0 },
		{ 29, 0 }, { 41, 0 }, { 100, 0 }, { -1, 0 },
	};
	for (const auto &c : cases)
		EXPECT_EQ(get_tag_type_by_asdu_type(c.type_id), c.tag_type) << c.type_id;
}

// One reply entry as the test service writes it, value added by add.
template <typename Add>
tag_value convert(int tag_type, Add add, int *rc)
{
	struct blob_buf b = {};
	blob_buf_init(&b, 0);
	void *e = blobmsg_open_table(&b, nullptr);
	blobmsg_add_string(&b, "type", "M_X");
	blobmsg_add_u32(&b, "ca", 1);
	blobmsg_add_u32(&b, "ioa", 100);
	blobmsg_add_string(&b, "cot", "REQUEST");
	void *d = blobmsg_open_table(&b, "data");
	add(&b);
	blobmsg_close_table(&b, d);
	blobmsg_close_table(&b, e);
	tag_value v;
	// Fill with a pattern so that a byte the conversion leaves unwritten shows up; this is why the
	// bool case can require exactly 1.
	memset(&v, 0xa5, sizeof(v));
	*rc = iec_blob_to_tag_value((struct blob_attr *) blob_data(b.head), &v, tag_type);
	blob_buf_free(&b);
	return v;
}

TEST(TagValue, PayloadsAreReadAtTheTagsWidth)
{
	int rc;
	tag_value v = convert(TAG_TYPE_FLOAT, [](blob_buf *b) { blobmsg_add_double(b, "value", 1.5); }, &rc);
	EXPECT_EQ(rc, 0);
	EXPECT_FLOAT_EQ(v.f32, 1.5f);
	// -400 travels as the same 32 bits in an unsigned field and must read back as -400.
	v = convert(TAG_TYPE_INT32, [](blob_buf *b) { blobmsg_add_u32(b, "value", (uint32_t) -400); }, &rc);
	EXPECT_EQ(rc, 0);
	EXPECT_EQ(v.i32, -400);
	v = convert(TAG_TYPE_INT16, [](blob_buf *b) { blobmsg_add_u16(b, "value", (uint16_t) -4); }, &rc);
	EXPECT_EQ(rc, 0);
	EXPECT_EQ(v.i16, -4);
	// A nonzero byte of 7 must be stored as a bool of exactly 1.
	v = convert(TAG_TYPE_BOOL, [](blob_buf *b) { blobmsg_add_u8(b, "value", 7); }, &rc);
	EXPECT_EQ(rc, 0);
	EXPECT_EQ(v.b, 1);
	v = convert(TAG_TYPE_UINT32, [](blob_buf *b) { blobmsg_add_u32(b, "value", 0x1001); }, &rc);
	EXPECT_EQ(rc, 0);
	EXPECT_EQ(v.u32, 0x1001u);
}

TEST(TagValue, ShortPayloadsAndUnusableTypesAreRefused)
{
	struct Case {
		const char *what;
		int type;
		void (*add)(blob_buf *);
		int rc;
	} cases[] = {
		{ "byte for a float", TAG_TYPE_FLOAT, [](blob_buf *b) { blobmsg_add_u8(b, "value", 1); }, -1 },
		{ "16 bits for 32", TAG_TYPE_INT32, [](blob_buf *b) { blobmsg_add_u16(b, "value", 1); }, -1 },
		{ "32 bits for 64", TAG_TYPE_INT64, [](blob_buf *b) { blobmsg_add_u32(b, "value", 1); }, -1 },
		{ "no value", TAG_TYPE_INT32, [](blob_buf *b) { blobmsg_add_string(b, "quality", "GOOD"); }, -1 },
		{ "type none", TAG_TYPE_NONE, [](blob_buf *b) { blobmsg_add_u32(b, "value", 1); }, -1 },
		{ "text type", TAG_TYPE_STRING, [](blob_buf *b) { blobmsg_add_u32(b, "value", 1); }, -5 },
	};
	for (const auto &c : cases) {
		int rc;
		convert(c.type, c.add, &rc);
		EXPECT_EQ(rc, c.rc) << c.what;
	}
	tag_value v;
	// A null entry is refused with -1 instead of being dereferenced.
	EXPECT_EQ(iec_blob_to_tag_value(nullptr, &v, TAG_TYPE_INT32), -1);
}

} // namespace
