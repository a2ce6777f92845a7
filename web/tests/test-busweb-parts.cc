// The bridge's parts on their own: password hashes, sessions, reply
// conversion and the password command writing a real UCI package.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>

extern "C" {
#include <libubox/blobmsg.h>
}

#include "blob_json.h"
#include "password.h"
#include "sessions.h"
#include "settings.h"
#include "testkit.h"
#include "time_scale.h"

namespace {

TEST(Password, SaltedSlowHashThatChecksOnlyTheRightPassword)
{
	std::string a = busweb::hash_password("s3cret");
	std::string b = busweb::hash_password("s3cret");
	// rfind with position 0 only matches at the start, so this checks the prefix.
	EXPECT_EQ(a.rfind("$y$", 0), 0u) << a;
	// Two hashes of one password differ, so each call draws its own salt, yet both verify.
	EXPECT_NE(a, b) << "same salt twice";
	EXPECT_TRUE(busweb::check_password("s3cret", a));
	EXPECT_TRUE(busweb::check_password("s3cret", b));
	for (const char *wrong : { "", "s3cre", "s3cret ", "S3cret" })
		EXPECT_FALSE(busweb::check_password(wrong, a)) << wrong;
	// Stored values that are empty, starred, unprefixed or only the prefix never verify any
	// password.
	for (const char *bad : { "", "*", "*0", "plain", "$y$" })
		EXPECT_FALSE(busweb::check_password("plain", bad)) << bad;
}

TEST(Sessions, RandomIdsThatExpireWhenIdle)
{
	std::set<std::string> ids;
	// 200 draws must all be 32 lowercase hex characters and all distinct.
	for (int i = 0; i < 200; i++) {
		std::string id = busweb::random_session_id();
		EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
		ids.insert(id);
	}
	EXPECT_EQ(ids.size(), 200u);

	busweb::Sessions s;
	// With 1 as the second argument, the session lapses within the scaled wait below.
	std::string id = s.create("u", 1);
	ASSERT_FALSE(id.empty());
	EXPECT_TRUE(s.touch(id));
	EXPECT_FALSE(s.touch(std::string(32, '0')));
	EXPECT_FALSE(s.touch(""));
	EXPECT_TRUE(testkit::wait_until([&] { return !s.live(id); }, fb_scaled(10000)));
	EXPECT_FALSE(s.touch(id));
	// Once a session lapses, touch fails and the entry leaves the table, so size is back to 0.
	EXPECT_EQ(s.size(), 0u);

	std::string other = s.create("u", 300);
	// destroy ends the session at once, though 300 of its time remained.
	s.destroy(other);
	EXPECT_FALSE(s.touch(other));
}

// The table holds three. Creating the fourth drops first, whose 100 is the shortest time left
// against 200, 300 and 300.
TEST(Sessions, FullTableDropsTheSessionClosestToExpiry)
{
	busweb::Sessions s(3);
	std::string first = s.create("u", 100);
	std::string second = s.create("u", 200);
	std::string third = s.create("u", 300);
	std::string fourth = s.create("u", 300);
	EXPECT_FALSE(s.touch(first));
	EXPECT_TRUE(s.touch(second));
	EXPECT_TRUE(s.touch(third));
	EXPECT_TRUE(s.touch(fourth));
	EXPECT_EQ(s.size(), 3u);
}

TEST(Sessions, EachUserHoldsABoundedNumber)
{
	busweb::Sessions s;
	// The last argument caps sessions per user, here 2. Each session also records the user's
	// stored hash.
	std::string other = s.create("viewer", 300, 3600, "$y$v", 2);
	std::string first = s.create("admin", 300, 3600, "$y$a", 2);
	std::string second = s.create("admin", 300, 3600, "$y$a", 2);
	// touch with this map compares each session's recorded hash with the user's current one.
	const std::map<std::string, std::string> current = { { "admin", "$y$a" }, { "viewer", "$y$v" } };
	for (int i = 0; i < 100; i++)
		ASSERT_FALSE(s.create("admin", 300, 3600, "$y$a", 2).empty());
	EXPECT_FALSE(s.touch(first, current));
	EXPECT_FALSE(s.touch(second, current));
	EXPECT_TRUE(s.touch(other, current));
	EXPECT_EQ(s.size(), 3u);
}

TEST(Sessions, EndWhenTheUsersEntryChanges)
{
	busweb::Sessions s;
	struct {
		const char *what;
		std::map<std::string, std::string> now;
		bool live;
	} cases[] = {
		{ "unchanged", { { "admin", "$y$old" } }, true },
		{ "new password", { { "admin", "$y$new" } }, false },
		{ "user removed", { { "other", "$y$old" } }, false },
		{ "no users", {}, false },
	};
	// Each case gets a fresh session because an ended one stays ended.
	for (const auto &c : cases) {
		std::string id = s.create("admin", 300, 3600, "$y$old", 8);
		EXPECT_EQ(s.touch(id, c.now), c.live) << c.what;
		// Ended for good: the old entry coming back does not revive it.
		EXPECT_EQ(s.touch(id, { { "admin", "$y$old" } }), c.live) << c.what;
	}
}

TEST(Sessions, EndAtTheirLifetimeHoweverOftenUsed)
{
	busweb::Sessions s;
	const std::map<std::string, std::string> current = { { "admin", "$y$a" } };
	// The third argument is the lifetime, here 1. The 300 of idle time is never reached, because
	// touch keeps renewing it.
	std::string id = s.create("admin", 300, 1, "$y$a", 8);
	ASSERT_TRUE(s.touch(id, current));
	// Used all the time, so only the lifetime can end it.
	EXPECT_TRUE(testkit::wait_until([&] { return !s.touch(id, current); }, fb_scaled(10000)));
	EXPECT_FALSE(s.live(id));
}

// Serializes without whitespace. The reference reply_to_json handed back is dropped afterwards.
std::string json_of(blob_buf &b)
{
	json_object *o = busweb::reply_to_json(b.head);
	std::string s = json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN);
	json_object_put(o);
	return s;
}

TEST(ReplyToJson, TypesAndArraysOfOneNameJoined)
{
	// Zeroing lets blob_buf_init start without an existing buffer.
	blob_buf b = {};
	blob_buf_init(&b, 0);
	void *d = blobmsg_open_array(&b, "data");
	void *t = blobmsg_open_table(&b, "object");
	blobmsg_add_u32(&b, "index", 0);
	blobmsg_add_u8(&b, "value", 7);
	blobmsg_add_u16(&b, "dbl", 0xfffe);
	blobmsg_add_u32(&b, "count", 0xffffffffu);
	blobmsg_add_u64(&b, "time", 1700000000123ull);
	blobmsg_add_double(&b, "f", 1.5);
	blob_nest_end(&b, t);
	blob_nest_end(&b, d);
	d = blobmsg_open_array(&b, "data");
	t = blobmsg_open_table(&b, "object");
	blobmsg_add_string(&b, "error", "Test failed");
	blob_nest_end(&b, t);
	blob_nest_end(&b, d);
	blobmsg_add_string(&b, "note", "a");
	blobmsg_add_string(&b, "note", "b");
	// The u8 becomes a boolean. The u16 0xfffe and the u32 0xffffffff read as signed give -2 and
	// -1, and the u64 and the double pass unchanged. The two "data" arrays join into one array of
	// both tables, while the repeated string "note" keeps its last value "b".
	EXPECT_EQ(json_of(b), "{\"data\":[{\"index\":0,\"value\":true,\"dbl\":-2,\"count\":-1,"
			      "\"time\":1700000000123,\"f\":1.5},{\"error\":\"Test failed\"}],\"note\":\"b\"}");
	blob_buf_free(&b);
}

class PasswordCommand : public ::testing::Test {
protected:
	// Runs busweb-passwd user with the password on its input.
	int set(const std::string &user, const std::string &password, std::string *err = nullptr)
	{
		// Every part is single-quoted for the shell. stderr goes to a file so callers can read the
		// message.
		std::string cmd = "UCI_CONFIG_DIR='" + dir.path() + "' '" + testkit::bin_dir() + "/busweb-passwd' '" +
				  user + "' 2>'" + dir.file("err") + "'";
		FILE *p = popen(cmd.c_str(), "w");
		if (!p)
			return -1;
		fwrite(password.data(), 1, password.size(), p);
		// The newline ends the line the command reads as the password.
		fputc('\n', p);
		int st = pclose(p);
		if (err)
			*err = testkit::read_file(dir.file("err"));
		// A command killed by a signal, like a failed popen, gives -1.
		return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
	}
	busweb::Settings load()
	{
		// load_settings reads from UCI_CONFIG_DIR. Unsetting it afterwards leaves the rest of the
		// process on the default folder.
		setenv("UCI_CONFIG_DIR", dir.path().c_str(), 1);
		busweb::Settings st = busweb::load_settings();
		unsetenv("UCI_CONFIG_DIR");
		return st;
	}
	testkit::TempDir dir;
};

TEST_F(PasswordCommand, WritesAHashKeepsTheRestAndReplacesOnlyThatUser)
{
	std::ofstream(dir.file("busweb")) << "config busweb 'main'\n\toption session_timeout '42'\n\n"
					     "config user\n\toption name 'other'\n\toption password '$y$keep'\n\n"
					     "config access\n\toption object 'x.y'\n\tlist method 'a'\n\tlist method 'b'\n"
					     "\toption timeout '7'\n";
	ASSERT_EQ(set("admin", "it's mine"), 0);
	// The second run must replace admin's entry, not add a second one. That is why only two users,
	// admin and other, are expected.
	ASSERT_EQ(set("admin", "new one!"), 0);

	busweb::Settings st = load();
	EXPECT_EQ(st.session_timeout_s, 42);
	ASSERT_EQ(st.password_hashes.size(), 2u);
	EXPECT_EQ(st.password_hashes["other"], "$y$keep");
	EXPECT_TRUE(busweb::check_password("new one!", st.password_hashes["admin"]));
	EXPECT_FALSE(busweb::check_password("it's mine", st.password_hashes["admin"]));
	ASSERT_EQ(st.access.size(), 1u);
	EXPECT_EQ(st.access["x.y"].methods, (std::set<std::string>{ "a", "b" }));
	EXPECT_EQ(st.access["x.y"].timeout_s, 7);
	// Only the hash is stored, never the password text.
	EXPECT_EQ(testkit::read_file(dir.file("busweb")).find("new one!"), std::string::npos);
	struct stat s;
	ASSERT_EQ(stat(dir.file("busweb").c_str(), &s), 0);
	// Only the owner may read or write the file that holds the hashes.
	EXPECT_EQ(s.st_mode & 0777, 0600u);
}

TEST_F(PasswordCommand, NewPackageRefusalsAndDefaults)
{
	// A name with a space fails with status 2, and an empty password fails with 1. Neither refusal
	// leaves a user behind.
	EXPECT_EQ(set("bad user", "long enough"), 2);
	EXPECT_EQ(set("admin", ""), 1);
	busweb::Settings none = load();
	EXPECT_TRUE(none.password_hashes.empty());
	// Without users in the package, access falls back to default_access().
	EXPECT_EQ(none.access.size(), busweb::default_access().size());
	EXPECT_EQ(none.access["iec60870_client.app"].methods, (std::set<std::string>{ "status", "history", "latest" }));

	ASSERT_EQ(set("admin", "pw long enough"), 0);
	busweb::Settings st = load();
	EXPECT_TRUE(busweb::check_password("pw long enough", st.password_hashes["admin"]));
	EXPECT_EQ(st.access["dnp3_client.rpc"].methods,
		  (std::set<std::string>{ "tcp.test", "serial.test", "get_tags", "get_tag_value" }));
	// 300 applies when the package sets no session_timeout.
	EXPECT_EQ(st.session_timeout_s, 300);
}

} // namespace

namespace {

TEST(PasswordRules, LengthLimitsSaid)
{
	struct {
		std::string password;
		const char *problem;
	} cases[] = {
		{ "", "too short (at least 8 characters)" },
		{ "   ", "too short (at least 8 characters)" },
		{ "1234567", "too short (at least 8 characters)" },
		{ "p\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4", "too short (at least 8 characters)" },
		{ "12345678", "" },
		{ "p\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4", "" },
		{ std::string(511, 'x'), "" },
		{ std::string(512, 'x'), "too long (at most 511 bytes)" },
		{ std::string("1234\0" "5678", 9), "contains a NUL" },
	};
	// The lower bound counts characters, the upper one bytes. The 13-byte case above has only 7
	// characters and is too short, while 511 single bytes pass and 512 do not.
	for (const auto &c : cases)
		EXPECT_EQ(busweb::password_problem(c.password), c.problem) << c.password.size();
	// The longest allowed one hashes and checks; one byte more never matches.
	std::string h = busweb::hash_password(std::string(511, 'x'));
	// The longest allowed password still yields a hash.
	ASSERT_FALSE(h.empty());
	EXPECT_TRUE(busweb::check_password(std::string(511, 'x'), h));
	EXPECT_FALSE(busweb::check_password(std::string(512, 'x'), h));
}

TEST_F(PasswordCommand, RefusesWeakPasswordsAndOptionOrPathNames)
{
	std::string err;
	struct {
		const char *user;
		std::string password;
		int status;
		const char *says;
	} cases[] = {
		{ "admin", "   ", 1, "password too short (at least 8 characters)" },
		{ "admin", std::string(512, 'x'), 1, "password too long (at most 511 bytes)" },
		{ "--", "long enough", 2, "Usage: busweb-passwd USER" },
		{ "..", "long enough", 2, "Usage: busweb-passwd USER" },
		{ "-x", "long enough", 2, "Usage: busweb-passwd USER" },
		{ ".hidden", "long enough", 2, "Usage: busweb-passwd USER" },
		{ "a/b", "long enough", 2, "Usage: busweb-passwd USER" },
	};
	// Status 1 with the problem for bad passwords, and 2 with usage for names that start with '-'
	// or '.' or contain '/'.
	for (const auto &c : cases) {
		EXPECT_EQ(set(c.user, c.password, &err), c.status) << c.user;
		EXPECT_NE(err.find(c.says), std::string::npos) << c.user << ": " << err;
	}
	// None of the refused runs wrote a user.
	EXPECT_TRUE(load().password_hashes.empty());

	// A line ending in CR LF: the CR is no part of the password.
	ASSERT_EQ(set("_ops.1", "with a CR\r", &err), 0) << err;
	// "_ops.1" passes: a dot inside the name, an underscore and digits are allowed.
	std::string hash = load().password_hashes["_ops.1"];
	EXPECT_TRUE(busweb::check_password("with a CR", hash));
	EXPECT_FALSE(busweb::check_password("with a CR\r", hash));
}

TEST_F(PasswordCommand, KeepsEveryOtherLineOfThePackage)
{
	// Hand-written layout: comments, extra spaces, quoted section type and name, a double-quoted
	// name, and an option whose value reads like a section header.
	const std::string before =
		"# busweb settings, kept by hand\n"
		"config busweb 'main'\n"
		"\toption session_timeout '42'   # seconds\n"
		"\n"
		"config user\n"
		"\toption name 'other'\n"
		"\toption password '$y$keep'\n"
		"\n"
		"# the admin account\n"
		"config 'user' 'adm'\n"
		"  option name \"admin\"\n"
		"  option 'password' '$y$old'\n"
		"  option note 'config user'\n"
		"\n"
		"config user\n"
		"\toption name 'noword'\n"
		"\tlist role 'a'\n"
		"# trailing comment\n";
	std::ofstream(dir.file("busweb")) << before;

	ASSERT_EQ(set("admin", "new secret"), 0);
	std::string text = testkit::read_file(dir.file("busweb"));
	std::string admin_hash = load().password_hashes["admin"];
	EXPECT_TRUE(busweb::check_password("new secret", admin_hash));
	std::string expect = before;
	// Only the matched password line changes, rewritten in tab form. 29 is the length of "  option
	// 'password' '$y$old'\n". The "config user" inside option note starts no section.
	expect.replace(expect.find("  option 'password' '$y$old'\n"), 29, "\toption password '" + admin_hash + "'\n");
	EXPECT_EQ(text, expect);

	// A user without a password gets the line after its last option.
	ASSERT_EQ(set("noword", "another secret"), 0);
	text = testkit::read_file(dir.file("busweb"));
	std::string noword_hash = load().password_hashes["noword"];
	// 15 is the length of "\tlist role 'a'\n". The new line goes just after it and before the
	// trailing comment.
	expect.replace(expect.find("\tlist role 'a'\n") + 15, 0, "\toption password '" + noword_hash + "'\n");
	EXPECT_EQ(text, expect);

	// A new user goes at the end, after a blank line.
	ASSERT_EQ(set("third", "third secret"), 0);
	text = testkit::read_file(dir.file("busweb"));
	expect += "\nconfig user\n\toption name 'third'\n\toption password '" + load().password_hashes["third"] + "'\n";
	EXPECT_EQ(text, expect);
	EXPECT_EQ(load().password_hashes["other"], "$y$keep");
}

TEST(Commands, HelpIsUsageOnStandardOutput)
{
	for (const char *prog : { "busweb", "busweb-passwd" }) {
		for (const char *opt : { "--help", "-h" }) {
			// Each program is run with --help and -h. Both must print usage to stdout only and
			// exit 0.
			testkit::Run r = testkit::run({ testkit::bin_dir() + "/" + prog, opt });
			EXPECT_EQ(r.status, 0) << prog << " " << opt << ": " << r.err;
			EXPECT_EQ(r.out.rfind(std::string("Usage: ") + prog + " ", 0), 0u) << prog << " " << opt << ": " << r.out;
			EXPECT_EQ(r.err, "") << prog << " " << opt;
		}
	}
}

} // namespace
