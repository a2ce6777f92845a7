// The request checks on their own: Host, Origin, Content-Type, path
// decoding, and which files of the page's folder are served at all.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "request_checks.h"
#include "request_text.h"
#include "static_files.h"
#include "testkit.h"

namespace {

TEST(RequestChecks, HostMustNameThisServer)
{
	// Names match without regard to case, and an optional all-digit port may follow the host.
	const std::set<std::string> names = { "console.plant", "Gateway" };
	struct {
		const char *host, *local;
		bool ok;
	} cases[] = {
		{ "192.168.1.1", "192.168.1.1", true },
		{ "192.168.1.1:8080", "192.168.1.1", true },
		{ "console.plant:8080", "192.168.1.1", true },
		{ "CONSOLE.plant", "192.168.1.1", true },
		{ "gateway", "10.0.0.1", true },
		{ "localhost:8080", "127.0.0.1", true },
		{ "localhost:8080", "192.168.1.1", false },	// not on loopback
		{ "192.168.1.2", "192.168.1.1", false },
		{ "evil.example:8080", "192.168.1.1", false },
		{ "console.plant.evil.example", "192.168.1.1", false },
		{ "192.168.1.1.evil.example", "192.168.1.1", false },
		{ "192.168.1.1:80x", "192.168.1.1", false },
		{ "192.168.1.1:", "192.168.1.1", false },
		{ ":8080", "192.168.1.1", false },
		{ "", "192.168.1.1", false },
		{ "", "", false },
	};
	for (const auto &c : cases)
		EXPECT_EQ(busweb::host_allowed(c.host, c.local, names), c.ok) << c.host << " at " << c.local;
}

TEST(RequestChecks, OriginMustBeThePagesOwn)
{
	struct {
		const char *origin, *host;
		bool ok;
	} cases[] = {
		{ nullptr, "10.0.0.1:8080", true },	// not from a browser page
		{ "http://10.0.0.1:8080", "10.0.0.1:8080", true },
		{ "https://10.0.0.1:8080", "10.0.0.1:8080", true },
		{ "HTTP://Console.Plant", "console.plant", true },
		{ "http://10.0.0.1", "10.0.0.1:8080", false },
		{ "http://10.0.0.1:8081", "10.0.0.1:8080", false },
		{ "http://evil.example", "10.0.0.1:8080", false },
		{ "http://10.0.0.1:8080.evil.example", "10.0.0.1:8080", false },
		{ "null", "10.0.0.1:8080", false },
		{ "", "10.0.0.1:8080", false },
		{ "http://10.0.0.1:8080", nullptr, false },
		{ "ftp://10.0.0.1:8080", "10.0.0.1:8080", false },
	};
	for (const auto &c : cases)
		EXPECT_EQ(busweb::origin_allowed(c.origin, c.host), c.ok)
			<< (c.origin ? c.origin : "(none)") << " for " << (c.host ? c.host : "(none)");
}

TEST(RequestChecks, OnlyJsonBodies)
{
	// The media type before any ';' must be application/json in any case, and spaces may come
	// before the ';'.
	for (const char *t : { "application/json", "Application/JSON", "application/json; charset=utf-8",
			       "application/json ;charset=utf-8" })
		EXPECT_TRUE(busweb::is_json_type(t)) << t;
	for (const char *t : { "", "text/plain", "application/x-www-form-urlencoded", "multipart/form-data",
			       "application/jsonp", "application/json-seq", "text/plain; application/json" })
		EXPECT_FALSE(busweb::is_json_type(t)) << t;
	EXPECT_FALSE(busweb::is_json_type(nullptr));
}

TEST(RequestChecks, PathDecodingNeverMakesANul)
{
	struct {
		const char *in, *out;
	} cases[] = {
		{ "/index.html", "/index.html" },
		{ "/a%20b", "/a b" },
		{ "/%2e%2E/x", "/../x" },
		{ "/index.html%00.js", "/index.html%00.js" },
		{ "/%00", "/%00" },
		{ "/%0", "/%0" },
		{ "/%", "/%" },
		{ "/%zz", "/%zz" },
		{ "/%2", "/%2" },
		{ "/%01", "/\x01" },
	};
	// unescape_path decodes in place and returns the new length.
	for (const auto &c : cases) {
		std::string buf = c.in;
		size_t n = busweb::unescape_path(&buf[0]);
		// %00 stays literal, and so do escapes that are cut short or not hex. Only a complete
		// two-digit escape other than zero decodes, such as %01 to one byte.
		EXPECT_EQ(std::string(buf.c_str(), n), c.out) << c.in;
		// strlen equal to n shows that the text ends at n and holds no NUL before it.
		EXPECT_EQ(strlen(buf.c_str()), n) << c.in;
	}
}

TEST(RequestText, Utf8AsTheStandardHasIt)
{
	struct {
		std::string text;
		bool ok;
	} cases[] = {
		{ "", true },
		{ "plain", true },
		{ "p\xc3\xa4ss \xe2\x82\xac \xf0\x9f\x94\x8c", true },
		{ "\xef\xbf\xbf\xf4\x8f\xbf\xbf", true },		// U+FFFF, U+10FFFF
		{ "\xff", false },
		{ "\x80", false },				// a continuation byte alone
		{ "\xc3\x28", false },			// a lead byte without its continuation
		{ "\xc3", false },				// cut short at the end
		{ "\xe2\x82", false },
		{ "\xc0\xaf", false },			// overlong '/'
		{ "\xe0\x80\xaf", false },
		{ "\xed\xa0\x80", false },			// a surrogate
		{ "\xf4\x90\x80\x80", false },		// past U+10FFFF
		{ "\xf8\x88\x80\x80\x80", false },
	};
	// Only whole, shortest-form sequences up to U+10FFFF that are not surrogates pass.
	for (const auto &c : cases)
		EXPECT_EQ(busweb::valid_utf8(c.text), c.ok) << testing::PrintToString(c.text);
}

TEST(RequestText, NulEscapesFoundEscapedBackslashesNot)
{
	struct {
		const char *json;
		bool nul;
	} cases[] = {
		{ "{\"a\":\"x\\u0000\"}", true },
		{ "{\"a\\u0000b\":1}", true },
		{ "[\"\\\\\\u0000\"]", true },		// \\ then \u0000
		{ "{\"a\":\"x\\\\u0000\"}", false },	// \\ then text
		{ "{\"a\":\"\\u00000\"}", true },
		{ "{\"a\":\"\\u0001\"}", false },
		{ "{\"a\":\"\\u000\"}", false },
		{ "\\", false },
	};
	for (const auto &c : cases)
		EXPECT_EQ(busweb::has_nul(c.json), c.nul) << c.json;
}

TEST(StaticFiles, OnlyRegularFilesInsideTheFolder)
{
	testkit::TempDir dir;
	std::string root = dir.file("www");
	ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
	ASSERT_EQ(mkdir((root + "/sub").c_str(), 0755), 0);
	std::ofstream(root + "/index.html") << "<p>page</p>";
	std::ofstream(root + "/sub/inner.css") << "p{}";
	std::ofstream(dir.file("secret.txt")) << "outside";
	ASSERT_EQ(symlink("../secret.txt", (root + "/secret.txt").c_str()), 0);
	ASSERT_EQ(symlink(dir.file("secret.txt").c_str(), (root + "/abs.txt").c_str()), 0);
	ASSERT_EQ(symlink("index.html", (root + "/start.html").c_str()), 0);
	ASSERT_EQ(symlink("sub/inner.css", (root + "/inner.css").c_str()), 0);
	ASSERT_EQ(symlink("nowhere", (root + "/dangling.html").c_str()), 0);
	ASSERT_EQ(mkfifo((root + "/pipe.html").c_str(), 0644), 0);

	// Only top-level entries are listed, so /sub/inner.css is absent. Links inside the folder
	// serve their target's bytes under the link's name.
	auto files = busweb::load_static_files(root);
	std::set<std::string> names;
	for (const auto &f : files)
		names.insert(f.first);
	// Links leading outside, a dangling link, the FIFO and the subfolder are left out, and "/" is
	// added.
	EXPECT_EQ(names, (std::set<std::string>{ "/", "/index.html", "/start.html", "/inner.css" }));
	EXPECT_EQ(files["/start.html"].content, "<p>page</p>");
	// The type follows the extension: .css gives text/css with UTF-8.
	EXPECT_EQ(files["/inner.css"].type, "text/css; charset=utf-8");

	// A root reached through a link is its real folder.
	ASSERT_EQ(symlink(root.c_str(), dir.file("link-to-www").c_str()), 0);
	// The link is resolved to the real folder, so the same files load.
	EXPECT_EQ(busweb::load_static_files(dir.file("link-to-www")).size(), files.size());
}

} // namespace
