// Policy parsing and validation of blobmsg elements, including malformed input.
#include <gtest/gtest.h>

#include <cerrno>

#include "hex.h"

extern "C" {
#include <libubox/blobmsg.h>
}

namespace {

// Indexes both the policy and the tb table; __P_MAX sizes them.
enum { P_NAME, P_COUNT, P_ANY, P_INT, P_NOPOL, __P_MAX };

// P_INT's cast type accepts integers of any width. P_NOPOL has no name, so no element ever fills
// it.
const struct blobmsg_policy policy[__P_MAX] = {
	{ "name", BLOBMSG_TYPE_STRING },	// P_NAME
	{ "count", BLOBMSG_TYPE_INT32 },	// P_COUNT
	{ "any", BLOBMSG_TYPE_UNSPEC },	// P_ANY
	{ "int", BLOBMSG_CAST_INT64 },	// P_INT
	{ NULL, BLOBMSG_TYPE_STRING },	// P_NOPOL
};

struct Msg {
	struct blob_buf b = {};
	Msg() { blobmsg_buf_init(&b); }
	~Msg() { blob_buf_free(&b); }
	int parse(struct blob_attr **tb)
	{
		// Parses the head's payload, the bytes after its 4-byte header.
		return blobmsg_parse(policy, __P_MAX, tb, blob_data(b.head), blob_len(b.head));
	}
};

TEST(BlobmsgParse, FindsFieldsByNameAndType)
{
	Msg m;
	// Names must match whole and by case, so these two decoys are passed over.
	blobmsg_add_string(&m.b, "nam", "prefix is not a match");
	blobmsg_add_string(&m.b, "Name", "case matters");
	blobmsg_add_string(&m.b, "name", "dev");
	blobmsg_add_u32(&m.b, "count", 3);
	blobmsg_add_double(&m.b, "any", 0.5);
	blobmsg_add_u16(&m.b, "int", 0xffff);
	blobmsg_add_string(&m.b, "", "unnamed is never matched");

	struct blob_attr *tb[__P_MAX];
	ASSERT_EQ(0, m.parse(tb));
	ASSERT_NE(nullptr, tb[P_NAME]);
	EXPECT_STREQ("dev", blobmsg_get_string(tb[P_NAME]));
	EXPECT_EQ(3u, blobmsg_get_u32(tb[P_COUNT]));
	EXPECT_EQ(0.5, blobmsg_get_double(tb[P_ANY]));
	// The INT16 0xffff matches the INT64 cast policy and reads back sign-extended as -1.
	EXPECT_EQ(-1, blobmsg_cast_s64(tb[P_INT]));
	EXPECT_EQ(nullptr, tb[P_NOPOL]);
}

// Missing or mistyped fields leave the slot empty without failing the parse;
// among duplicates the first element of an accepted type wins.
TEST(BlobmsgParse, MissingMismatchedAndDuplicates)
{
	Msg m;
	blobmsg_add_u32(&m.b, "name", 1);		/* wrong type: skipped */
	blobmsg_add_string(&m.b, "count", "3");		/* wrong type, no later match */
	blobmsg_add_string(&m.b, "name", "first");
	blobmsg_add_string(&m.b, "name", "second");
	blobmsg_add_string(&m.b, "int", "7");		/* not an integer */
	// An empty table satisfies the UNSPEC policy for "any".
	void *t = blobmsg_open_table(&m.b, "any");
	blobmsg_close_table(&m.b, t);

	struct blob_attr *tb[__P_MAX];
	memset(tb, 0xff, sizeof(tb));	/* every slot must be reset */
	ASSERT_EQ(0, m.parse(tb));
	EXPECT_STREQ("first", blobmsg_get_string(tb[P_NAME]));
	EXPECT_EQ(nullptr, tb[P_COUNT]);
	EXPECT_EQ(nullptr, tb[P_INT]);
	ASSERT_NE(nullptr, tb[P_ANY]);
	EXPECT_EQ(BLOBMSG_TYPE_TABLE, blobmsg_type(tb[P_ANY]));
	EXPECT_EQ(nullptr, tb[P_NOPOL]);
}

TEST(BlobmsgParse, EmptyInputIsInvalidAndClears)
{
	struct blob_attr *tb[__P_MAX];
	memset(tb, 0xff, sizeof(tb));
	// NULL data with length 0 gives -EINVAL, yet every slot is still cleared.
	EXPECT_EQ(-EINVAL, blobmsg_parse(policy, __P_MAX, tb, NULL, 0));
	for (auto *a : tb)
		EXPECT_EQ(nullptr, a);

	Msg m;	/* an empty table has no payload either */
	memset(tb, 0xff, sizeof(tb));
	// A fresh message is an empty table, so its payload length is 0 and the same result follows.
	EXPECT_EQ(-EINVAL, m.parse(tb));
	EXPECT_EQ(nullptr, tb[P_NAME]);
}

TEST(BlobmsgParse, NestedTableViaParseAttr)
{
	Msg m;
	void *c = blobmsg_open_table(&m.b, "inner");
	blobmsg_add_string(&m.b, "name", "nested");
	blobmsg_close_table(&m.b, c);

	struct blob_attr *tb[__P_MAX];
	struct blob_attr *inner = (struct blob_attr *) blob_data(m.b.head);
	// parse_attr takes the element itself and parses its payload, here the single name field.
	ASSERT_EQ(0, blobmsg_parse_attr(policy, __P_MAX, tb, inner));
	EXPECT_STREQ("nested", blobmsg_get_string(tb[P_NAME]));
}

TEST(BlobmsgParse, ArrayIsPositionalByType)
{
	static const struct blobmsg_policy pos[3] = {
		{ NULL, BLOBMSG_TYPE_STRING }, { NULL, BLOBMSG_TYPE_INT32 }, { NULL, BLOBMSG_TYPE_UNSPEC },
	};
	Msg m;
	void *c = blobmsg_open_array(&m.b, "a");
	blobmsg_add_u32(&m.b, NULL, 9);		/* not a string: skipped for slot 0 */
	blobmsg_add_string(&m.b, NULL, "s");
	blobmsg_add_u32(&m.b, NULL, 4);
	blobmsg_add_u8(&m.b, NULL, 1);
	blobmsg_close_array(&m.b, c);

	struct blob_attr *tb[3];
	// A slot advances only when an element of its type fills it. So 9 is passed over, and "s", 4
	// and the bool fill slots 0, 1 and 2.
	ASSERT_EQ(0, blobmsg_parse_array_attr(pos, 3, tb, (struct blob_attr *) blob_data(m.b.head)));
	EXPECT_STREQ("s", blobmsg_get_string(tb[0]));
	EXPECT_EQ(4u, blobmsg_get_u32(tb[1]));
	EXPECT_EQ(BLOBMSG_TYPE_BOOL, blobmsg_type(tb[2]));
}

// Element encodings that must be rejected (each is the whole payload given to the parser).
TEST(BlobmsgParse, MalformedElementsAreRejected)
{
	// In the last case a 4-byte name fills the whole 12-byte element, since its name header is 2 +
	// 4 + 1 padded to 8, leaving no bytes for the int32.
	struct Case { const char *what; const char *bytes; } cases[] = {
		{ "name header cut short", "83 00 00 05  00 00 00 00" },
		{ "name longer than element", "83 00 00 08  00 09 6e 00" },
		{ "no NUL after name", "83 00 00 0c  00 01 6e 6e  61 00 00 00" },
		{ "string without NUL", "83 00 00 09  00 01 6e 00  61 00 00 00" },
		{ "int32 with 3 bytes", "85 00 00 0b  00 01 6e 00  01 02 03 00" },
		{ "int8 with 2 bytes", "87 00 00 0a  00 01 6e 00  01 02 00 00" },
		{ "double with 4 bytes", "88 00 00 0c  00 01 6e 00  01 02 03 04" },
		{ "type id beyond the enum", "89 00 00 08  00 01 6e 00" },
		{ "no room for the value after the name", "85 00 00 0c  00 04 6e 61 6d 65 00 00 00 00 00 01" },
	};
	for (const auto &c : cases) {
		ExactBuf b(hex(c.bytes));
		struct blob_attr *tb[__P_MAX];
		// For every case the parse returns -1 and the check without a required name is false.
		EXPECT_EQ(-1, blobmsg_parse(policy, __P_MAX, tb, b.data(), b.len)) << c.what;
		EXPECT_FALSE(blobmsg_check_attr(b.attr(), false)) << c.what;
	}
}

// Lengths that run past the bytes given end the walk; nothing is read beyond them.
TEST(BlobmsgParse, OverrunningLengthsStopTheWalk)
{
	struct Case { const char *what; const char *bytes; bool found; } cases[] = {
		{ "element claims 64 bytes", "83 00 00 40  00 04 6e 61 6d 65 00 00  61 00 00 00", false },
		{ "trailing 3 bytes", "83 00 00 0e  00 04 6e 61 6d 65 00 00  61 00 00 00  83 00 00", true },
		{ "zero length element", "00 00 00 00  00 00 00 00", false },
		{ "good then overrun", "83 00 00 0e  00 04 6e 61 6d 65 00 00  61 00 00 00  83 ff ff ff", true },
	};
	for (const auto &c : cases) {
		ExactBuf b(hex(c.bytes));
		struct blob_attr *tb[__P_MAX];
		// A stopped walk is not an error: the parse still returns 0, and found tells whether the
		// good element before the overrun was kept.
		EXPECT_EQ(0, blobmsg_parse(policy, __P_MAX, tb, b.data(), b.len)) << c.what;
		EXPECT_EQ(c.found, tb[P_NAME] != nullptr) << c.what;
	}
}

TEST(BlobmsgCheck, AttrLenBoundsAndNames)
{
	ExactBuf named(hex("83 00 00 0a  00 01 61 00  78 00 00 00"));
	ExactBuf unnamed(hex("83 00 00 0a  00 00 00 00  78 00 00 00"));
	ExactBuf plain(hex("03 00 00 06  78 00 00 00"));

	EXPECT_TRUE(blobmsg_check_attr(named.attr(), true));
	// The len argument bounds the element's bytes; its raw length is 10, so 10 passes and 9 or 3
	// fail.
	EXPECT_TRUE(blobmsg_check_attr_len(named.attr(), true, 10));
	EXPECT_FALSE(blobmsg_check_attr_len(named.attr(), true, 9));
	EXPECT_FALSE(blobmsg_check_attr_len(named.attr(), true, 3));
	EXPECT_TRUE(blobmsg_check_attr(unnamed.attr(), false));
	// Requiring a name rejects an empty name and any attribute without the 0x80 flag.
	EXPECT_FALSE(blobmsg_check_attr(unnamed.attr(), true));
	EXPECT_TRUE(blobmsg_check_attr(plain.attr(), false));
	EXPECT_FALSE(blobmsg_check_attr(plain.attr(), true));
	EXPECT_FALSE(blobmsg_check_attr(NULL, false));
}

TEST(BlobmsgCheck, ArrayCountsTypesAndNames)
{
	struct blob_buf b = {};
	blobmsg_buf_init(&b);
	void *a = blobmsg_open_array(&b, "a");
	blobmsg_add_u32(&b, NULL, 1);
	blobmsg_add_u32(&b, NULL, 2);
	blobmsg_close_array(&b, a);
	void *t = blobmsg_open_table(&b, "t");
	blobmsg_add_u32(&b, NULL, 1);	/* a table child needs a name */
	blobmsg_close_table(&b, t);
	blobmsg_add_u32(&b, "s", 1);

	struct blob_attr *arr = (struct blob_attr *) blob_data(b.head);
	struct blob_attr *tbl = blob_next(arr);
	struct blob_attr *scalar = blob_next(tbl);
	// check_array returns the element count, or -1 for a type mismatch, for the table and for the
	// scalar.
	EXPECT_EQ(2, blobmsg_check_array(arr, BLOBMSG_TYPE_INT32));
	EXPECT_EQ(2, blobmsg_check_array(arr, BLOBMSG_TYPE_UNSPEC));
	EXPECT_EQ(-1, blobmsg_check_array(arr, BLOBMSG_TYPE_STRING));
	EXPECT_TRUE(blobmsg_check_attr_list(arr, BLOBMSG_TYPE_INT32));
	EXPECT_EQ(-1, blobmsg_check_array(tbl, BLOBMSG_TYPE_UNSPEC));
	EXPECT_EQ(-1, blobmsg_check_array(scalar, BLOBMSG_TYPE_UNSPEC));
	// A length budget one byte short of the array's raw length also fails.
	EXPECT_EQ(-1, blobmsg_check_array_len(arr, BLOBMSG_TYPE_UNSPEC, blob_raw_len(arr) - 1));
	blob_buf_free(&b);
}

TEST(BlobmsgIterate, NullAndNonExtendedHeads)
{
	struct blob_attr *cur;
	size_t rem;
	int n = 0;
	// Both iteration macros run zero times on a NULL head.
	blobmsg_for_each_attr(cur, (struct blob_attr *) NULL, rem)
		n++;
	blob_for_each_attr(cur, (struct blob_attr *) NULL, rem)
		n++;
	EXPECT_EQ(0, n);

	ExactBuf head(hex("02 00 00 10  83 00 00 0a  00 01 61 00  78 00 00 00"));
	std::vector<std::string> names;
	// The head here lacks the 0x80 flag, yet its flagged child is still walked and its name read.
	blobmsg_for_each_attr(cur, head.attr(), rem)
		names.push_back(blobmsg_name(cur));
	EXPECT_EQ(std::vector<std::string>{ "a" }, names);
}

} // namespace
