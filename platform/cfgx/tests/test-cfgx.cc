/*
 * Runs the cfgx getters against one "global" section loaded two ways, from a UCI package file and
 * from a blobmsg message with typed fields, and expects the same answers from both. A global test
 * environment writes the package files into a temporary directory and sets UCI_CONFIG_DIR before
 * any test runs. Further tests cover UCI section order, ids and lookups, and blobmsg details: ids
 * set by the caller, which field types become options, skipping of malformed fields, and doubles
 * that must keep their exact value as text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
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
}

namespace {

// One section written twice: as UCI text and as a bus message with typed fields.
const char *const kPackage = R"(
config global 'global'
	option debug_level '7'
	option big '9'
	option neg '-3'
	option junk '12abc'
	option blank ' 42 '
	option pct '0.25'
	option pct_bad '1.5'
	option hex '0x10'
	option huge '99999999999999999999'
	option min64 '-9223372036854775808'
	option flag '1'
	option nan 'nan'
	list qoi '20'
	list qoi '21'

config client '1'
	option name 'first'
	list io 'temp:100:1:13'
	list io ':200:1'

config client
	option name 'anon'

config serial 'ser'
	option device '/dev/ttyS0'
)";

// Each field matches an option of the global section in kPackage, with a type chosen to exercise a
// conversion: "neg" as a u16 that must read back as -3, "min64" as a u64 that must print as
// INT64_MIN, "flag" as a u8, "nan" as a double, and "qoi" as an array mixing a number with a
// string.
void build_message(blob_buf *b)
{
	blobmsg_buf_init(b);
	blobmsg_add_u32(b, "debug_level", 7);
	blobmsg_add_u64(b, "big", 9);
	blobmsg_add_u16(b, "neg", (uint16_t)-3);
	blobmsg_add_string(b, "junk", "12abc");
	blobmsg_add_string(b, "blank", " 42 ");
	blobmsg_add_double(b, "pct", 0.25);
	blobmsg_add_double(b, "pct_bad", 1.5);
	blobmsg_add_string(b, "hex", "0x10");
	blobmsg_add_string(b, "huge", "99999999999999999999");
	blobmsg_add_u64(b, "min64", (uint64_t)INT64_MIN);
	blobmsg_add_u8(b, "flag", 1);
	blobmsg_add_double(b, "nan", NAN);
	void *a = blobmsg_open_array(b, "qoi");
	blobmsg_add_u32(b, nullptr, 20);
	blobmsg_add_string(b, nullptr, "21");
	blobmsg_close_array(b, a);
}

// Every test sees the package files through UCI_CONFIG_DIR.
class PackageDir : public ::testing::Environment {
public:
	// Runs once before every test. The "broken" package has an unterminated quote, so loading it
	// fails.
	void SetUp() override
	{
		char tmpl[] = "/tmp/cfgx-test-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir = tmpl;
		std::ofstream(dir + "/cfgxtest") << kPackage;
		std::ofstream(dir + "/broken") << "config client '1'\n\toption name 'unterminated\n";
		setenv("UCI_CONFIG_DIR", dir.c_str(), 1);
	}
	void TearDown() override
	{
		unlink((dir + "/cfgxtest").c_str());
		unlink((dir + "/broken").c_str());
		rmdir(dir.c_str());
	}
	std::string dir;
};
// Registered during static initialisation so the environment is set up before the first test;
// gtest takes ownership of the object.
const auto *const package_dir = ::testing::AddGlobalTestEnvironment(new PackageDir);

class CfgxSource : public ::testing::TestWithParam<bool> {
protected:
	// A parameter of true loads from UCI and false from blobmsg, and in both cases `s` is the
	// section holding the shared fields.
	void SetUp() override
	{
		if (GetParam()) {
			ctx = cfgx_context_init_uci("cfgxtest");
			ASSERT_NE(ctx, nullptr);
			s = cfgx_context_find_by_id(ctx, "global");
		} else {
			build_message(&msg);
			ctx = cfgx_context_init_blobmsg();
			ASSERT_NE(ctx, nullptr);
			s = cfgx_context_append_section_blobmsg(ctx, msg.head);
		}
		ASSERT_NE(s, nullptr);
	}
	void TearDown() override
	{
		cfgx_context_free(ctx);
		// In the UCI case `msg` stays zeroed, so this frees a null buffer.
		blob_buf_free(&msg);
	}

	blob_buf msg{};
	cfgx_context *ctx = nullptr;
	cfgx_section *s = nullptr;
};

TEST_P(CfgxSource, IntegersWithinBoundsOrTheDefault)
{
	struct Case {
		const char *name;
		int64_t min, max, def, want;
	};
	// Worked cases: "big" is 9, above a max of 8, so the default 4 comes back; "pct" is "0.25",
	// where strtoll stops at the '.' and the trailing text gives the default; "min64" fits only
	// because the bounds are the full 64-bit range.
	const Case cases[] = {
		{"debug_level", 0, 8, 4, 7},
		{"debug_level", 7, 7, 0, 7},	       // bounds are inclusive
		{"big", 0, 8, 4, 4},		       // above max
		{"neg", -5, 5, 0, -3},
		{"neg", 0, 8, 4, 4},		       // below min
		{"blank", 0, 100, 1, 42},	       // blanks around the number
		{"junk", 0, 100, 1, 1},		       // trailing text
		{"hex", 0, 100, 1, 1},		       // decimal only
		{"huge", INT64_MIN, INT64_MAX, 5, 5},  // does not fit 64 bits
		{"min64", INT64_MIN, INT64_MAX, 5, INT64_MIN},
		{"pct", 0, 1, 1, 1},		       // not an integer
		{"flag", 0, 1, 0, 1},
		{"qoi", 0, 100, 3, 3},		       // a list is not a number
		{"absent", 0, 100, 9, 9},
	};
	for (const Case &c : cases)
		EXPECT_EQ(cfgx_section_get_i64(ctx, s, c.name, c.min, c.max, c.def), c.want) << c.name;
	// A null section or a null name gives the default, because the option lookup finds nothing.
	EXPECT_EQ(cfgx_section_get_i64(ctx, nullptr, "big", 0, 100, 6), 6);
	EXPECT_EQ(cfgx_section_get_i64(ctx, s, nullptr, 0, 100, 6), 6);
}

TEST_P(CfgxSource, DoublesWithinBoundsOrTheDefault)
{
	struct Case {
		const char *name;
		double min, max, def, want;
	};
	// "pct_bad" parses to 1.5, above a max of 1, so 0.1 comes back. "nan" parses but fails the
	// bounds test. "debug_level" shows that integer text reads as a double.
	const Case cases[] = {
		{"pct", 0, 1, 0.1, 0.25},  {"pct_bad", 0, 1, 0.1, 0.1}, {"debug_level", 0, 10, 1, 7},
		{"neg", -5, 0, 1, -3},	   {"junk", 0, 100, 0.5, 0.5},	{"nan", -1e300, 1e300, 0.5, 0.5},
		{"qoi", 0, 100, 0.5, 0.5}, {"absent", 0, 1, 0.5, 0.5},
	};
	for (const Case &c : cases)
		EXPECT_EQ(cfgx_section_get_f64(ctx, s, c.name, c.min, c.max, c.def), c.want) << c.name;
}

TEST_P(CfgxSource, StringsAndStringLists)
{
	struct Case {
		const char *name;
		const char *text;  // nullptr: no single text
		std::vector<std::string> list;
		int list_rc;
	};
	const Case cases[] = {
		{"debug_level", "7", {"7"}, 0},
		{"pct", "0.25", {"0.25"}, 0},
		{"neg", "-3", {"-3"}, 0},
		{"junk", "12abc", {"12abc"}, 0},
		{"qoi", nullptr, {"20", "21"}, 0},
		{"absent", nullptr, {}, -1},
	};
	for (const Case &c : cases) {
		char *text = cfgx_section_get_string(ctx, s, c.name);
		if (c.text)
			EXPECT_STREQ(text, c.text) << c.name;
		else
			EXPECT_EQ(text, nullptr) << c.name;
		free(text);

		// The list is preset to junk to show that the getter clears it even when it fails, so
		// freeing it afterwards is sound.
		cfgx_string_list list = {reinterpret_cast<char **>(1), 99};
		EXPECT_EQ(cfgx_section_get_string_list(ctx, s, c.name, &list), c.list_rc) << c.name;
		std::vector<std::string> got(list.items, list.items + list.count);
		EXPECT_EQ(got, c.list) << c.name;
		cfgx_string_list_free(list);
	}
	// A null list pointer gives -1.
	EXPECT_EQ(cfgx_section_get_string_list(ctx, s, "qoi", nullptr), -1);
}

INSTANTIATE_TEST_SUITE_P(BothSources, CfgxSource, ::testing::Values(true, false),
			 [](const ::testing::TestParamInfo<bool> &p) { return p.param ? "uci" : "blobmsg"; });

TEST(CfgxUci, SectionsInFileOrder)
{
	cfgx_context *ctx = cfgx_context_init_uci("cfgxtest");
	ASSERT_NE(ctx, nullptr);
	cfgx_section_list list = cfgx_context_list_sections(ctx);
	// Four sections in file order. The unnamed client gets an id made up by UCI, which is checked
	// only for its "cfg" prefix.
	ASSERT_EQ(list.count, 4u);
	EXPECT_STREQ(list.sections[0]->id, "global");
	EXPECT_STREQ(list.sections[0]->type, "global");
	EXPECT_STREQ(list.sections[1]->id, "1");
	EXPECT_STREQ(list.sections[1]->type, "client");
	EXPECT_EQ(std::string(list.sections[2]->id).rfind("cfg", 0), 0u) << list.sections[2]->id;
	EXPECT_STREQ(list.sections[2]->type, "client");
	EXPECT_STREQ(list.sections[3]->id, "ser");
	EXPECT_EQ(cfgx_context_find_by_id(ctx, list.sections[2]->id), list.sections[2]);
	cfgx_section_list_free(list);

	EXPECT_EQ(cfgx_context_count_by_type(ctx, "client"), 2u);
	EXPECT_EQ(cfgx_context_count_by_type(ctx, "serial"), 1u);
	// Types must match in full; a prefix such as "clien" counts none.
	EXPECT_EQ(cfgx_context_count_by_type(ctx, "clien"), 0u);
	EXPECT_EQ(cfgx_context_count_by_type(ctx, nullptr), 0u);
	EXPECT_EQ(cfgx_context_find_by_id(ctx, "nope"), nullptr);
	EXPECT_EQ(cfgx_context_find_by_id(ctx, nullptr), nullptr);

	cfgx_section *client = cfgx_context_find_by_id(ctx, "1");
	cfgx_string_list io;
	ASSERT_EQ(cfgx_section_get_string_list(ctx, client, "io", &io), 0);
	// List items are kept verbatim, including one that starts with ':'.
	EXPECT_EQ(std::vector<std::string>(io.items, io.items + io.count),
		  (std::vector<std::string>{"temp:100:1:13", ":200:1"}));
	cfgx_string_list_free(io);
	cfgx_context_free(ctx);
}

TEST(CfgxUci, MissingOrBrokenPackageGivesNoContext)
{
	EXPECT_EQ(cfgx_context_init_uci("no_such_package"), nullptr);
	EXPECT_EQ(cfgx_context_init_uci("broken"), nullptr);
	EXPECT_EQ(cfgx_context_init_uci(nullptr), nullptr);
	// Freeing a null context must do nothing.
	cfgx_context_free(nullptr);
}

// Frees the buffer even when an ASSERT ends the test early.
struct Message {
	blob_buf b{};
	Message() { blobmsg_buf_init(&b); }
	~Message() { blob_buf_free(&b); }
};

TEST(CfgxBlobmsg, CallerSetsTheIdWhichTheLibraryFrees)
{
	Message m;
	blobmsg_add_string(&m.b, "name", "t");
	cfgx_context *ctx = cfgx_context_init_blobmsg();
	ASSERT_NE(ctx, nullptr);
	EXPECT_EQ(cfgx_context_count_by_type(ctx, "blobmsg"), 0u);
	cfgx_section *s = cfgx_context_append_section_blobmsg(ctx, m.b.head);
	ASSERT_NE(s, nullptr);
	// A blobmsg section starts with no id. A caller may put in a heap id, which then works with
	// find_by_id and is freed along with the context.
	EXPECT_EQ(s->id, nullptr);
	EXPECT_STREQ(s->type, "blobmsg");
	EXPECT_EQ(cfgx_context_find_by_id(ctx, "1"), nullptr);
	s->id = strdup("1");
	EXPECT_EQ(cfgx_context_find_by_id(ctx, "1"), s);

	// A second message makes a second section.
	cfgx_section *t = cfgx_context_append_section_blobmsg(ctx, m.b.head);
	ASSERT_NE(t, nullptr);
	EXPECT_EQ(cfgx_context_count_by_type(ctx, "blobmsg"), 2u);
	cfgx_section_list list = cfgx_context_list_sections(ctx);
	ASSERT_EQ(list.count, 2u);
	EXPECT_EQ(list.sections[0], s);
	EXPECT_EQ(list.sections[1], t);
	cfgx_section_list_free(list);
	cfgx_context_free(ctx);	 // ASan: the id set above is freed here

	EXPECT_EQ(cfgx_context_append_section_blobmsg(nullptr, m.b.head), nullptr);
}

TEST(CfgxBlobmsg, OnlyScalarsAndArraysOfScalarsAreOptions)
{
	Message m;
	void *t = blobmsg_open_table(&m.b, "nested");
	blobmsg_add_u32(&m.b, "inner", 1);
	blobmsg_close_table(&m.b, t);
	void *a = blobmsg_open_array(&m.b, "mixed");
	blobmsg_add_u32(&m.b, nullptr, 1);
	void *inner = blobmsg_open_array(&m.b, nullptr);
	blobmsg_add_u32(&m.b, nullptr, 2);
	blobmsg_close_array(&m.b, inner);
	blobmsg_add_double(&m.b, nullptr, 0.1);
	blobmsg_add_u8(&m.b, nullptr, 0);
	blobmsg_close_array(&m.b, a);
	a = blobmsg_open_array(&m.b, "empty");
	blobmsg_close_array(&m.b, a);
	blobmsg_add_string(&m.b, "dup", "first");
	blobmsg_add_u32(&m.b, "dup", 2);
	// An UNSPEC field with no payload is neither a scalar nor an array, so it is skipped.
	blobmsg_add_field(&m.b, BLOBMSG_TYPE_UNSPEC, "null", nullptr, 0);

	cfgx_context *ctx = cfgx_context_init_blobmsg();
	cfgx_section *s = cfgx_context_append_section_blobmsg(ctx, m.b.head);
	ASSERT_NE(s, nullptr);
	cfgx_string_list list;
	// The table is not an option and its inner field is not lifted out, so both lookups fail.
	EXPECT_EQ(cfgx_section_get_string_list(ctx, s, "nested", &list), -1);
	EXPECT_EQ(cfgx_section_get_string(ctx, s, "inner"), nullptr);
	EXPECT_EQ(cfgx_section_get_string(ctx, s, "null"), nullptr);

	// In "mixed" the nested array is skipped, the u32 1 becomes "1", the double 0.1 becomes "0.1",
	// and the u8 0 becomes "0".
	ASSERT_EQ(cfgx_section_get_string_list(ctx, s, "mixed", &list), 0);
	EXPECT_EQ(std::vector<std::string>(list.items, list.items + list.count),
		  (std::vector<std::string>{"1", "0.1", "0"}));
	cfgx_string_list_free(list);

	ASSERT_EQ(cfgx_section_get_string_list(ctx, s, "empty", &list), 0);
	EXPECT_EQ(list.count, 0u);
	cfgx_string_list_free(list);

	// The later field wins, as with a repeated UCI option.
	EXPECT_EQ(cfgx_section_get_i64(ctx, s, "dup", 0, 10, 0), 2);
	cfgx_context_free(ctx);
}

TEST(CfgxBlobmsg, MalformedFieldIsSkippedAndTheRestRead)
{
	Message m;
	blobmsg_add_u32(&m.b, "before", 1);
	blobmsg_add_string(&m.b, "bad", "xyz");
	blobmsg_add_u32(&m.b, "after", 3);

	// Overwrite the string's terminating NUL: the field no longer checks out.
	blob_attr *cur;
	size_t rem;
	// Finds "bad" and overwrites the last byte of its data, the string's NUL terminator, so its
	// length check fails.
	blobmsg_for_each_attr(cur, m.b.head, rem) if (!strcmp(blobmsg_name(cur), "bad"))
	{
		char *data = static_cast<char *>(blobmsg_data(cur));
		data[blobmsg_data_len(cur) - 1] = 'q';
	}

	cfgx_context *ctx = cfgx_context_init_blobmsg();
	cfgx_section *s = cfgx_context_append_section_blobmsg(ctx, m.b.head);
	ASSERT_NE(s, nullptr);
	// The fields before and after the bad one are still read, because a failed check skips only
	// that field.
	EXPECT_EQ(cfgx_section_get_i64(ctx, s, "before", 0, 10, 0), 1);
	EXPECT_EQ(cfgx_section_get_string(ctx, s, "bad"), nullptr);
	EXPECT_EQ(cfgx_section_get_i64(ctx, s, "after", 0, 10, 0), 3);
	cfgx_context_free(ctx);
}

TEST(CfgxBlobmsg, DoublesKeepTheirValueAsText)
{
	const double values[] = {0.1, 1.0 / 3.0, 1e-300, -2.5e17, 123456789.125};
	for (double v : values) {
		Message m;
		blobmsg_add_double(&m.b, "v", v);
		cfgx_context *ctx = cfgx_context_init_blobmsg();
		cfgx_section *s = cfgx_context_append_section_blobmsg(ctx, m.b.head);
		// An exact comparison, so the text written for each double must parse back to the very
		// same value.
		EXPECT_EQ(cfgx_section_get_f64(ctx, s, "v", -1e308, 1e308, 0), v) << v;
		cfgx_context_free(ctx);
	}
}

}  // namespace
