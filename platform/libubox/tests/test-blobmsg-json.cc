// JSON to blobmsg and back: type mapping, exact formatting, malformed input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "hex.h"

extern "C" {
#include <libubox/blobmsg_json.h>
}

namespace {

struct Msg {
	struct blob_buf b = {};
	Msg() { blobmsg_buf_init(&b); }
	~Msg() { blob_buf_free(&b); }
	struct blob_attr *first() { return (struct blob_attr *) blob_data(b.head); }
};

// Frees the formatter's heap string and maps NULL to "<NULL>", so failures compare like any other
// text.
std::string take(char *s)
{
	std::string out = s ? s : "<NULL>";
	free(s);
	return out;
}

// An indent of -1 gives compact output. Indent 0 and up put each member on its own line, one tab
// deeper than indent.
std::string roundtrip(const char *json, int indent = -1)
{
	Msg m;
	if (!blobmsg_add_json_from_string(&m.b, json))
		return "<parse failed>";
	return take(blobmsg_format_json_indent(m.b.head, true, indent));
}

TEST(BlobmsgJson, RoundTrips)
{
	struct Case { const char *in, *out; } cases[] = {
		{ "{\"a\":\"x\",\"n\":5}", "{\"a\":\"x\",\"n\":5}" },
		{ "{}", "{}" },
		{ " { \"t\" : { \"l\" : [ 1, [ ], { } , \"s\" ] } } ", "{\"t\":{\"l\":[1,[],{},\"s\"]}}" },
		{ "{\"b\":true,\"f\":false,\"z\":null}", "{\"b\":true,\"f\":false,\"z\":null}" },
		{ "{\"d\":1.5,\"e\":1e3,\"m\":-0.25}", "{\"d\":1.500000,\"e\":1000.000000,\"m\":-0.250000}" },
		{ "{\"i\":[2147483647,-2147483648,2147483648,-2147483649,9223372036854775807]}",
		  "{\"i\":[2147483647,-2147483648,2147483648,-2147483649,9223372036854775807]}" },
		{ "{\"s\":\"q\\\"\\\\\\n\\t\\r\\b\\f\\u0001\\/\\u00e9\"}",
		  "{\"s\":\"q\\\"\\\\\\n\\t\\r\\b\\u000c\\u0001/\xc3\xa9\"}" },
		{ "{\"\":1}", "{1}" },	/* empty key: value printed without a key */
	};
	for (const auto &c : cases)
		EXPECT_EQ(c.out, roundtrip(c.in)) << c.in;
}

// Integers become INT32 when they fit, INT64 otherwise; fractions DOUBLE; bools INT8.
TEST(BlobmsgJson, TypeMapping)
{
	Msg m;
	ASSERT_TRUE(blobmsg_add_json_from_string(&m.b,
		"{\"small\":-2147483648,\"big\":2147483648,\"neg\":-2147483649,"
		"\"dbl\":2.0,\"t\":true,\"null\":null,\"s\":\"x\",\"a\":[1],\"o\":{}}"));

	struct Want { const char *name; int type; } want[] = {
		{ "small", BLOBMSG_TYPE_INT32 }, { "big", BLOBMSG_TYPE_INT64 }, { "neg", BLOBMSG_TYPE_INT64 },
		{ "dbl", BLOBMSG_TYPE_DOUBLE }, { "t", BLOBMSG_TYPE_BOOL }, { "null", BLOBMSG_TYPE_UNSPEC },
		{ "s", BLOBMSG_TYPE_STRING }, { "a", BLOBMSG_TYPE_ARRAY }, { "o", BLOBMSG_TYPE_TABLE },
	};
	struct blob_attr *cur;
	size_t rem, i = 0;
	blobmsg_for_each_attr(cur, m.b.head, rem) {
		ASSERT_LT(i, sizeof(want) / sizeof(want[0]));
		EXPECT_STREQ(want[i].name, blobmsg_name(cur));
		EXPECT_EQ(want[i].type, blobmsg_type(cur)) << want[i].name;
		i++;
	}
	EXPECT_EQ(sizeof(want) / sizeof(want[0]), i);

	// blob_next steps from small to big to neg; the getters return raw bits, which are cast back
	// to signed.
	struct blob_attr *small = m.first(), *neg = blob_next(blob_next(small));
	EXPECT_EQ(INT32_MIN, (int32_t) blobmsg_get_u32(small));
	EXPECT_EQ(-2147483649ll, (int64_t) blobmsg_get_u64(neg));
}

// Values built directly: INT8 is always a bool, INT16/32/64 are signed.
TEST(BlobmsgJson, FormatsEveryTypeFromBlobmsg)
{
	Msg m;
	blobmsg_add_u8(&m.b, "b", 2);
	blobmsg_add_u16(&m.b, "w", 0xfffe);
	blobmsg_add_u32(&m.b, "l", 0xffffffff);
	blobmsg_add_u64(&m.b, "q", 0x8000000000000000ull);
	blobmsg_add_double(&m.b, "d", 5);
	blobmsg_add_field(&m.b, BLOBMSG_TYPE_UNSPEC, "u", "zz", 2);
	// INT8 2 prints as true, and 0xfffe and 0xffffffff print as -2 and -1. Doubles get six
	// decimals, and UNSPEC prints null even with a payload.
	EXPECT_EQ("{\"b\":true,\"w\":-2,\"l\":-1,\"q\":-9223372036854775808,\"d\":5.000000,\"u\":null}",
		  take(blobmsg_format_json(m.b.head, true)));
}

TEST(BlobmsgJson, ListModeRendersThePayloadOfAPlainHead)
{
	/* a bus reply carries its blobmsg fields inside a plain attribute */
	struct blob_buf b = {};
	blob_buf_init(&b, 0);
	void *data = blob_nest_start(&b, 7);
	blobmsg_add_string(&b, "a", "x");
	blobmsg_add_u32(&b, "n", 5);
	blob_nest_end(&b, data);
	struct blob_attr *head = (struct blob_attr *) blob_data(b.head);

	// In list mode the head's own id does not matter: its children are printed as an object.
	EXPECT_EQ("{\"a\":\"x\",\"n\":5}", take(blobmsg_format_json(head, true)));
	/* as a single element it is no blobmsg value and is refused */
	EXPECT_EQ("<NULL>", take(blobmsg_format_json(head, false)));
	blob_buf_free(&b);
}

TEST(BlobmsgJson, IndentedFormatting)
{
	// An empty object still gets a newline and one indent before the closing brace.
	struct Case { const char *in; int indent; const char *out; } cases[] = {
		{ "{\"a\":\"x\",\"n\":5}", 0, "{\n\t\"a\": \"x\",\n\t\"n\": 5\n}" },
		{ "{\"a\":\"x\",\"n\":5}", 1, "{\n\t\t\"a\": \"x\",\n\t\t\"n\": 5\n\t}" },
		{ "{}", 0, "{\n\t\n}" },
		{ "{\"t\":{\"a\":1},\"l\":[1,2]}", 0,
		  "{\n\t\"t\": {\n\t\t\"a\": 1\n\t},\n\t\"l\": [\n\t\t1,\n\t\t2\n\t]\n}" },
		/* the tab run is capped at 16 */
		{ "{\"a\":1}", 20, "{\n\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\"a\": 1\n\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t}" },
	};
	for (const auto &c : cases)
		EXPECT_EQ(c.out, roundtrip(c.in, c.indent)) << c.in << " indent " << c.indent;
}

TEST(BlobmsgJson, ElementArrayAndValueRendering)
{
	Msg m;
	ASSERT_TRUE(blobmsg_add_json_from_string(&m.b, "{\"t\":{\"a\":1},\"l\":[1,\"x\"]}"));
	struct blob_attr *t = m.first();
	struct blob_attr *l = blob_next(t);

	// Without list mode the element is printed as key and value, and with it only its contents are
	// printed; format_json_value gives the value without the key.
	EXPECT_EQ("\"t\":{\"a\":1}", take(blobmsg_format_json(t, false)));
	EXPECT_EQ("{\"a\":1}", take(blobmsg_format_json(t, true)));
	EXPECT_EQ("[1,\"x\"]", take(blobmsg_format_json(l, true)));
	EXPECT_EQ("{\"a\":1}", take(blobmsg_format_json_value(t)));
	EXPECT_EQ("[\n\t1,\n\t\"x\"\n]", take(blobmsg_format_json_value_indent(l, 0)));
	EXPECT_EQ("<NULL>", take(blobmsg_format_json(NULL, true)));
}

// The callback may replace any value (containers included); the key stays.
TEST(BlobmsgJson, FormatCallback)
{
	struct Seen {
		std::vector<std::string> names;
	} seen;
	// A non-NULL return is written verbatim in place of the value. NULL falls back to normal
	// formatting, which for the array then recurses into its element.
	auto cb = [](void *priv, struct blob_attr *attr) -> const char * {
		static_cast<Seen *>(priv)->names.push_back(blobmsg_name(attr));
		if (blobmsg_type(attr) == BLOBMSG_TYPE_INT32)
			return "\"int\"";
		if (blobmsg_type(attr) == BLOBMSG_TYPE_TABLE)
			return "\"table\"";
		return NULL;
	};
	Msg m;
	ASSERT_TRUE(blobmsg_add_json_from_string(&m.b, "{\"n\":5,\"s\":\"x\",\"t\":{\"in\":1},\"l\":[2]}"));
	EXPECT_EQ("{\"n\":\"int\",\"s\":\"x\",\"t\":\"table\",\"l\":[\"int\"]}",
		  take(blobmsg_format_json_with_cb(m.b.head, true, cb, &seen, -1)));
	// The array element is seen with an empty name, and "in" is never seen, because the whole
	// table t was replaced.
	EXPECT_EQ((std::vector<std::string>{ "n", "s", "t", "l", "" }), seen.names);
}

TEST(BlobmsgJson, MalformedJsonIsRefused)
{
	const char *bad[] = {
		"", "   ", "{", "}", "[1]", "1", "\"s\"", "null", "{\"a\":}", "{\"a\" 1}", "{a:1}",
		"{\"a\":1} x", "{\"a\":1}}", "{\"a\":[1,2}", "{\"a\":\"\\x\"}",
		"{\"a\":tru}", "{\"a\":\"unterminated}",
	};
	// Each refusal leaves the head at 4 bytes, so no partly parsed fields remain; "[1]", "1" and
	// "null" show the top level must be an object.
	for (const char *text : bad) {
		Msg m;
		EXPECT_FALSE(blobmsg_add_json_from_string(&m.b, text)) << text;
		EXPECT_EQ(4u, blob_raw_len(m.b.head)) << text;
	}
	Msg m;
	// NULL text is refused; the two later calls append to the same buffer.
	EXPECT_FALSE(blobmsg_add_json_from_string(&m.b, NULL));
	EXPECT_TRUE(blobmsg_add_json_from_string(&m.b, "{\"ok\":1}\n"));
	/* json-c's grammar, as on the device, tolerates a trailing comma */
	EXPECT_TRUE(blobmsg_add_json_from_string(&m.b, "{\"ok\":1,}"));
}

TEST(BlobmsgJson, DeepJsonNestingIsRefused)
{
	// Nests 100000 arrays under one key; the add is expected to return false.
	std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
	Msg m;
	EXPECT_FALSE(blobmsg_add_json_from_string(&m.b, deep.c_str()));
}

// Invalid elements are left out of the text, and never leave a stray comma.
TEST(BlobmsgJson, InvalidElementsAreSkipped)
{
	ExactBuf head(hex("02 00 00 2c"
			  "85 00 00 0c  00 01 61 00  00 00 00 01"	/* "a": 1 */
			  "85 00 00 0b  00 01 62 00  00 00 00 00"	/* "b": int32 with 3 bytes */
			  "83 00 00 0c  00 01 63 00  78 79 7a 00"	/* "c": "xyz" */
			  "87 00 00 08  00 01 64 00"));			/* "d": int8 without a byte */
	// The INT32 with 3 bytes and the bare INT8 are dropped, and the only comma separates a and c.
	EXPECT_EQ("{\"a\":1,\"c\":\"xyz\"}", take(blobmsg_format_json(head.attr(), true)));

	/* plain attributes carry no name: nothing is read as one */
	ExactBuf plain(hex("02 00 00 14  05 00 00 08  00 00 00 07  03 00 00 08  61 62 63 00"));
	// Children with ids 5 and 3 are read as INT32 7 and string "abc" by id alone, with the same
	// output in both modes.
	EXPECT_EQ("{7,\"abc\"}", take(blobmsg_format_json(plain.attr(), true)));
	EXPECT_EQ("{7,\"abc\"}", take(blobmsg_format_json(plain.attr(), false)));

	ExactBuf bad(hex("83 00 00 09  00 01 6e 00  61 00 00 00"));
	// A lone string element without NUL is invalid, so the whole result is NULL.
	EXPECT_EQ("<NULL>", take(blobmsg_format_json(bad.attr(), false)));
}

TEST(BlobmsgJson, DeepBlobNestingFailsCleanly)
{
	Msg m;
	std::vector<void *> cookies;
	// Building 1000 nested empty arrays succeeds, but formatting them yields NULL instead of text.
	for (int i = 0; i < 1000; i++)
		cookies.push_back(blobmsg_open_array(&m.b, NULL));
	while (!cookies.empty()) {
		blobmsg_close_array(&m.b, cookies.back());
		cookies.pop_back();
	}
	EXPECT_EQ("<NULL>", take(blobmsg_format_json(m.b.head, true)));
}

TEST(BlobmsgJson, FromFile)
{
	std::string tmpl = ::testing::TempDir() + "ubox-json-XXXXXX";
	// mkstemp rewrites the XXXXXX in place, so it needs a writable NUL-terminated copy of the
	// template.
	std::vector<char> buf(tmpl.begin(), tmpl.end());
	buf.push_back(0);
	char *path = buf.data();
	int fd = mkstemp(path);
	ASSERT_GE(fd, 0);
	const char text[] = "{\"file\":[true,\"x\"]}\n";
	ASSERT_EQ((ssize_t) strlen(text), write(fd, text, strlen(text)));
	close(fd);

	Msg m;
	EXPECT_TRUE(blobmsg_add_json_from_file(&m.b, path));
	EXPECT_EQ("{\"file\":[true,\"x\"]}", take(blobmsg_format_json(m.b.head, true)));
	unlink(path);
	// After unlink the file is gone, and the add returns false.
	EXPECT_FALSE(blobmsg_add_json_from_file(&m.b, path));
}

} // namespace
