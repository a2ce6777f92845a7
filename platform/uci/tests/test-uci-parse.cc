// The UCI file syntax: what a file loads as, and how bad files fail.
#include "uci_tmpdir.h"

#include <uci.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// One line per section: "type name[*]" (* = anonymous), then per option
// " name=value" or " name=[item,item]".
std::string dump(struct uci_package *p)
{
	// Both sections and options are emitted in iteration order, so an expected string also pins
	// down their order.
	std::string out;
	struct uci_element *se, *oe, *ie;

	uci_foreach_element(&p->sections, se) {
		struct uci_section *s = uci_to_section(se);
		out += std::string(s->type) + " " + se->name + (s->anonymous ? "*" : "") + "\n";
		uci_foreach_element(&s->options, oe) {
			struct uci_option *o = uci_to_option(oe);
			out += std::string(" ") + oe->name + "=";
			if (o->type == UCI_TYPE_STRING) {
				out += o->v.string;
			} else {
				std::string items;
				uci_foreach_element(&o->v.list, ie) {
					EXPECT_EQ(UCI_TYPE_ITEM, ie->type);
					// An empty item adds nothing, so a list holding one empty item prints as [],
					// the same as an empty list.
					items += (items.empty() ? "" : ",") + std::string(ie->name);
				}
				out += "[" + items + "]";
			}
			out += "\n";
		}
	}
	return out;
}

class UciParse : public ::testing::Test {
protected:
	void SetUp() override
	{
		ctx = uci_alloc_context();
		ASSERT_NE(nullptr, ctx);
		ASSERT_EQ(UCI_OK, uci_set_confdir(ctx, dir.path().c_str()));
	}
	void TearDown() override { uci_free_context(ctx); }

	// Loads text as package "pkg"; returns the error code.
	int load(const std::string &text, struct uci_package **p)
	{
		// Every case rewrites the same file "pkg" in the fixture's directory.
		dir.write("pkg", text);
		*p = nullptr;
		return uci_load(ctx, "pkg", p);
	}

	UciTmpDir dir;
	struct uci_context *ctx = nullptr;
};

struct Good {
	const char *what;
	std::string text;
	const char *expect;
};

TEST_F(UciParse, FilesLoadAsExpected)
{
	// Anonymous names count every section: 'interface' after one named section gets ordinal 02,
	// and a '' name is anonymous. An option with an empty value or no value is dropped. A list
	// after an option turns it into a list that starts with the option's value (s=[1,2]). An
	// option after a list replaces it in its position.
	const Good cases[] = {
		{"anonymous names: ordinal and type hash",
		 "config zone\nconfig zone\nconfig rule\n",
		 "zone cfg01dc81*\nzone cfg02dc81*\nrule cfg0392bd*\n"},
		{"ordinal counts named sections too", "config x 'a'\nconfig interface ''\n",
		 "x a\ninterface cfg026d96*\n"},
		{"first interface", "config interface\n", "interface cfg016d96*\n"},
		{"named sections, options, short forms, package line",
		 "package pkg\n\nconfig global 'global'\n\toption debug_level '3'\nc client c1\n o port 2404\n",
		 "global global\n debug_level=3\nclient c1\n port=2404\n"},
		{"lists; option becomes list; option replaces list in place",
		 "config a b\n list l 'x'\n list l y\n option s 1\n list s 2\n option o1 q\n list o1 r\n option o1 z\n",
		 "a b\n l=[x,y]\n s=[1,2]\n o1=z\n"},
		{"repeated option keeps its position", "config a b\n option x 1\n option y 2\n option x 3\n",
		 "a b\n x=3\n y=2\n"},
		{"empty option creates nothing, empty list item is kept",
		 "config a b\n option e ''\n option m\n list l ''\n",
		 "a b\n l=[]\n"},
		{"reopened named section merges", "config a b\n option x 1\nconfig c d\nconfig a b\n option y 2\n",
		 "a b\n x=1\n y=2\nc d\n"},
		{"single quotes are literal and span lines", "config a b\n option v 'x\\y \"q\"\nz'\n",
		 "a b\n v=x\\y \"q\"\nz\n"},
		{"double quotes: backslash takes the next char", "config a b\n option v \"a\\\"b\\\\c\\n\\'\"\n",
		 "a b\n v=a\"b\\cn'\n"},
		{"backslash-newline joins in double quotes and words",
		 "config a b\n option v \"one\\\ntwo\"\n option w three\\\nfour\n",
		 "a b\n v=onetwo\n w=threefour\n"},
		{"adjacent pieces concatenate", "config a b\n option v ab'c d'\"e\"\n", "a b\n v=abc de\n"},
		{"unquoted backslash escapes a blank", "config a b\n option v a\\ b\n", "a b\n v=a b\n"},
		{"comments", "# head\n  # indented\nconfig a b # trailing\n option v x#y\n option w '#kept'\n",
		 "a b\n v=x\n w=#kept\n"},
		{"semicolons separate commands", "config a b; option x 1;option y 2\n", "a b\n x=1\n y=2\n"},
		{"CRLF line ends and no final newline", "config a b\r\n option x 1\r\n option y 2",
		 "a b\n x=1\n y=2\n"},
		{"section types may use punctuation", "config 'tcp_client-1.x'\n", "tcp_client-1.x cfg01094e*\n"},
		{"empty file", "", ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		struct uci_package *p;
		ASSERT_EQ(UCI_OK, load(c.text, &p));
		EXPECT_STREQ("pkg", p->e.name);
		EXPECT_EQ(UCI_TYPE_PACKAGE, p->e.type);
		EXPECT_EQ(c.expect, dump(p));
		// Unloading is needed, or the next case's load of "pkg" would fail with DUPLICATE.
		EXPECT_EQ(UCI_OK, uci_unload(ctx, p));
	}
}

// One broken file, with the reason text and the line that uci_get_errorstr must report.
struct Bad {
	std::string text;
	const char *reason;
	int line;
};

TEST_F(UciParse, MalformedFilesFailWithPosition)
{
	const Bad cases[] = {
		{"option a b\n", "option/list command found before the first section", 1},
		{"config a b\nlist\n", "missing option name", 2},
		{"config\n", "missing section type", 1},
		{"config 'a b'\n", "invalid section type", 1},
		{"config a bad-name\n", "invalid section name", 1},
		{"config a b\n option bad.name v\n", "invalid option name", 2},
		{"package\n", "missing package name", 1},
		{"package bad.name\n", "invalid package name", 1},
		{"config a b\nfoo bar\n", "invalid command", 2},
		{"config a b c\n", "too many arguments", 1},
		{"config a b\n\n option x y z\n", "too many arguments", 3},
		{"config a b\n option x 'open\n\n", "unterminated '", 4},
		{"config a b\n option x \"open\\\"\n", "unterminated \"", 3},
		{"config a b\n option x \"end\\", "unterminated \"", 2},
		{"config a x\nconfig b x\n", "section of different type overwrites prior section with same name", 2},
		{std::string("config a b\n option x v\0w\n", 25), "invalid NUL character", 2},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.text);
		struct uci_package *p;
		// A failed parse registers nothing and leaves the out-pointer null.
		ASSERT_EQ(UCI_ERR_PARSE, load(c.text, &p));
		EXPECT_EQ(nullptr, p);
		EXPECT_EQ(nullptr, uci_lookup_package(ctx, "pkg"));
		EXPECT_EQ(UCI_ERR_PARSE, ctx->err);

		char *text = nullptr;
		uci_get_errorstr(ctx, &text, "load");
		ASSERT_NE(nullptr, text);
		// Only the prefix up to "byte " is compared. The byte number is checked in the next test.
		const std::string want = std::string("load: Parse error (") + c.reason + ") at line " +
					 std::to_string(c.line) + ", byte ";
		EXPECT_EQ(want, std::string(text).substr(0, want.size()));
		free(text);
	}
}

TEST_F(UciParse, ParseErrorPositionCountsBytes)
{
	struct uci_package *p;
	ASSERT_EQ(UCI_ERR_PARSE, load("config a b\n  bogus x\n", &p));
	char *text = nullptr;
	uci_get_errorstr(ctx, &text, nullptr);
	// The byte counts from 1 within the line. Here 10 is the newline right after the nine
	// characters of "  bogus x".
	EXPECT_STREQ("Parse error (invalid command) at line 2, byte 10", text);
	free(text);
}

} // namespace
