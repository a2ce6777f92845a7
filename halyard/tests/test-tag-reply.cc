// Reply entries into tag values, on tags of the real tag library.
#include <arpa/inet.h>

#include <gtest/gtest.h>

extern "C" {
#include <libubox/blobmsg.h>
#include <libubox/blobmsg_json.h>
}

#include <string>

#include "tag_reply.h"

namespace {

using halyard::blob_to_tag;

// Each test gets its own tag manager and reply buffer, and the destructor releases both, so a test
// that stops at a failed ASSERT still frees them.
class TagReplyTest : public ::testing::Test {
protected:
	~TagReplyTest() override
	{
		if (manager)
			tag_manager_cleanup(manager);
		blob_buf_free(&reply);
	}

	// Registers a single tag with the fixed id "c.r", holding `count` values of the tag type
	// mapped from `type`, and returns that tag looked up by id. Because the id never changes, a
	// test that needs a second tag first swaps in a fresh manager.
	struct tag *make_tag(mtr_data type, size_t count)
	{
		struct tag_description d = {};
		d.name = d.id = "c.r";
		d.type = halyard::dnp3_tag_type(type);
		d.count = count;
		d.type_size = tag_type_size(d.type);
		EXPECT_EQ(tag_register(manager, &d), 0);
		return tag_get_by_id(manager, "c.r");
	}

	// Every call re-initialises the one `reply` buffer, so only the head returned by the latest
	// call, or by a later blob_buf_init on `reply`, still holds its message.
	blob_attr *json(const std::string &text)
	{
		blob_buf_init(&reply, 0);
		EXPECT_TRUE(blobmsg_add_json_from_string(&reply, text.c_str())) << text;
		return reply.head;
	}

	struct tag_manager *manager = tag_manager_init();
	blob_buf reply = {};
};

// The value is pasted into the JSON unquoted, so a string value must carry its own quotes, as
// "\"pt0\"" does, while "42" becomes a number.
std::string entry(int index, const char *type, const std::string &value)
{
	return "{\"index\":" + std::to_string(index) + ",\"data_type\":\"" + type + "\",\"value\":" + value + "}";
}

TEST_F(TagReplyTest, EntriesLandAtTheirPositionRelativeToTheFirstIndex)
{
	struct tag *t = make_tag(MTR_ANALOG, 10);
	// With 10 as the first index and room for 10 values, index 12 goes to position 2 and index 19
	// to position 9. Index 9 comes before the first index and 20 is one past the last, so neither
	// has a position in the tag.
	ASSERT_EQ(blob_to_tag(t, 10, json("{\"data\":[" + entry(12, "ANALOG", "42") + "," + entry(9, "ANALOG", "1") +
					  "," + entry(20, "ANALOG", "1") + "," + entry(19, "ANALOG", "4.500000") +
					  "]}")),
		  0);
	EXPECT_DOUBLE_EQ(t->values[2].f64, 42.0);
	EXPECT_DOUBLE_EQ(t->values[9].f64, 4.5);
	// Positions that no entry reached keep their zero raw bits.
	for (size_t i : { 0, 1, 3, 8 })
		EXPECT_EQ(t->values[i].raw, 0u) << i;
}

TEST_F(TagReplyTest, ValuesAreStoredAsTheTagType)
{
	// Each row holds the reply text for one tag type and the raw bits expected once it is stored
	// as that type; for example, "-1" stored as a counter reads back as 0xFFFFFFFF.
	const struct {
		mtr_data type;
		std::string value;
		uint64_t raw;
	} cases[] = {
		{ MTR_BINARY, "true", 1 },
		{ MTR_BINARYOUTPUTSTATUS, "7", 1 },
		{ MTR_DOUBLEBITBINARY, "258", 2 },
		{ MTR_COUNTER, "-1", 0xFFFFFFFFu },
		{ MTR_DNPTIME, "1700000000123", 1700000000123u },
	};
	for (const auto &c : cases) {
		// A fresh manager for each row, so that make_tag can register "c.r" again with the row's
		// type.
		tag_manager_cleanup(manager);
		manager = tag_manager_init();
		struct tag *t = make_tag(c.type, 1);
		ASSERT_EQ(blob_to_tag(t, 0, json("{\"data\":[" + entry(0, mtr_data_to_str(c.type), c.value) + "]}")), 0);
		EXPECT_EQ(t->values[0].raw, c.raw) << mtr_data_to_str(c.type);
	}

	tag_manager_cleanup(manager);
	manager = tag_manager_init();
	struct tag *t = make_tag(MTR_OCTETSTRING, 2);
	ASSERT_EQ(blob_to_tag(t, 0, json("{\"data\":[" + entry(0, "OCTETSTRING", "\"pt0\"") + "," +
					 entry(1, "OCTETSTRING", "5") + "]}")),
		  0);
	EXPECT_STREQ(t->values[0].str, "pt0");
	// A numeric value sent for a string tag leaves that slot a null pointer.
	EXPECT_EQ(t->values[1].str, nullptr) << "a number is no text";
}

TEST_F(TagReplyTest, RepliesWithoutDataAreRefused)
{
	struct tag *t = make_tag(MTR_ANALOG, 2);
	// All three are refused: an error object with no "data", "data" as a table instead of an
	// array, and an empty message.
	EXPECT_EQ(blob_to_tag(t, 0, json("{\"error\":\"Test failed\"}")), -1);
	EXPECT_EQ(blob_to_tag(t, 0, json("{\"data\":{\"a\":1}}")), -1);
	blob_buf_init(&reply, 0);
	EXPECT_EQ(blob_to_tag(t, 0, reply.head), -1);

	// a truncated attribute: its header claims more than there is
	blob_buf_init(&reply, 0);
	void *c = blobmsg_open_array(&reply, "data");
	blobmsg_add_string(&reply, nullptr, "x");
	blob_nest_end(&reply, c);
	blob_attr *data = static_cast<blob_attr *>(blob_data(reply.head));
	// Keeps the type bits of the "data" array's header and sets its length to 3. That is smaller
	// than the header of a blob attribute, so the array no longer passes its length check.
	data->id_len = htonl((ntohl(data->id_len) & ~BLOB_ATTR_LEN_MASK) | 3);
	EXPECT_EQ(blob_to_tag(t, 0, reply.head), -1);
}

} // namespace
