// Datagram parsing and the collector's file line format.
#include "logline.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Logline, ParsesSyslogDatagrams)
{
	const struct {
		std::string datagram;
		int priority;
		const char *ident, *message;
	} cases[] = {
		{"<30>Dec 16 09:00:00 iec60870_client[123]: hello world\n", 30, "iec60870_client", "hello world"},
		{"<27>Dec  6 19:00:00 halyard: rpc -> Failed", 27, "halyard", "rpc -> Failed"},
		{"<11>prog:msg", 11, "prog", "msg"},
		{"<13>no tag here: at all", 13, "", "no tag here: at all"},
		{"plain text", 13, "", "plain text"},
		{"<191>x: y", 191, "x", "y"},
		{"<192>x: y", 13, "", "<192>x: y"},
		{"<30>tag[12: unterminated", 30, "", "tag[12: unterminated"},
		{"<30>x: two\nlines\n\n", 30, "x", "two\nlines"},
		{std::string("<30>x: nul\0\0", 12), 30, "x", "nul"},
		{"<30>" + std::string(70, 'a') + ": long tag", 30, "", nullptr},
		{"", 13, "", ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.datagram);
		logline l;
		// The pointer and size are passed rather than a C string, so the case with trailing NULs
		// reaches the parser intact.
		logline_parse_datagram(&l, c.datagram.data(), c.datagram.size());
		EXPECT_EQ(c.priority, l.priority);
		EXPECT_STREQ(c.ident, l.ident);
		if (c.message) {
			EXPECT_EQ(c.message, std::string(l.message, l.message_len));
		}
	}
}

TEST(Logline, FileLineFormatAndRoundTrip)
{
	// Zero-initialised, so any field not set below is 0.
	logline l = {};
	l.sec = 1700000001;
	l.usec = 5;
	l.priority = 27;
	l.pid = 4321;
	snprintf(l.ident, sizeof(l.ident), "id\tx");
	const std::string message = "a\tb\nc\\d \x7f end";
	l.message = message.data();
	l.message_len = message.size();

	char out[256];
	size_t n = logline_format(&l, out, sizeof(out));
	// Tab, newline, backslash and DEL come out as octal \011, \012, \134 and \177, and usec is
	// padded to six digits, so 5 becomes ".000005".
	EXPECT_EQ("1700000001.000005\t27\tid\\011x\t4321\ta\\011b\\012c\\134d \\177 end\n", std::string(out, n));

	logline back;
	ASSERT_TRUE(logline_parse_file(&back, out));
	EXPECT_EQ(l.sec, back.sec);
	EXPECT_EQ(l.usec, back.usec);
	EXPECT_EQ(27, back.priority);
	EXPECT_EQ(4321, back.pid);
	EXPECT_STREQ("id\tx", back.ident);
	EXPECT_EQ(message, std::string(back.message, back.message_len));
}

TEST(Logline, LongMessageIsCutButStaysOneLine)
{
	// Each newline expands to four characters, so 500 of them far exceed the 64 bytes. The cut
	// line must still end in exactly one newline and parse back.
	const std::string message(500, '\n');
	logline l = {};
	snprintf(l.ident, sizeof(l.ident), "x");
	l.message = message.data();
	l.message_len = message.size();
	char out[64];
	size_t n = logline_format(&l, out, sizeof(out));
	ASSERT_LT(n, sizeof(out));
	EXPECT_EQ('\n', out[n - 1]);
	EXPECT_EQ(std::string::npos, std::string(out, n - 1).find('\n'));
	logline back;
	EXPECT_TRUE(logline_parse_file(&back, out));
}

TEST(Logline, RejectsForeignLines)
{
	// In order, the rejected lines are: empty, no tabs, no message field, non-numeric seconds,
	// empty priority, and non-numeric pid.
	const char *bad[] = {"", "garbage", "1.0\t30\tid\t7", "x.0\t30\tid\t7\tm", "1.0\t\tid\t7\tm", "1.0\t30\tid\tp\tm"};
	for (const char *b : bad) {
		std::string line = b;
		logline l;
		EXPECT_FALSE(logline_parse_file(&l, line.data())) << b;
	}
	char name[32];
	logline_priority_name(27, name, sizeof(name));
	EXPECT_STREQ("daemon.err", name);
	logline_priority_name(13, name, sizeof(name));
	EXPECT_STREQ("user.notice", name);
}

} // namespace
