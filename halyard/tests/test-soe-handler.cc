// The test SOE handler's reply entries, built from collections as the DNP3
// library hands them over, read back from the real blob buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "ubox.h"

#include "points.h"
#include "soe_handlers.h"
#include "trace_capture.h"

using namespace opendnp3;

namespace {

// Only the variation differs between tests; the qualifier and the invalid timestamp quality are
// the same for every header built here.
HeaderInfo header(GroupVariation gv)
{
	return HeaderInfo(gv, QualifierCode::UINT8_START_STOP, TimestampQuality::INVALID, 0);
}

// A solicited response made of one fragment that is both first and final, using opendnp3's
// ResponseInfo(unsolicited, fir, fin) order.
const ResponseInfo kOnly(false, true, true);

// One reply entry: its fields by name.
struct Entry {
	// These point into the reply buffer, so they are valid only until the reply is re-initialised
	// or freed.
	std::map<std::string, blob_attr *> fields;
	// Returns -1 for a field the entry does not have, so a test can check absence as well as type.
	int type(const char *name) const { return fields.count(name) ? blobmsg_type(fields.at(name)) : -1; }
	// Reads the field by the width it was stored with. INT8 is read unsigned. INT16 and INT32 are
	// sign-extended, so a stored 32-bit pattern of all ones reads as -1. Any other type is read as
	// 64 bits.
	int64_t integer(const char *name) const
	{
		blob_attr *a = fields.at(name);
		switch (blobmsg_type(a)) {
		case BLOBMSG_TYPE_INT8: return blobmsg_get_u8(a);
		case BLOBMSG_TYPE_INT16: return static_cast<int16_t>(blobmsg_get_u16(a));
		case BLOBMSG_TYPE_INT32: return static_cast<int32_t>(blobmsg_get_u32(a));
		default: return static_cast<int64_t>(blobmsg_get_u64(a));
		}
	}
	double real(const char *name) const
	{
		// The stored double is read as its eight bytes and copied bit for bit into a double.
		uint64_t bits = blobmsg_get_u64(fields.at(name));
		double d;
		memcpy(&d, &bits, sizeof(d));
		return d;
	}
	// blobmsg_get_string stops at the first NUL, so stored text with an embedded NUL reads back
	// short.
	std::string text(const char *name) const { return blobmsg_get_string(fields.at(name)); }
};

class HandlerTest : public ::testing::Test {
protected:
	// The handler must have its reply buffer and its signal before any fragment reaches it.
	HandlerTest()
	{
		blob_buf_init(&reply, 0);
		handler.setReply(&reply);
		handler.setSignal(signal);
	}
	~HandlerTest() override { blob_buf_free(&reply); }

	// Entries of each "data" array in order.
	std::vector<std::vector<Entry>> arrays()
	{
		std::vector<std::vector<Entry>> out;
		blob_attr *cur;
		size_t rem;
		// Each top-level attribute is expected to be one "data" array, and each array becomes one
		// vector of entries in the order it was written.
		blob_for_each_attr(cur, reply.head, rem) {
			EXPECT_STREQ(blobmsg_name(cur), "data");
			EXPECT_EQ(blobmsg_type(cur), BLOBMSG_TYPE_ARRAY);
			out.emplace_back();
			blob_attr *obj;
			size_t left;
			blobmsg_for_each_attr(obj, cur, left) {
				Entry e;
				blob_attr *f;
				size_t r;
				// Fields are keyed by name; if a name appeared twice, the later field would win.
				blobmsg_for_each_attr(f, obj, r) e.fields[blobmsg_name(f)] = f;
				out.back().push_back(e);
			}
		}
		return out;
	}

	// The entries of one fragment holding one collection.
	template <class T> std::vector<Entry> one_fragment(GroupVariation gv, std::initializer_list<T> points)
	{
		// Begin, Process, End: the order in which the library hands over a fragment.
		handler.BeginFragment(kOnly);
		handler.Process(header(gv), Points<T>(points));
		handler.EndFragment(kOnly);
		auto a = arrays();
		EXPECT_EQ(a.size(), 1u);
		// Returns an empty vector when the array count is wrong, so a caller's size check fails
		// instead of indexing past the end.
		return a.empty() ? std::vector<Entry>{} : a[0];
	}

	// Zeroed so that blob_buf_init starts from an empty buffer.
	blob_buf reply = {};
	TestSOEHandler handler;
	// Shared with the handler, which records fragments and the final one through it.
	std::shared_ptr<halyard::RunSignal> signal = std::make_shared<halyard::RunSignal>();
};

// The same analog, -2.75 at index 7, through different variations. Integer variations store it as
// INT64, floating ones as a double, and Group32Var1 and Group40Var0 give the text "N/A".
TEST_F(HandlerTest, AnalogValueFollowsTheObjectVariation)
{
	const struct {
		GroupVariation gv;
		int type;
	} cases[] = {
		{ GroupVariation::Group30Var1, BLOBMSG_TYPE_INT64 }, { GroupVariation::Group30Var4, BLOBMSG_TYPE_INT64 },
		{ GroupVariation::Group30Var5, BLOBMSG_TYPE_DOUBLE }, { GroupVariation::Group30Var6, BLOBMSG_TYPE_DOUBLE },
		{ GroupVariation::Group40Var2, BLOBMSG_TYPE_INT64 }, { GroupVariation::Group40Var3, BLOBMSG_TYPE_DOUBLE },
		{ GroupVariation::Group41Var1, BLOBMSG_TYPE_INT64 }, { GroupVariation::Group41Var4, BLOBMSG_TYPE_DOUBLE },
		{ GroupVariation::Group32Var1, BLOBMSG_TYPE_STRING }, { GroupVariation::Group40Var0, BLOBMSG_TYPE_STRING },
	};
	for (const auto &c : cases) {
		// Reset for each case, so arrays() sees only this case's single fragment.
		blob_buf_init(&reply, 0);
		auto e = one_fragment<Indexed<Analog>>(c.gv, { WithIndex(Analog(-2.75, Flags(0x01), DNPTime(5)), 7) });
		ASSERT_EQ(e.size(), 1u);
		EXPECT_EQ(e[0].type("value"), c.type) << static_cast<int>(c.gv);
		EXPECT_EQ(e[0].integer("index"), 7);
		EXPECT_EQ(e[0].text("data_type"), "ANALOG");
		// -2.75 becomes -2: the fraction is cut toward zero, not rounded to -3.
		if (c.type == BLOBMSG_TYPE_INT64)
			EXPECT_EQ(e[0].integer("value"), -2);
		else if (c.type == BLOBMSG_TYPE_DOUBLE)
			EXPECT_DOUBLE_EQ(e[0].real("value"), -2.75);
		else
			EXPECT_EQ(e[0].text("value"), "N/A");
	}
}

TEST_F(HandlerTest, CommLostAloneIsAnErrorEntry)
{
	// Flags of exactly 0x04 turn a point into an entry holding only "error". Flags 0x05, which
	// also set bit 0, stay a normal entry with flags 5, and its DNPTime is passed through as
	// "time" unchanged.
	auto e = one_fragment<Indexed<Analog>>(GroupVariation::Group30Var1,
					       { WithIndex(Analog(1, Flags(0x04)), 0),
						 WithIndex(Analog(2, Flags(0x05), DNPTime(1700000000123)), 1) });
	ASSERT_EQ(e.size(), 2u);
	EXPECT_EQ(e[0].fields.size(), 1u);
	EXPECT_EQ(e[0].text("error"), "Test failed");
	EXPECT_EQ(e[1].integer("flags"), 5);
	EXPECT_EQ(e[1].integer("value"), 2);
	EXPECT_EQ(e[1].integer("time"), 1700000000123);
}

TEST_F(HandlerTest, BinaryStateIsABoolean)
{
	// A true state is stored as an INT8 of 1.
	auto e = one_fragment<Indexed<BinaryOutputStatus>>(GroupVariation::Group10Var2,
							   { WithIndex(BinaryOutputStatus(true), 2) });
	ASSERT_EQ(e.size(), 1u);
	EXPECT_EQ(e[0].type("value"), BLOBMSG_TYPE_INT8);
	EXPECT_EQ(e[0].integer("value"), 1);
	EXPECT_EQ(e[0].text("data_type"), "BINARYOUTPUTSTATUS");
}

TEST_F(HandlerTest, MissingTimeIsTheCurrentSecond)
{
	// The counter has no time of its own, so its entry takes the current second. It must lie
	// between the two clock readings taken around the call.
	int64_t before = time(nullptr);
	auto e = one_fragment<Indexed<Counter>>(GroupVariation::Group20Var1,
						{ WithIndex(Counter(4294967295u, Flags(0x01)), 3) });
	int64_t after = time(nullptr);
	ASSERT_EQ(e.size(), 1u);
	EXPECT_GE(e[0].integer("time"), before);
	EXPECT_LE(e[0].integer("time"), after);
	EXPECT_EQ(e[0].type("value"), BLOBMSG_TYPE_INT32);
	EXPECT_EQ(e[0].integer("value"), -1) << "the 32-bit pattern of 4294967295";
}

TEST_F(HandlerTest, OctetStringsAreTakenByTheirLength)
{
	// Values are taken by their length, not by a terminating NUL. So "hello" without one survives
	// whole, while the embedded NUL leaves "ab" when read back as text. "Tag read error" gives an
	// error entry whether or not its NUL is counted. The longer text "Tag read errors" stays a
	// value.
	const uint8_t unterminated[] = { 'h', 'e', 'l', 'l', 'o' };
	const uint8_t embedded[] = { 'a', 'b', 0, 'c' };
	const char error[] = "Tag read error";
	const char longer[] = "Tag read errors";
	auto e = one_fragment<Indexed<OctetString>>(
		GroupVariation::Group110Var0,
		{ WithIndex(OctetString(Buffer(unterminated, sizeof(unterminated))), 0),
		  WithIndex(OctetString(Buffer(embedded, sizeof(embedded))), 1),
		  WithIndex(OctetString(Buffer(reinterpret_cast<const uint8_t *>(error), strlen(error))), 2),
		  WithIndex(OctetString(Buffer(reinterpret_cast<const uint8_t *>(longer), strlen(longer))), 3),
		  // the same text sent with its terminating NUL
		  WithIndex(OctetString(Buffer(reinterpret_cast<const uint8_t *>(error), sizeof(error))), 4) });
	ASSERT_EQ(e.size(), 5u);
	EXPECT_EQ(e[0].text("value"), "hello");
	EXPECT_EQ(e[0].integer("flags"), 0);
	EXPECT_EQ(e[1].text("value"), "ab");
	EXPECT_EQ(e[2].text("error"), "Test failed");
	EXPECT_EQ(e[3].text("value"), "Tag read errors");
	EXPECT_EQ(e[4].text("error"), "Test failed");
	EXPECT_EQ(e[4].fields.size(), 1u);
}

// Past its limit the reply takes no more entries and says it is not whole;
// what it holds stays well-formed.
TEST_F(HandlerTest, ReplyStopsGrowingAtItsLimit)
{
	// 1000 analog entries are far more than 4096 bytes hold.
	constexpr size_t kLimit = 4096;
	std::vector<Indexed<Analog>> many;
	for (uint16_t i = 0; i < 1000; i++)
		many.push_back(WithIndex(Analog(i, Flags(1)), i));

	handler.setLimit(kLimit);
	handler.BeginFragment(kOnly);
	handler.Process(header(GroupVariation::Group30Var1), Points<Indexed<Analog>>(many));
	handler.EndFragment(kOnly);
	EXPECT_TRUE(handler.overflowed());
	// The buffer may overshoot the limit only slightly, and it still holds more than ten whole
	// entries.
	EXPECT_LT(blob_pad_len(reply.head), kLimit + 256);
	auto a = arrays();
	ASSERT_EQ(a.size(), 1u);
	EXPECT_GT(a[0].size(), 10u);
	EXPECT_LT(a[0].size(), many.size());
}

TEST_F(HandlerTest, WithinItsLimitTheReplyIsWhole)
{
	// 1 MiB is far above two entries, so nothing is dropped.
	handler.setLimit(1 << 20);
	auto e = one_fragment<Indexed<Analog>>(GroupVariation::Group30Var1,
					       { WithIndex(Analog(1.0, Flags(1)), 0), WithIndex(Analog(2.0, Flags(1)), 1) });
	EXPECT_EQ(e.size(), 2u);
	EXPECT_FALSE(handler.overflowed());
}

// Each point's trace names the function it comes from.
TEST_F(HandlerTest, PointTracesNameTheirFunction)
{
	StderrCapture capture(3);
	one_fragment<Indexed<Analog>>(GroupVariation::Group30Var1, { WithIndex(Analog(2.5, Flags(1)), 7) });
	// Exactly one trace line for the point, naming Process, and none naming operator().
	auto lines = starting_with(capture.lines(), "Process ->  Analog[7]");
	EXPECT_EQ(lines.size(), 1u) << capture.text();
	EXPECT_TRUE(starting_with(capture.lines(), "operator()").empty()) << capture.text();
}

TEST_F(HandlerTest, EachFragmentIsOneArrayAndOnlyTheFinalOneEndsTheWait)
{
	// The first fragment has fir set and fin cleared, the second has fin set. Only the final
	// fragment marks the response as finished, while each fragment is counted.
	const ResponseInfo first(false, true, false), last(false, false, true);
	handler.BeginFragment(first);
	handler.Process(header(GroupVariation::Group3Var2),
			Points<Indexed<DoubleBitBinary>>({ WithIndex(DoubleBitBinary(DoubleBit::DETERMINED_ON), 0) }));
	handler.EndFragment(first);
	EXPECT_FALSE(signal->final_seen());
	EXPECT_EQ(signal->fragments(), 1u);

	handler.BeginFragment(last);
	handler.Process(header(GroupVariation::Group50Var1), Points<DNPTime>({ DNPTime(1) }));
	handler.Process(header(GroupVariation::Group50Var4),
			Points<Indexed<TimeAndInterval>>({ WithIndex(TimeAndInterval(DNPTime(1), 5, 1), 0) }));
	handler.Process(header(GroupVariation::Group11Var1),
			Points<Indexed<BinaryCommandEvent>>({ WithIndex(BinaryCommandEvent(true, CommandStatus::SUCCESS), 4) }));
	handler.EndFragment(last);
	EXPECT_TRUE(signal->final_seen());

	auto a = arrays();
	ASSERT_EQ(a.size(), 2u);
	ASSERT_EQ(a[0].size(), 1u);
	// DETERMINED_ON is stored as an INT16 of 2.
	EXPECT_EQ(a[0][0].type("value"), BLOBMSG_TYPE_INT16);
	EXPECT_EQ(a[0][0].integer("value"), 2);
	ASSERT_EQ(a[1].size(), 1u) << "time objects give no entries";
	EXPECT_EQ(a[1][0].text("data_type"), "BINARYCOMMANDEVENT");
	EXPECT_EQ(a[1][0].integer("value"), 1);
}

TEST_F(HandlerTest, ArrayLeftOpenIsClosed)
{
	handler.BeginFragment(kOnly);
	handler.Process(header(GroupVariation::Group1Var1), Points<Indexed<Binary>>({ WithIndex(Binary(true), 0) }));
	// Closes the array that BeginFragment opened, without EndFragment, so the point already
	// written stays in a well-formed array.
	handler.finish();
	auto a = arrays();
	ASSERT_EQ(a.size(), 1u);
	EXPECT_EQ(a[0].size(), 1u);

	// no open array: points have nowhere to go and are left out
	handler.Process(header(GroupVariation::Group1Var1), Points<Indexed<Binary>>({ WithIndex(Binary(true), 1) }));
	// Still one array: the point after finish() was dropped.
	EXPECT_EQ(arrays().size(), 1u);
}

} // namespace
