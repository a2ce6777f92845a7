/*
 * Checks that data-type numbers and names convert both ways. Each table entry must print as its
 * text and parse back to its number. Numbers outside the table print UNKNOWN. Text that is not an
 * exact match is refused with a trace on standard error, and the output is left as it was.
 */
#include <gtest/gtest.h>

#include "data_types.h"
#include "trace_capture.h"

namespace {

const struct {
	mtr_data type;
	const char *text;
} kTypes[] = {
	{ 1, "BINARY" },
	{ 3, "DOUBLEBITBINARY" },
	{ 10, "BINARYOUTPUTSTATUS" },
	{ 11, "BINARYCOMMANDEVENT" },
	{ 20, "COUNTER" },
	{ 21, "FROZENCOUNTER" },
	{ 30, "ANALOG" },
	{ 40, "ANALOGOUTPUTSTATUS" },
	{ 43, "ANALOGCOMMANDEVENT" },
	{ 50, "DNPTIME" },
	{ 110, "OCTETSTRING" },
};

TEST(PointTypes, EveryGroupRoundTrips)
{
	for (const auto &t : kTypes) {
		mtr_data back = -1;

		EXPECT_STREQ(mtr_data_to_str(t.type), t.text);
		EXPECT_EQ(parse_data_type(t.text, &back), 0) << t.text;
		EXPECT_EQ(back, t.type) << t.text;
	}
}

TEST(PointTypes, UnlistedNumbersPrintUnknown)
{
	for (mtr_data n : { 0, 2, 13, 32, 111, -1, 0x7fffffff })
		EXPECT_STREQ(mtr_data_to_str(n), "UNKNOWN") << n;
}

TEST(PointTypes, InexactTextIsRefusedWithTrace)
{
	for (const char *text : { "binary", "BINARY ", " BINARY", "BIN", "BINARYX", "UNKNOWN", "",
				  "30" }) {
		StderrCapture err(0);
		// 77 is not in the table, so a 77 still there after the call shows the parser wrote
		// nothing on failure.
		mtr_data out = 77;

		EXPECT_EQ(parse_data_type(text, &out), -1) << text;
		EXPECT_EQ(out, 77) << text;
		EXPECT_EQ(err.text(), std::string("parse_data_type -> Invalid data type: ") + text + "\n");
	}
}

} // namespace
