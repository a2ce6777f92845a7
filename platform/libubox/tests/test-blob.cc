// Byte-exact blob and blobmsg encodings, worked out by hand from the format.
#include <gtest/gtest.h>

#include "hex.h"

extern "C" {
#include <libubox/blobmsg.h>
}

namespace {

// Frees the buffer when the test ends, also after a failed ASSERT returns early.
struct Buf {
	struct blob_buf b = {};
	~Buf() { blob_buf_free(&b); }
};

TEST(BlobFormat, WorkedExampleFlat)
{
	Buf m;
	ASSERT_EQ(0, blobmsg_buf_init(&m.b));
	ASSERT_EQ(0, blobmsg_add_string(&m.b, "a", "x"));
	ASSERT_EQ(0, blobmsg_add_u32(&m.b, "n", 5));
	// The head is id 2 with length 0x1c = 28: 4 header bytes plus two 12-byte elements. The string
	// element 0x83 (flag 0x80 plus type 3) has length 10. That is 4 header bytes, 4 name-header
	// bytes (2-byte length, "a", NUL) and "x" with its NUL, padded to 12.
	EXPECT_EQ(hex("02 00 00 1c  83 00 00 0a  00 01 61 00  78 00 00 00"
		      "85 00 00 0c  00 01 6e 00  00 00 00 05"), bytes_of(m.b));
}

TEST(BlobFormat, WorkedExampleNestedTable)
{
	Buf m;
	blobmsg_buf_init(&m.b);
	void *c = blobmsg_open_table(&m.b, "t");
	ASSERT_NE(nullptr, c);
	blobmsg_add_string(&m.b, "a", "x");
	blobmsg_add_u32(&m.b, "n", 5);
	blobmsg_close_table(&m.b, c);
	// The table element 0x82 is 32 bytes: its header, the name header for "t" and the two 12-byte
	// children. The head adds 4 bytes, giving 0x24 = 36.
	EXPECT_EQ(hex("02 00 00 24  82 00 00 20  00 01 74 00"
		      "83 00 00 0a  00 01 61 00  78 00 00 00"
		      "85 00 00 0c  00 01 6e 00  00 00 00 05"), bytes_of(m.b));
}

TEST(BlobFormat, EveryScalarType)
{
	Buf m;
	blobmsg_buf_init(&m.b);
	blobmsg_add_u8(&m.b, "b", 1);
	blobmsg_add_u16(&m.b, "w", 0x1234);
	blobmsg_add_u32(&m.b, "l", 0xdeadbeef);
	blobmsg_add_u64(&m.b, "q", 0x0102030405060708ull);
	blobmsg_add_double(&m.b, "d", 1.5);
	blobmsg_add_field(&m.b, BLOBMSG_TYPE_UNSPEC, "z", NULL, 0);
	// The head length is 0x50 = 80 = 4 + 12 + 12 + 12 + 16 + 16 + 8. Each raw length counts only
	// real bytes (INT8 is 9), and padding to 4 shows in where the next element starts. The double
	// 1.5 is its IEEE bits in big-endian order.
	EXPECT_EQ(hex("02 00 00 50"
		      "87 00 00 09  00 01 62 00  01 00 00 00"	/* INT8: 3 bytes padding */
		      "86 00 00 0a  00 01 77 00  12 34 00 00"	/* INT16: 2 bytes padding */
		      "85 00 00 0c  00 01 6c 00  de ad be ef"
		      "84 00 00 10  00 01 71 00  01 02 03 04 05 06 07 08"
		      "88 00 00 10  00 01 64 00  3f f8 00 00 00 00 00 00"
		      "80 00 00 08  00 01 7a 00"), bytes_of(m.b));
}

// Name header = 2 + name + NUL, padded to 4: the value starts 4, 8, 8, 12 bytes in.
TEST(BlobFormat, NameHeaderPadding)
{
	// Worked lengths: "" needs 3 name-header bytes padded to 4, giving 4 + 4 + 2 = 10. "abcde"
	// needs exactly 8, giving 14. "abcdef" needs 9, padded to 12, giving 18 = 0x12.
	struct Case { const char *name; const char *bytes; } cases[] = {
		{ "", "83 00 00 0a  00 00 00 00  76 00 00 00" },
		{ "ab", "83 00 00 0e  00 02 61 62 00 00 00 00  76 00 00 00" },
		{ "abcde", "83 00 00 0e  00 05 61 62 63 64 65 00  76 00 00 00" },
		{ "abcdef", "83 00 00 12  00 06 61 62 63 64 65 66 00 00 00 00  76 00 00 00" },
	};
	for (const auto &c : cases) {
		Buf m;
		blobmsg_buf_init(&m.b);
		blobmsg_add_string(&m.b, c.name, "v");
		auto got = bytes_of(m.b);
		// Drops the 4-byte head so only the element is compared.
		std::vector<uint8_t> elem(got.begin() + 4, got.end());
		EXPECT_EQ(hex(c.bytes), elem) << "name '" << c.name << "'";
		struct blob_attr *a = (struct blob_attr *) blob_data(m.b.head);
		EXPECT_STREQ(c.name, blobmsg_name(a));
		EXPECT_STREQ("v", blobmsg_get_string(a));
		EXPECT_EQ(2u, blobmsg_data_len(a));
	}
}

TEST(BlobFormat, ArrayElementsAreUnnamed)
{
	Buf m;
	blobmsg_buf_init(&m.b);
	void *c = blobmsg_open_array(&m.b, "l");
	blobmsg_add_u32(&m.b, NULL, 1);
	blobmsg_add_string(&m.b, NULL, "ab");
	blobmsg_close_array(&m.b, c);
	// Unnamed elements still carry a 4-byte name header with length 0; the string "ab" is 4 + 4 +
	// 3 = 11 bytes before padding.
	EXPECT_EQ(hex("02 00 00 24  81 00 00 20  00 01 6c 00"
		      "85 00 00 0c  00 00 00 00  00 00 00 01"
		      "83 00 00 0b  00 00 00 00  61 62 00 00"), bytes_of(m.b));
}

TEST(BlobFormat, EmptyContainersAndDeepNesting)
{
	Buf m;
	blobmsg_buf_init(&m.b);
	void *outer = blobmsg_open_array(&m.b, "o");
	void *inner = blobmsg_open_table(&m.b, NULL);
	blobmsg_close_table(&m.b, inner);
	blobmsg_close_array(&m.b, outer);
	blobmsg_add_u8(&m.b, "e", 0);
	// The empty inner table is just its 4-byte header and empty name header, so the array is 4 + 4
	// + 8 = 16.
	EXPECT_EQ(hex("02 00 00 20  81 00 00 10  00 01 6f 00  82 00 00 08  00 00 00 00"
		      "87 00 00 09  00 01 65 00  00 00 00 00"), bytes_of(m.b));
}

// The raw (non-blobmsg) layout the bus uses for its own attributes.
TEST(BlobFormat, RawAttributesAndNest)
{
	Buf m;
	ASSERT_EQ(0, blob_buf_init(&m.b, 0));
	blob_put_int32(&m.b, 3, 0x11223344);
	blob_put_string(&m.b, 4, "get");
	void *c = blob_nest_start(&m.b, 7);
	blob_nest_end(&m.b, c);
	// Without the 0x80 flag there is no name header, so each attribute is id, length and value.
	// The empty nest of id 7 is a bare 4-byte header, so the head totals 4 + 8 + 8 + 4 = 24.
	EXPECT_EQ(hex("00 00 00 18  03 00 00 08 11 22 33 44  04 00 00 08 67 65 74 00  07 00 00 04"),
		  bytes_of(m.b));

	struct blob_attr *tb[8];
	// blob_parse returns how many attributes it stored, and ids with no attribute stay NULL.
	EXPECT_EQ(3, blob_parse(m.b.head, tb, NULL, 8));
	ASSERT_NE(nullptr, tb[3]);
	EXPECT_EQ(0x11223344u, blob_get_u32(tb[3]));
	EXPECT_STREQ("get", blob_get_string(tb[4]));
	EXPECT_EQ(0u, blob_len(tb[7]));
	EXPECT_EQ(nullptr, tb[5]);
}

TEST(BlobFormat, ScalarGettersDecodeBigEndian)
{
	Buf m;
	blobmsg_buf_init(&m.b);
	blobmsg_add_u8(&m.b, "b", 0xfe);
	blobmsg_add_u16(&m.b, "w", 0xfffe);
	blobmsg_add_u32(&m.b, "l", 0x80000001u);
	blobmsg_add_u64(&m.b, "q", 0x8000000000000001ull);
	blobmsg_add_double(&m.b, "d", -2.25);

	struct blob_attr *cur;
	size_t rem;
	std::vector<struct blob_attr *> v;
	blobmsg_for_each_attr(cur, m.b.head, rem)
		v.push_back(cur);
	ASSERT_EQ(5u, v.size());
	EXPECT_EQ(0xfe, blobmsg_get_u8(v[0]));
	EXPECT_TRUE(blobmsg_get_bool(v[0]));
	EXPECT_EQ(0xfffe, blobmsg_get_u16(v[1]));
	EXPECT_EQ(0x80000001u, blobmsg_get_u32(v[2]));
	EXPECT_EQ(0x8000000000000001ull, blobmsg_get_u64(v[3]));
	EXPECT_EQ(-2.25, blobmsg_get_double(v[4]));
	// INT8 0xfe and INT16 0xfffe sign-extend to -2 in the signed cast, the unsigned cast keeps
	// 0xfffe, and a double casts to 0.
	EXPECT_EQ(-2, blobmsg_cast_s64(v[0]));
	EXPECT_EQ(-2, blobmsg_cast_s64(v[1]));
	EXPECT_EQ(0xfffeu, blobmsg_cast_u64(v[1]));
	EXPECT_EQ(0, blobmsg_cast_s64(v[4]));
	EXPECT_EQ(nullptr, blobmsg_get_string(NULL));
	EXPECT_EQ(0u, blobmsg_data_len(NULL));
}

// Cookies are offsets: a nest opened before the buffer moves still closes right.
TEST(BlobBuf, GrowsAcrossReallocationAndReuses)
{
	Buf m;
	blobmsg_buf_init(&m.b);
	void *c = blobmsg_open_array(&m.b, "big");
	for (uint32_t i = 0; i < 2000; i++)
		ASSERT_EQ(0, blobmsg_add_u32(&m.b, NULL, i));
	blobmsg_close_array(&m.b, c);

	struct blob_attr *arr = (struct blob_attr *) blob_data(m.b.head);
	EXPECT_EQ(2000, blobmsg_check_array(arr, BLOBMSG_TYPE_INT32));
	// Raw length: 4 for the head, 12 for the array header with its "big" name header, and 12 for
	// each u32 element.
	EXPECT_EQ(4u + 12 + 2000 * 12, blob_raw_len(m.b.head));

	int len = m.b.buflen;
	// Re-init keeps the allocation, so buflen is unchanged, and resets the message to a bare
	// 4-byte head.
	blobmsg_buf_init(&m.b);
	EXPECT_EQ(len, m.b.buflen);
	EXPECT_EQ(4u, blob_raw_len(m.b.head));

	blob_buf_free(&m.b);
	EXPECT_EQ(nullptr, m.b.buf);
	EXPECT_EQ(0, m.b.buflen);
}

TEST(BlobBuf, RefusesOversizedFields)
{
	Buf m;
	blobmsg_buf_init(&m.b);
	std::string longname(70000, 'n');
	// A 70000-byte name cannot fit the name header's 2-byte length, and the other two requests
	// exceed the 3-byte attribute length field. The head stays at 4 bytes, so nothing partial was
	// appended.
	EXPECT_EQ(-1, blobmsg_add_string(&m.b, longname.c_str(), "v"));
	EXPECT_EQ(-1, blobmsg_add_field(&m.b, BLOBMSG_TYPE_UNSPEC, "x", NULL, BLOB_ATTR_LEN_MASK));
	EXPECT_EQ(nullptr, blob_put(&m.b, 1, NULL, 0x1000000));
	EXPECT_EQ(4u, blob_raw_len(m.b.head));
}

TEST(BlobBuf, StringBufferAndPrintf)
{
	Buf m;
	blobmsg_buf_init(&m.b);
	char *s = (char *) blobmsg_alloc_string_buffer(&m.b, "s", 4);
	ASSERT_NE(nullptr, s);
	strcpy(s, "ab");
	s = (char *) blobmsg_realloc_string_buffer(&m.b, 4000);
	ASSERT_NE(nullptr, s);
	EXPECT_STREQ("ab", s);
	strcat(s, "c");
	blobmsg_add_string_buffer(&m.b);
	EXPECT_EQ(5, blobmsg_printf(&m.b, "p", "%d-%s", 12, "xy"));
	// The string buffer is cut back to the text actually written, so "abc" gives length 12. The
	// printf element holds the 5 returned characters plus NUL, giving length 14.
	EXPECT_EQ(hex("02 00 00 20  83 00 00 0c  00 01 73 00  61 62 63 00"
		      "83 00 00 0e  00 01 70 00  31 32 2d 78 79 00 00 00"), bytes_of(m.b));
}

TEST(BlobBuf, AddBlobCopiesTypeNameAndValue)
{
	Buf src, dst;
	blobmsg_buf_init(&src.b);
	void *c = blobmsg_open_table(&src.b, "t");
	blobmsg_add_u16(&src.b, "w", 7);
	blobmsg_close_table(&src.b, c);
	blobmsg_buf_init(&dst.b);
	// Passing the element rather than the head copies its type, name and value, so the two
	// messages match byte for byte.
	ASSERT_EQ(0, blobmsg_add_blob(&dst.b, (struct blob_attr *) blob_data(src.b.head)));
	EXPECT_EQ(bytes_of(src.b), bytes_of(dst.b));
	EXPECT_TRUE(blob_attr_equal(src.b.head, dst.b.head));

	struct blob_attr *dup = blob_memdup(dst.b.head);
	EXPECT_TRUE(blob_attr_equal(dup, src.b.head));
	free(dup);
	EXPECT_TRUE(blob_attr_equal(NULL, NULL));
	EXPECT_FALSE(blob_attr_equal(NULL, src.b.head));
}

TEST(BlobBuf, PutRawAppendsEncodedAttributes)
{
	Buf m;
	blob_buf_init(&m.b, 0);
	auto raw = hex("03 00 00 08 11 22 33 44  04 00 00 07 67 65 00 00");
	ASSERT_NE(nullptr, blob_put_raw(&m.b, raw.data(), raw.size()));
	// Three bytes are shorter than an attribute header and are refused; the head below shows
	// nothing was appended.
	EXPECT_EQ(nullptr, blob_put_raw(&m.b, raw.data(), 3));
	auto got = bytes_of(m.b);
	// Head length 0x14 = 4 + 16: the raw bytes go in unchanged, including the second attribute's
	// odd length 7 and its padding.
	EXPECT_EQ(hex("00 00 00 14"), std::vector<uint8_t>(got.begin(), got.begin() + 4));
	EXPECT_EQ(raw, std::vector<uint8_t>(got.begin() + 4, got.end()));
}

// Raw blob_parse: ids index the table, the info table filters by size rules.
TEST(BlobParse, InfoChecksAndBounds)
{
	// Each entry gives a type, a minimum length and a maximum length. Entry 3 accepts payloads of
	// 2 or 3 bytes, and empty entries check nothing.
	static const struct blob_attr_info info[5] = {
		{}, { BLOB_ATTR_INT32, 0, 0, NULL }, { BLOB_ATTR_STRING, 0, 0, NULL },
		{ 0, 2, 3, NULL }, {},
	};
	/* id1 int32 ok; id2 string without NUL (refused); id3 two bytes (ok);
	 * id9 out of range (ignored); id1 again wins */
	ExactBuf msg(hex("00 00 00 28  01 00 00 08 00 00 00 01  02 00 00 06 61 62 00 00"
			 "03 00 00 06 01 02 00 00  09 00 00 04  01 00 00 08 00 00 00 02"));
	struct blob_attr *tb[5];
	// Two slots are filled, 1 and 3, and the later id 1 attribute replaces the first, so its value
	// is 2.
	EXPECT_EQ(2, blob_parse(msg.attr(), tb, info, 5));
	ASSERT_NE(nullptr, tb[1]);
	EXPECT_EQ(2u, blob_get_u32(tb[1]));
	EXPECT_EQ(nullptr, tb[2]);
	EXPECT_NE(nullptr, tb[3]);

	/* the untrusted variant refuses a head longer than the bytes given */
	EXPECT_EQ(0, blob_parse_untrusted(msg.attr(), msg.len - 4, tb, info, 5));
	EXPECT_EQ(nullptr, tb[1]);
	EXPECT_EQ(2, blob_parse_untrusted(msg.attr(), msg.len, tb, info, 5));
}

TEST(BlobParse, AttributeShorterThanItsHeaderEndsTheWalk)
{
	/* id 2 claims a raw length of 2: its payload length would underflow */
	ExactBuf msg(hex("00 00 00 0c  02 00 00 02 00 00 06 6f"));
	struct blob_attr *pos, *tb[5];
	size_t rem;
	int seen = 0;

	// A raw length below the 4-byte header stops the walk at once, so neither loop sees the
	// attribute.
	blob_for_each_attr(pos, msg.attr(), rem)
		seen++;
	EXPECT_EQ(0, seen);
	static const struct blob_attr_info info[5] = {};
	EXPECT_EQ(0, blob_parse_untrusted(msg.attr(), msg.len, tb, info, 5));
	EXPECT_EQ(nullptr, tb[2]);
}

TEST(BlobParse, CheckType)
{
	// Fixed-size types need an exact payload length. A string needs at least one byte, ending in
	// NUL, while binary also accepts none.
	struct Case { const char *bytes; int type; bool ok; } cases[] = {
		{ "01", BLOB_ATTR_INT8, true },       { "01 02", BLOB_ATTR_INT8, false },
		{ "01 02", BLOB_ATTR_INT16, true },   { "01 02 03", BLOB_ATTR_INT32, false },
		{ "00 00 00 00 00 00 00 00", BLOB_ATTR_INT64, true },
		{ "00 00 00 00 00 00 00", BLOB_ATTR_DOUBLE, false },
		{ "61 00", BLOB_ATTR_STRING, true },  { "61", BLOB_ATTR_STRING, false },
		{ "", BLOB_ATTR_STRING, false },      { "", BLOB_ATTR_BINARY, true },
	};
	for (const auto &c : cases) {
		ExactBuf b(hex(c.bytes));
		EXPECT_EQ(c.ok, blob_check_type(b.data(), b.len, c.type)) << c.bytes << " type " << c.type;
	}
}

} // namespace
