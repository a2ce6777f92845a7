/*
 * Unit tests for the tag library: registration and the copies it makes, lookup through the id
 * index, read callbacks, per-type value storage, blobmsg output and error texts. Small wrapper
 * structs give each test its own manager and blob buffer and release them at scope end. A global
 * log records each record passed to priv_free, so tests can count and order the releases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libubox/blobmsg.h>
#include <tag.h>
}

namespace {

// Cleanup at scope end frees every tag, which is when the tags' priv_free callbacks run.
struct Manager {
	tag_manager *m = tag_manager_init();
	~Manager() { tag_manager_cleanup(m); }
};

struct Blob {
	blob_buf b{};
	// Starts an empty top-level table that the functions under test write into.
	Blob() { blobmsg_buf_init(&b); }
	~Blob() { blob_buf_free(&b); }
	// Finds a top-level field of the finished message.
	blob_attr *field(const char *name, int type)
	{
		blobmsg_policy p = {name, (enum blobmsg_type)type};
		blob_attr *tb = nullptr;
		// Parses the top-level attributes; the result is null when the field is missing or has
		// another type.
		blobmsg_parse(&p, 1, &tb, blob_data(b.head), blob_len(b.head));
		return tb;
	}
};

// Uses the id as the name too and leaves everything else zero: no callbacks, no private record,
// and type_size 0, which skips the size check.
tag_description desc(const char *id, int type, size_t count)
{
	tag_description d{};
	d.name = id;
	d.id = id;
	d.type = type;
	d.count = count;
	return d;
}

// Registers a description and returns the library's tag for it.
tag *add(tag_manager *m, const tag_description &d)
{
	// EXPECT rather than ASSERT, so a failed registration still returns the lookup result,
	// normally null, which callers then ASSERT on.
	EXPECT_EQ(tag_register(m, &d), TAG_OK) << d.id;
	return tag_get_by_id(m, d.id);
}

std::vector<blob_attr *> elements(blob_attr *array)
{
	std::vector<blob_attr *> out;
	blob_attr *cur;
	size_t rem;
	// Collects the array's children in order.
	blobmsg_for_each_attr(cur, array, rem) out.push_back(cur);
	return out;
}

struct Priv {
	char *text;
	int n;
};

std::vector<Priv> freed;
void priv_free(void *p)
{
	Priv *priv = static_cast<Priv *>(p);
	// Only n of these copies is compared later: their text pointer is freed just below.
	freed.push_back(*priv);
	free(priv->text);
	priv->text = nullptr;
}

TEST(TagRegister, CopiesTextsAndPrivateRecord)
{
	Manager mgr;
	char name[] = "temp", id[] = "1.100.1", descr[] = "Client: a | IO 100.1", source[] = "iec60870_client";
	// The strdup'd text passes to the tag through the shallow copy of the record.
	Priv priv = {strdup("owned"), 7};
	tag_description d = desc(id, TAG_TYPE_FLOAT, 1);
	d.name = name;
	d.description = descr;
	d.source = source;
	d.flags = 1;
	d.priv = &priv;
	d.priv_size = sizeof(priv);
	d.priv_free = priv_free;
	ASSERT_EQ(tag_register(mgr.m, &d), TAG_OK);

	// The caller's storage is temporary: scribble over it.
	memset(name, 'x', sizeof(name) - 1);
	memset(id, 'x', sizeof(id) - 1);
	memset(descr, 'x', sizeof(descr) - 1);
	memset(source, 'x', sizeof(source) - 1);
	// The caller's record is wiped, but the tag's copy keeps the pointer until cleanup hands it to
	// priv_free.
	char *text = priv.text;
	priv = {nullptr, 0};

	tag *t = tag_get_by_id(mgr.m, "1.100.1");
	ASSERT_NE(t, nullptr);
	EXPECT_STREQ(t->name, "temp");
	EXPECT_STREQ(t->id, "1.100.1");
	EXPECT_STREQ(t->description, "Client: a | IO 100.1");
	EXPECT_STREQ(t->source, "iec60870_client");
	EXPECT_EQ(t->type, TAG_TYPE_FLOAT);
	EXPECT_EQ(t->count, 1u);
	EXPECT_EQ(t->type_size, 4u);
	EXPECT_EQ(t->flags, 1);
	ASSERT_NE(t->priv, nullptr);
	// The record itself was copied to new storage, while the pointer inside it is shared.
	EXPECT_NE(t->priv, &priv);
	EXPECT_EQ(static_cast<Priv *>(t->priv)->text, text);
	EXPECT_EQ(static_cast<Priv *>(t->priv)->n, 7);
	// Value slots start zeroed.
	EXPECT_EQ(t->values[0].raw, 0u);
	// The scribbled id does not match, because the index compares against the tag's own copy of
	// the id.
	EXPECT_EQ(tag_get_by_id(mgr.m, "xxxxxxx"), nullptr);
}

TEST(TagRegister, CleanupCallsPrivFreeOncePerCopy)
{
	freed.clear();
	{
		Manager mgr;
		for (int i = 0; i < 3; i++) {
			std::string id = "t" + std::to_string(i);
			// A stack record per iteration; registration copies it before it goes out of scope.
			Priv priv = {strdup(id.c_str()), i};
			tag_description d = desc(id.c_str(), TAG_TYPE_INT32, 2);
			d.priv = &priv;
			d.priv_size = sizeof(priv);
			d.priv_free = priv_free;
			ASSERT_EQ(tag_register(mgr.m, &d), TAG_OK);
		}
		// A tag without private data, and one with a record but no release function.
		tag_description d = desc("bare", TAG_TYPE_INT32, 1);
		ASSERT_EQ(tag_register(mgr.m, &d), TAG_OK);
		// A record with no release function is only freed as memory, so it adds nothing to the
		// log.
		void *two[2] = {nullptr, nullptr};
		d = desc("pair", TAG_TYPE_BOOL, 1);
		d.priv = two;
		d.priv_size = sizeof(two);
		ASSERT_EQ(tag_register(mgr.m, &d), TAG_OK);
		// Nothing is released while the manager lives.
		EXPECT_TRUE(freed.empty());
	}
	// Cleanup walks the array in registration order, so the three calls arrive as n = 0, 1, 2.
	ASSERT_EQ(freed.size(), 3u);
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(freed[i].n, i);
}

TEST(TagRegister, RefusesBadDescriptions)
{
	Manager mgr;
	tag_description ok = desc("a", TAG_TYPE_UINT16, 4);
	ASSERT_EQ(tag_register(mgr.m, &ok), TAG_OK);

	struct Case {
		const char *what;
		tag_description d;
		int rc;
	};
	// desc leaves name equal to id, so each case overrides one field to make exactly one fault.
	tag_description no_id = desc(nullptr, TAG_TYPE_BOOL, 1);
	no_id.name = "n";
	tag_description no_name = desc("n", TAG_TYPE_BOOL, 1);
	no_name.name = nullptr;
	tag_description size_mismatch = desc("s", TAG_TYPE_UINT16, 1);
	size_mismatch.type_size = 4;
	tag_description priv_size_only = desc("p", TAG_TYPE_BOOL, 1);
	priv_size_only.priv_size = 8;
	// Every case is refused before anything is stored; the duplicate is caught by the index after
	// the description passed its checks.
	const Case cases[] = {
		{"duplicate id", desc("a", TAG_TYPE_BOOL, 1), TAG_ERR_EXISTS},
		{"no id", no_id, TAG_ERR_INVALID},
		{"no name", no_name, TAG_ERR_INVALID},
		{"type past the last", desc("t", __TAG_TYPE_MAX, 1), TAG_ERR_TYPE},
		{"negative type", desc("t", -1, 1), TAG_ERR_TYPE},
		{"type_size not the type's", size_mismatch, TAG_ERR_TYPE},
		{"priv_size without priv", priv_size_only, TAG_ERR_INVALID},
		// A stop index below the start index wraps to a huge count.
		{"huge count", desc("h", TAG_TYPE_DOUBLE, (size_t)UINT32_MAX), TAG_ERR_RANGE},
	};
	for (const Case &c : cases)
		EXPECT_EQ(tag_register(mgr.m, &c.d), c.rc) << c.what;
	// A missing manager or a missing description is refused as invalid.
	EXPECT_EQ(tag_register(nullptr, &ok), TAG_ERR_INVALID);
	EXPECT_EQ(tag_register(mgr.m, nullptr), TAG_ERR_INVALID);

	// The limit itself, an empty tag and type NONE are fine.
	tag_description edge = desc("max", TAG_TYPE_BOOL, TAG_MAX_VALUES);
	EXPECT_EQ(tag_register(mgr.m, &edge), TAG_OK);
	edge = desc("empty", TAG_TYPE_BOOL, 0);
	EXPECT_EQ(tag_register(mgr.m, &edge), TAG_OK);
	edge = desc("none", TAG_TYPE_NONE, 1);
	EXPECT_EQ(tag_register(mgr.m, &edge), TAG_OK);
	// The refused registrations left the first tag untouched.
	EXPECT_EQ(tag_get_by_id(mgr.m, "a")->count, 4u);
}

TEST(TagRegister, FailedRegistrationReleasesWhatPrivOwns)
{
	Manager mgr;
	tag_description d = desc("dup", TAG_TYPE_BOOL, 1);
	ASSERT_EQ(tag_register(mgr.m, &d), TAG_OK);
	freed.clear();
	Priv priv = {strdup("lost otherwise"), 42};
	d.priv = &priv;
	d.priv_size = sizeof(priv);
	d.priv_free = priv_free;
	// The failed registration called priv_free on the caller's own record, which the log shows
	// with n = 42.
	EXPECT_EQ(tag_register(mgr.m, &d), TAG_ERR_EXISTS);
	ASSERT_EQ(freed.size(), 1u);
	EXPECT_EQ(freed[0].n, 42);
}

TEST(TagRegister, ManyTagsStayFindable)
{
	Manager mgr;
	// By the 2000th tag, the index has doubled from 16 up to 4096 slots, rehashing at each step,
	// and the array has grown to 2048 pointers.
	for (int i = 0; i < 2000; i++) {
		std::string id = std::to_string(i % 7) + "." + std::to_string(i) + ".1";
		tag_description d = desc(id.c_str(), TAG_TYPE_UINT32, 1);
		ASSERT_EQ(tag_register(mgr.m, &d), TAG_OK) << id;
	}
	for (int i = 0; i < 2000; i++) {
		std::string id = std::to_string(i % 7) + "." + std::to_string(i) + ".1";
		tag *t = tag_get_by_id(mgr.m, id.c_str());
		ASSERT_NE(t, nullptr) << id;
		EXPECT_STREQ(t->id, id.c_str());
	}
	// Tag 1 has the prefix 1 % 7 = 1 and is stored as "1.1.1", so "0.1.1" was never registered.
	EXPECT_EQ(tag_get_by_id(mgr.m, "0.1.1"), nullptr);
	EXPECT_EQ(tag_get_by_id(mgr.m, nullptr), nullptr);
	EXPECT_EQ(tag_get_by_id(nullptr, "0.0.1"), nullptr);
}

struct ReadLog {
	int calls = 0;
	int result = 0;
	tag *seen = nullptr;
};

int read_cb(tag *t, void *user)
{
	ReadLog *log = static_cast<ReadLog *>(user);
	log->calls++;
	log->seen = t;
	tag_value v;
	// Writes -2 through the normal setter, so tests see what the callback stored.
	v.i16 = -2;
	tag_set_value_at(t, 0, v);
	return log->result;
}

TEST(TagRead, CallsReadCallbackAndReturnsTagOnlyOnSuccess)
{
	Manager mgr;
	tag_description d = desc("r", TAG_TYPE_INT16, 1);
	d.read_cb = read_cb;
	ASSERT_EQ(tag_register(mgr.m, &d), TAG_OK);
	d = desc("plain", TAG_TYPE_INT16, 1);
	ASSERT_EQ(tag_register(mgr.m, &d), TAG_OK);

	ReadLog log;
	tag *t = tag_read_by_id(mgr.m, "r", &log);
	ASSERT_NE(t, nullptr);
	EXPECT_EQ(log.calls, 1);
	EXPECT_EQ(log.seen, t);
	EXPECT_EQ(t->values[0].i16, -2);

	// Negative and positive results both count as failure, and each attempt still calls back,
	// bringing the count to 4.
	for (int failure : {-1, -6, 3}) {
		log.result = failure;
		EXPECT_EQ(tag_read_by_id(mgr.m, "r", &log), nullptr) << failure;
	}
	EXPECT_EQ(log.calls, 4);

	// An unknown id is never passed to the callback.
	EXPECT_EQ(tag_read_by_id(mgr.m, "missing", &log), nullptr);
	EXPECT_EQ(log.calls, 4);
	// Finding does not read.
	EXPECT_EQ(tag_get_by_id(mgr.m, "r"), t);
	EXPECT_EQ(log.calls, 4);
	// Nothing to call: the tag as stored.
	EXPECT_EQ(tag_read_by_id(mgr.m, "plain", &log), tag_get_by_id(mgr.m, "plain"));
}

TEST(TagValue, TypeSizes)
{
	// Indexed by type value, with the string type last at pointer width.
	const size_t sizes[] = {0, 1, 1, 1, 2, 2, 4, 4, 8, 8, 4, 8, sizeof(char *)};
	for (int type = 0; type < __TAG_TYPE_MAX; type++)
		EXPECT_EQ(tag_type_size(type), sizes[type]) << type;
	EXPECT_EQ(tag_type_size(-1), 0u);
	EXPECT_EQ(tag_type_size(__TAG_TYPE_MAX), 0u);
}

TEST(TagValue, SetStoresOnlyTheTypesBytes)
{
	struct Case {
		int type;
		uint64_t in;
		uint64_t slot;
	};
	// The input word carries junk above the type's width; the slot must not.
	const Case cases[] = {
		{TAG_TYPE_BOOL, 0xff00, 0},
		{TAG_TYPE_BOOL, 0x0107, 1},
		{TAG_TYPE_INT8, 0xabcdef80, 0x80},
		{TAG_TYPE_UINT8, 0x1ff, 0xff},
		{TAG_TYPE_INT16, 0xdead8001, 0x8001},
		{TAG_TYPE_UINT16, 0x12345678, 0x5678},
		{TAG_TYPE_INT32, 0xffffffff80000000ull, 0x80000000},
		{TAG_TYPE_UINT32, 0x1122334455667788ull, 0x55667788},
		{TAG_TYPE_INT64, 0x8000000000000001ull, 0x8000000000000001ull},
		{TAG_TYPE_UINT64, ~0ull, ~0ull},
		{TAG_TYPE_FLOAT, 0xffffffff3fc00000ull, 0x3fc00000},
		{TAG_TYPE_DOUBLE, 0x4012000000000000ull, 0x4012000000000000ull},
	};
	Manager mgr;
	int n = 0;
	for (const Case &c : cases) {
		std::string id = "t" + std::to_string(n++);
		// Two values, so position 1 is valid, position 2 is out of range, and slot 0 shows that
		// the neighbour stays zero.
		tag *t = add(mgr.m, desc(id.c_str(), c.type, 2));
		ASSERT_NE(t, nullptr);
		tag_value v;
		v.raw = c.in;
		// For BOOL only the truth of the b member is kept: with 0xff00 it reads zero and with
		// 0x0107 non-zero, so the slot holds 0 or 1.
		EXPECT_EQ(tag_set_value_at(t, 1, v), TAG_OK) << c.type;
		EXPECT_EQ(t->values[1].raw, c.slot) << c.type;
		EXPECT_EQ(t->values[0].raw, 0u) << c.type;
		EXPECT_EQ(tag_set_value_at(t, 2, v), TAG_ERR_RANGE) << c.type;
	}
	tag_value v{};
	// A NONE tag registers but has no width to store values in.
	EXPECT_EQ(tag_set_value_at(add(mgr.m, desc("none", TAG_TYPE_NONE, 1)), 0, v), TAG_ERR_TYPE);
	EXPECT_EQ(tag_set_value_at(nullptr, 0, v), TAG_ERR_INVALID);
}

TEST(TagValue, TextIsCopiedAndOwnedByTheTag)
{
	Manager mgr;
	tag *t = add(mgr.m, desc("s", TAG_TYPE_STRING, 2));
	ASSERT_NE(t, nullptr);

	tag_value v;
	v.str = strdup("first");
	ASSERT_EQ(tag_set_value_at(t, 0, v), TAG_OK);
	// The tag holds its own copy, so freeing the caller's string leaves the stored text intact.
	EXPECT_NE(t->values[0].str, v.str);
	tag_value_free(&v, t->type);
	EXPECT_EQ(v.str, nullptr);
	EXPECT_STREQ(t->values[0].str, "first");

	// Replacing frees the old copy (ASan would report the leak otherwise).
	v.str = strdup("second");
	ASSERT_EQ(tag_set_value_at(t, 0, v), TAG_OK);
	tag_value_free(&v, t->type);
	EXPECT_STREQ(t->values[0].str, "second");

	// A NULL string is stored as NULL, and the previous copy is freed.
	v.str = nullptr;
	ASSERT_EQ(tag_set_value_at(t, 0, v), TAG_OK);
	EXPECT_EQ(t->values[0].str, nullptr);

	// Slot 1 keeps its copy until cleanup frees it through tag_free.
	v.str = strdup("kept until cleanup");
	ASSERT_EQ(tag_set_value_at(t, 1, v), TAG_OK);
	tag_value_free(&v, TAG_TYPE_STRING);

	// Freeing a value of another type leaves it alone.
	v.raw = 0x1234;
	tag_value_free(&v, TAG_TYPE_UINT64);
	EXPECT_EQ(v.raw, 0x1234u);
	tag_value_free(nullptr, TAG_TYPE_STRING);
}

TEST(TagBlob, ManagerListsTagsInRegistrationOrder)
{
	Manager mgr;
	tag_description d = desc("1.100.1", TAG_TYPE_FLOAT, 1);
	d.name = "temp";
	d.description = "Client: c | IO 100.1";
	d.source = "iec60870_client";
	d.flags = 1;
	ASSERT_EQ(tag_register(mgr.m, &d), TAG_OK);
	d = desc("c1.r1", TAG_TYPE_DOUBLE, 10);
	ASSERT_EQ(tag_register(mgr.m, &d), TAG_OK);

	Blob out;
	ASSERT_EQ(tag_manager_to_blob(mgr.m, &out.b), TAG_OK);
	blob_attr *tags = out.field("tags", BLOBMSG_TYPE_ARRAY);
	ASSERT_NE(tags, nullptr);
	std::vector<blob_attr *> list = elements(tags);
	ASSERT_EQ(list.size(), 2u);

	enum { ID, NAME, DESCR, SOURCE, TYPE, COUNT, FLAGS, N };
	const blobmsg_policy policy[N] = {
		{"id", BLOBMSG_TYPE_STRING},   {"name", BLOBMSG_TYPE_STRING}, {"description", BLOBMSG_TYPE_STRING},
		{"source", BLOBMSG_TYPE_STRING}, {"type", BLOBMSG_TYPE_INT32}, {"count", BLOBMSG_TYPE_INT32},
		{"flags", BLOBMSG_TYPE_INT32},
	};
	blob_attr *tb[N];
	ASSERT_EQ(blobmsg_type(list[0]), BLOBMSG_TYPE_TABLE);
	blobmsg_parse(policy, N, tb, blobmsg_data(list[0]), blobmsg_data_len(list[0]));
	for (blob_attr *a : tb)
		ASSERT_NE(a, nullptr);
	EXPECT_STREQ(blobmsg_get_string(tb[ID]), "1.100.1");
	EXPECT_STREQ(blobmsg_get_string(tb[NAME]), "temp");
	EXPECT_STREQ(blobmsg_get_string(tb[DESCR]), "Client: c | IO 100.1");
	EXPECT_STREQ(blobmsg_get_string(tb[SOURCE]), "iec60870_client");
	// The type goes out as its numeric enum value.
	EXPECT_EQ(blobmsg_get_u32(tb[TYPE]), 10u);
	EXPECT_EQ(blobmsg_get_u32(tb[COUNT]), 1u);
	EXPECT_EQ(blobmsg_get_u32(tb[FLAGS]), 1u);

	blobmsg_parse(policy, N, tb, blobmsg_data(list[1]), blobmsg_data_len(list[1]));
	EXPECT_STREQ(blobmsg_get_string(tb[ID]), "c1.r1");
	// Absent texts are left out of the table rather than written as empty strings.
	EXPECT_EQ(tb[DESCR], nullptr);
	EXPECT_EQ(tb[SOURCE], nullptr);
	EXPECT_EQ(blobmsg_get_u32(tb[COUNT]), 10u);

	// An empty manager writes an empty list.
	Manager empty;
	Blob none;
	ASSERT_EQ(tag_manager_to_blob(empty.m, &none.b), TAG_OK);
	// An empty manager still writes the "tags" array.
	EXPECT_TRUE(elements(none.field("tags", BLOBMSG_TYPE_ARRAY)).empty());
	EXPECT_EQ(tag_manager_to_blob(nullptr, &none.b), TAG_ERR_INVALID);
	blob_buf uninit{};
	// A zeroed blob_buf has no head and is refused as invalid.
	EXPECT_EQ(tag_manager_to_blob(empty.m, &uninit), TAG_ERR_INVALID);
}

TEST(TagBlob, ValuesAreTypedByTheTagsType)
{
	struct Case {
		int type;
		uint64_t slot;
		int blob_type;
		int64_t as_int;	 // for integer blob types
		double as_double;
	};
	const Case cases[] = {
		{TAG_TYPE_BOOL, 1, BLOBMSG_TYPE_INT8, 1, 0},
		{TAG_TYPE_INT8, 0x80, BLOBMSG_TYPE_INT32, -128, 0},
		{TAG_TYPE_UINT8, 0xff, BLOBMSG_TYPE_INT32, 255, 0},
		{TAG_TYPE_INT16, 0xfffe, BLOBMSG_TYPE_INT32, -2, 0},
		{TAG_TYPE_UINT16, 0xfffe, BLOBMSG_TYPE_INT32, 65534, 0},
		{TAG_TYPE_INT32, 0x80000000, BLOBMSG_TYPE_INT32, INT32_MIN, 0},
		{TAG_TYPE_UINT32, 0xffffffff, BLOBMSG_TYPE_INT64, 4294967295ll, 0},
		{TAG_TYPE_INT64, 0xfffffffffffffff6ull, BLOBMSG_TYPE_INT64, -10, 0},
		{TAG_TYPE_UINT64, 0xfffffffffffffff6ull, BLOBMSG_TYPE_INT64, -10, 0},
		{TAG_TYPE_FLOAT, 0x3fc00000, BLOBMSG_TYPE_DOUBLE, 0, 1.5},
		{TAG_TYPE_DOUBLE, 0x4012000000000000ull, BLOBMSG_TYPE_DOUBLE, 0, 4.5},
	};
	Manager mgr;
	for (const Case &c : cases) {
		std::string id = "v" + std::to_string(c.type);
		tag *t = add(mgr.m, desc(id.c_str(), c.type, 3));
		ASSERT_NE(t, nullptr);
		// Writes the slot bypassing the setter, at position 1 of 3, so the output reflects the raw
		// bits.
		t->values[1].raw = c.slot;  // the IEC side writes slots directly

		Blob out;
		ASSERT_EQ(tag_values_to_blob(t, 1, 1, &out.b), TAG_OK) << c.type;
		EXPECT_STREQ(blobmsg_get_string(out.field("id", BLOBMSG_TYPE_STRING)), id.c_str());
		EXPECT_EQ(blobmsg_get_u32(out.field("type", BLOBMSG_TYPE_INT32)), (uint32_t)c.type);
		EXPECT_EQ(blobmsg_get_u32(out.field("index", BLOBMSG_TYPE_INT32)), 1u);
		std::vector<blob_attr *> values = elements(out.field("values", BLOBMSG_TYPE_ARRAY));
		ASSERT_EQ(values.size(), 1u) << c.type;
		ASSERT_EQ(blobmsg_type(values[0]), c.blob_type) << c.type;
		if (c.blob_type == BLOBMSG_TYPE_DOUBLE)
			EXPECT_EQ(blobmsg_get_double(values[0]), c.as_double) << c.type;
		else
			EXPECT_EQ(blobmsg_cast_s64(values[0]), c.as_int) << c.type;
	}
}

TEST(TagBlob, ValueRangeIsCutToTheTag)
{
	Manager mgr;
	tag *t = add(mgr.m, desc("s", TAG_TYPE_STRING, 3));
	ASSERT_NE(t, nullptr);
	tag_value v;
	char text[] = "two";
	v.str = text;
	// The setter copies the text, so a stack array is fine here.
	ASSERT_EQ(tag_set_value_at(t, 2, v), TAG_OK);

	struct Case {
		size_t index, count;
		int rc;
		std::vector<std::string> values;
	};
	// Positions 0 and 1 were never set and come out as empty strings; count 100 at index 1 is
	// clipped to two; index 3 equals the count and is refused, as is the wrapped (size_t)-1.
	const Case cases[] = {
		{0, 3, TAG_OK, {"", "", "two"}},
		{1, 100, TAG_OK, {"", "two"}},
		{2, 0, TAG_OK, {}},
		{3, 1, TAG_ERR_RANGE, {}},
		{(size_t)-1, 1, TAG_ERR_RANGE, {}},
	};
	for (const Case &c : cases) {
		Blob out;
		ASSERT_EQ(tag_values_to_blob(t, c.index, c.count, &out.b), c.rc) << c.index;
		if (c.rc)
			continue;
		std::vector<std::string> got;
		for (blob_attr *a : elements(out.field("values", BLOBMSG_TYPE_ARRAY)))
			got.push_back(blobmsg_get_string(a));
		EXPECT_EQ(got, c.values) << c.index;
	}

	// A tag without values answers an empty list at index 0 only.
	tag *empty = add(mgr.m, desc("empty", TAG_TYPE_UINT8, 0));
	Blob out;
	// A tag with count 0 accepts index 0 only.
	EXPECT_EQ(tag_values_to_blob(empty, 0, 5, &out.b), TAG_OK);
	EXPECT_TRUE(elements(out.field("values", BLOBMSG_TYPE_ARRAY)).empty());
	EXPECT_EQ(tag_values_to_blob(empty, 1, 1, &out.b), TAG_ERR_RANGE);
	EXPECT_EQ(tag_values_to_blob(add(mgr.m, desc("none", TAG_TYPE_NONE, 1)), 0, 1, &out.b), TAG_ERR_TYPE);
	EXPECT_EQ(tag_values_to_blob(nullptr, 0, 1, &out.b), TAG_ERR_INVALID);
}

// The grow hook answers false, so the buffer can never get more room.
bool refuse_growth(blob_buf *, int) { return false; }

TEST(TagBlob, FullBufferIsReported)
{
	Manager mgr;
	for (int i = 0; i < 50; i++) {
		std::string id = "a-long-enough-tag-identifier-" + std::to_string(i);
		tag_description d = desc(id.c_str(), TAG_TYPE_UINT64, 64);
		ASSERT_EQ(tag_register(mgr.m, &d), TAG_OK);
	}
	// A buffer that cannot grow past its first allocation.
	blob_buf b{};
	blobmsg_buf_init(&b);
	b.grow = refuse_growth;
	// Fifty tables with long ids and the first 64-value range are the test's way to overflow the
	// first allocation; each call must report TAG_ERR_BLOB.
	EXPECT_EQ(tag_manager_to_blob(mgr.m, &b), TAG_ERR_BLOB);
	// Re-initialising gives the second check a fresh, equally limited buffer.
	blobmsg_buf_init(&b);
	EXPECT_EQ(tag_values_to_blob(tag_get_by_id(mgr.m, "a-long-enough-tag-identifier-0"), 0, 64, &b),
		  TAG_ERR_BLOB);
	blob_buf_free(&b);
}

TEST(TagError, EveryCodeHasItsText)
{
	const int codes[] = {TAG_OK, TAG_ERR_INVALID, TAG_ERR_NOMEM, TAG_ERR_EXISTS,
			     TAG_ERR_NOT_FOUND, TAG_ERR_RANGE, TAG_ERR_TYPE, TAG_ERR_BLOB};
	std::vector<std::string> seen;
	for (int code : codes) {
		std::string text = tag_error_to_string(code);
		EXPECT_NE(text, "Unknown error") << code;
		// Every listed code has its own text, and no two texts are the same.
		EXPECT_EQ(std::count(seen.begin(), seen.end(), text), 0) << text;
		seen.push_back(text);
	}
	// Codes above zero or past the table get the fallback text.
	for (int code : {1, -8, INT32_MIN})
		EXPECT_STREQ(tag_error_to_string(code), "Unknown error") << code;
}

}  // namespace
