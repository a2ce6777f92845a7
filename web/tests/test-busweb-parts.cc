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
	EXPECT_EQ(a.rfind("$y$", 0), 0u) << a;
	EXPECT_NE(a, b) << "same salt twice";
	EXPECT_TRUE(busweb::check_password("s3cret", a));
	EXPECT_TRUE(busweb::check_password("s3cret", b));
	for (const char *wrong : { "", "s3cre", "s3cret ", "S3cret" })
		EXPECT_FALSE(busweb::check_password(wrong, a)) << wrong;
	for (const char *bad : { "", "*", "*0", "plain", "$y$" })
		EXPECT_FALSE(busweb::check_password("plain", bad)) << bad;
}

TEST(Sessions, RandomIdsThatExpireWhenIdle)
{
	std::set<std::string> ids;
	for (int i = 0; i < 200; i++) {
		std::string id = busweb::random_session_id();
		EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
		ids.insert(id);
	}
	EXPECT_EQ(ids.size(), 200u);

	busweb::Sessions s;
	std::string id = s.create("u", 1);
	ASSERT_FALSE(id.empty());
	EXPECT_TRUE(s.touch(id));
	EXPECT_FALSE(s.touch(std::string(32, '0')));
	EXPECT_FALSE(s.touch(""));
	EXPECT_TRUE(testkit::wait_until([&] { return !s.live(id); }, fb_scaled(10000)));
	EXPECT_FALSE(s.touch(id));
	EXPECT_EQ(s.size(), 0u);

	std::string other = s.create("u", 300);
	s.destroy(other);
	EXPECT_FALSE(s.touch(other));
}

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

std::string json_of(blob_buf &b)
{
	json_object *o = busweb::reply_to_json(b.head);
	std::string s = json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN);
	json_object_put(o);
	return s;
}

TEST(ReplyToJson, TypesAndArraysOfOneNameJoined)
{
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
	EXPECT_EQ(json_of(b), "{\"data\":[{\"index\":0,\"value\":true,\"dbl\":-2,\"count\":-1,"
			      "\"time\":1700000000123,\"f\":1.5},{\"error\":\"Test failed\"}],\"note\":\"b\"}");
	blob_buf_free(&b);
}

class PasswordCommand : public ::testing::Test {
protected:
	// Runs busweb-passwd user with the password on its input.
	int set(const std::string &user, const std::string &password)
	{
		std::string cmd = "UCI_CONFIG_DIR='" + dir.path() + "' '" + testkit::bin_dir() + "/busweb-passwd' '" +
				  user + "' 2>/dev/null";
		FILE *p = popen(cmd.c_str(), "w");
		if (!p)
			return -1;
		fputs((password + "\n").c_str(), p);
		int st = pclose(p);
		return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
	}
	busweb::Settings load()
	{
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
	ASSERT_EQ(set("admin", "it's"), 0);
	ASSERT_EQ(set("admin", "new one"), 0);

	busweb::Settings st = load();
	EXPECT_EQ(st.session_timeout_s, 42);
	ASSERT_EQ(st.password_hashes.size(), 2u);
	EXPECT_EQ(st.password_hashes["other"], "$y$keep");
	EXPECT_TRUE(busweb::check_password("new one", st.password_hashes["admin"]));
	EXPECT_FALSE(busweb::check_password("it's", st.password_hashes["admin"]));
	ASSERT_EQ(st.access.size(), 1u);
	EXPECT_EQ(st.access["x.y"].methods, (std::set<std::string>{ "a", "b" }));
	EXPECT_EQ(st.access["x.y"].timeout_s, 7);
	EXPECT_EQ(testkit::read_file(dir.file("busweb")).find("new one"), std::string::npos);
	struct stat s;
	ASSERT_EQ(stat(dir.file("busweb").c_str(), &s), 0);
	EXPECT_EQ(s.st_mode & 0777, 0600u);
}

TEST_F(PasswordCommand, NewPackageRefusalsAndDefaults)
{
	EXPECT_EQ(set("bad user", "x"), 2);
	EXPECT_EQ(set("admin", ""), 1);
	busweb::Settings none = load();
	EXPECT_TRUE(none.password_hashes.empty());
	EXPECT_EQ(none.access.size(), busweb::default_access().size());
	EXPECT_EQ(none.access["iec60870_client.app"].methods, (std::set<std::string>{ "status" }));

	ASSERT_EQ(set("admin", "pw"), 0);
	busweb::Settings st = load();
	EXPECT_TRUE(busweb::check_password("pw", st.password_hashes["admin"]));
	EXPECT_EQ(st.access["dnp3_client.rpc"].methods,
		  (std::set<std::string>{ "tcp.test", "serial.test", "get_tags", "get_tag_value" }));
	EXPECT_EQ(st.session_timeout_s, 300);
}

} // namespace
