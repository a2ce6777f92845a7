// The UCI helper: values, defaults for anything missing or malformed.
#include "uci_tmpdir.h"

#include <ucix.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

class Ucix : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The variable only matters while uci_init allocates the context, so it is unset straight
		// after.
		setenv("UCI_CONFIG_DIR", dir.path().c_str(), 1);
		ctx = uci_init();
		unsetenv("UCI_CONFIG_DIR");
		ASSERT_NE(nullptr, ctx);
	}
	void TearDown() override { uci_free_context(ctx); }

	UciTmpDir dir;
	struct uci_context *ctx = nullptr;
};

TEST_F(Ucix, IntegersAndDefaults)
{
	// Every option except `several` is a plain string. `several` is a list, so it cannot be read
	// as a number.
	dir.write("dnp3_client",
		  "config global 'global'\n"
		  " option plain '3'\n option blanks ' 7 '\n option neg '-12'\n option plus '+5'\n"
		  " option max '2147483647'\n option min '-2147483648'\n"
		  " option trailing '12abc'\n option word 'abc'\n option over '2147483648'\n"
		  " option under '-2147483649'\n option hex '0x10'\n option blank ' '\n"
		  " list several '1'\n");
	// Each bad or missing case must yield the default -99. "blanks" shows that surrounding spaces
	// are accepted, and "over"/"under" are one past INT_MAX/INT_MIN.
	const struct {
		const char *section, *option;
		int expect;
	} cases[] = {
		{"global", "plain", 3},       {"global", "blanks", 7},     {"global", "neg", -12},
		{"global", "plus", 5},        {"global", "max", INT_MAX},  {"global", "min", INT_MIN},
		{"global", "trailing", -99},  {"global", "word", -99},     {"global", "over", -99},
		{"global", "under", -99},     {"global", "hex", -99},      {"global", "blank", -99},
		{"global", "several", -99},   {"global", "absent", -99},   {"nosection", "plain", -99},
	};
	for (const auto &c : cases)
		EXPECT_EQ(c.expect, ucix_get_option_int(ctx, "dnp3_client", c.section, c.option, -99))
			<< c.section << "." << c.option;

	// An unknown package, an invalid package name, a null context and a null section all give the
	// default.
	EXPECT_EQ(4, ucix_get_option_int(ctx, "nopackage", "global", "plain", 4));
	EXPECT_EQ(4, ucix_get_option_int(ctx, "bad/name", "global", "plain", 4));
	EXPECT_EQ(4, ucix_get_option_int(nullptr, "dnp3_client", "global", "plain", 4));
	EXPECT_EQ(4, ucix_get_option_int(ctx, "dnp3_client", nullptr, "plain", 4));
}

TEST_F(Ucix, OptionTextIsACallerOwnedCopy)
{
	dir.write("dnp3_client", "config tcp_client '1'\n option ip '10.0.0.1'\n list l a\n");
	char *ip = ucix_get_option_cfg(ctx, "dnp3_client", "1", "ip");
	ASSERT_NE(nullptr, ip);
	EXPECT_STREQ("10.0.0.1", ip);
	// The returned string is a heap copy, so changing it leaves the loaded tree untouched.
	ip[0] = 'X';  // the copy is ours: the tree keeps its value
	char *again = ucix_get_option_cfg(ctx, "dnp3_client", "1", "ip");
	EXPECT_STREQ("10.0.0.1", again);
	free(ip);
	free(again);

	EXPECT_EQ(nullptr, ucix_get_option_cfg(ctx, "dnp3_client", "1", "port"));
	// A list option is not a string, so the result is nullptr.
	EXPECT_EQ(nullptr, ucix_get_option_cfg(ctx, "dnp3_client", "1", "l"));
	EXPECT_EQ(nullptr, ucix_get_option_cfg(ctx, "dnp3_client", "2", "ip"));
	EXPECT_EQ(nullptr, ucix_get_option_cfg(ctx, "other", "1", "ip"));
}

TEST_F(Ucix, UsesPackageLoadedByCaller)
{
	dir.write("dnp3_client", "config instance 'i1'\n option client_id 2\n");
	struct uci_package *p = nullptr;
	ASSERT_EQ(UCI_OK, uci_load(ctx, "dnp3_client", &p));
	EXPECT_EQ(2, ucix_get_option_int(ctx, "dnp3_client", "i1", "client_id", 0));
	// the file changed since: the loaded package is what counts in this context
	dir.write("dnp3_client", "config instance 'i1'\n option client_id 5\n");
	// The package is already loaded, so the old value 2 is still returned after the file changed.
	EXPECT_EQ(2, ucix_get_option_int(ctx, "dnp3_client", "i1", "client_id", 0));
	// A fresh context loads the file as it is now.
	struct uci_context *fresh = uci_init();
	ASSERT_EQ(UCI_OK, uci_set_confdir(fresh, dir.path().c_str()));
	EXPECT_EQ(5, ucix_get_option_int(fresh, "dnp3_client", "i1", "client_id", 0));
	uci_free_context(fresh);
}

TEST_F(Ucix, MalformedPackageGivesDefaults)
{
	// The broken line makes the whole load fail, so even the option before it cannot be read.
	dir.write("dnp3_client", "config global 'global'\n option rpc_debug_level 3\nbroken line\n");
	EXPECT_EQ(0, ucix_get_option_int(ctx, "dnp3_client", "global", "rpc_debug_level", 0));
	EXPECT_EQ(nullptr, ucix_get_option_cfg(ctx, "dnp3_client", "global", "rpc_debug_level"));
}

} // namespace
