// Contexts, package loading and lookups.
#include "uci_tmpdir.h"

#include <uci.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

// Four sections: three anonymous zones and the named rule 'r1' in third place. The last zone is
// the fourth section, so its name carries ordinal 04 (cfg04dc81). Only the second zone has a list,
// `network`.
const char kNetwork[] =
	"config zone\n option name lan\n"
	"config zone\n option name wan\n list network wan6\n"
	"config rule 'r1'\n option target ACCEPT\n"
	"config zone\n option name dmz\n";

// Each test gets a fresh temporary directory holding the network package and a new context rooted
// there. TearDown frees the context, with any packages still loaded in it.
class UciContext : public ::testing::Test {
protected:
	void SetUp() override
	{
		dir.write("network", kNetwork);
		ctx = uci_alloc_context();
		ASSERT_NE(nullptr, ctx);
		// The confdir must be set before any uci_load, so that package names resolve inside the
		// temporary directory.
		ASSERT_EQ(UCI_OK, uci_set_confdir(ctx, dir.path().c_str()));
	}
	void TearDown() override { uci_free_context(ctx); }

	UciTmpDir dir;
	struct uci_context *ctx = nullptr;
};

TEST(UciContextDefaults, ConfdirFromEnvironmentOrDefault)
{
	// Unset first, so the context falls back to the built-in default directories.
	unsetenv("UCI_CONFIG_DIR");
	struct uci_context *ctx = uci_alloc_context();
	ASSERT_NE(nullptr, ctx);
	EXPECT_STREQ(UCI_CONFDIR, ctx->confdir);
	EXPECT_STREQ(UCI_SAVEDIR, ctx->savedir);
	EXPECT_EQ(UCI_FLAG_STRICT | UCI_FLAG_SAVED_DELTA, ctx->flags);
	EXPECT_TRUE(uci_list_empty(&ctx->root));
	// A null confdir is rejected, and the error is also recorded in ctx->err.
	EXPECT_EQ(UCI_ERR_INVAL, uci_set_confdir(ctx, nullptr));
	EXPECT_EQ(UCI_ERR_INVAL, ctx->err);
	uci_free_context(ctx);

	UciTmpDir dir;
	dir.write("mine", "config t 'x'\n");
	setenv("UCI_CONFIG_DIR", dir.path().c_str(), 1);
	ctx = uci_alloc_context();
	// The variable is only read when the context is allocated: unsetting it straight away still
	// leaves ctx->confdir pointing at the directory.
	unsetenv("UCI_CONFIG_DIR");
	ASSERT_NE(nullptr, ctx);
	EXPECT_EQ(dir.path(), ctx->confdir);
	struct uci_package *p = nullptr;
	EXPECT_EQ(UCI_OK, uci_load(ctx, "mine", &p));
	ASSERT_NE(nullptr, p);
	// A package loaded by name gets the path confdir + "/" + name.
	EXPECT_EQ(dir.path() + "/mine", p->path);
	uci_free_context(ctx);
}

TEST_F(UciContext, LoadErrors)
{
	// A non-null sentinel proves that a failed load writes nullptr through the out-pointer.
	struct uci_package *p = reinterpret_cast<struct uci_package *>(1);
	EXPECT_EQ(UCI_ERR_NOTFOUND, uci_load(ctx, "absent", &p));
	EXPECT_EQ(nullptr, p);
	EXPECT_EQ(UCI_ERR_NOTFOUND, ctx->err);
	// Names with a dot or a slash, an empty name and null are invalid package names. They fail
	// with INVAL rather than being looked up as files. An absolute path (next test) is accepted.
	EXPECT_EQ(UCI_ERR_INVAL, uci_load(ctx, "../network", &p));
	EXPECT_EQ(UCI_ERR_INVAL, uci_load(ctx, "net.work", &p));
	EXPECT_EQ(UCI_ERR_INVAL, uci_load(ctx, "", &p));
	EXPECT_EQ(UCI_ERR_INVAL, uci_load(ctx, nullptr, &p));

	ASSERT_EQ(0, mkdir((dir.path() + "/adir").c_str(), 0700));
	// A directory with the package's name counts as not found.
	EXPECT_EQ(UCI_ERR_NOTFOUND, uci_load(ctx, "adir", &p));

	ASSERT_EQ(UCI_OK, uci_load(ctx, "network", &p));
	struct uci_package *again = nullptr;
	// Loading a package that is already loaded fails with DUPLICATE and nulls the out-pointer. The
	// first copy stays registered.
	EXPECT_EQ(UCI_ERR_DUPLICATE, uci_load(ctx, "network", &again));
	EXPECT_EQ(nullptr, again);
	EXPECT_EQ(p, uci_lookup_package(ctx, "network"));

	char *text = nullptr;
	// The text is "prefix: message", heap-allocated and released with free.
	uci_get_errorstr(ctx, &text, "uci");
	EXPECT_STREQ("uci: Duplicate entry", text);
	free(text);

	// Unloading removes the package from the context, so the same name can be loaded again.
	EXPECT_EQ(UCI_OK, uci_unload(ctx, p));
	EXPECT_EQ(nullptr, uci_lookup_package(ctx, "network"));
	EXPECT_EQ(UCI_OK, uci_load(ctx, "network", &p));
}

// An absolute file path is loaded directly. The package takes the file's base name, extension
// included, and the path is kept as given.
TEST_F(UciContext, LoadByPathNamesPackageAfterFile)
{
	const std::string file = dir.write("other.conf", "config t 'x'\n option o v\n");
	struct uci_package *p = nullptr;
	ASSERT_EQ(UCI_OK, uci_load(ctx, file.c_str(), &p));
	EXPECT_STREQ("other.conf", p->e.name);
	EXPECT_EQ(file, p->path);
	struct uci_section *s = uci_lookup_section(ctx, p, "x");
	ASSERT_NE(nullptr, s);
	EXPECT_STREQ("v", uci_lookup_option_string(ctx, s, "o"));
}

// Sections iterate in file order. An anonymous name is cfg, then the section's ordinal counting
// named sections too, then a suffix that is the same for every section of one type.
TEST_F(UciContext, SectionsInFileOrderWithLookups)
{
	struct uci_package *p = nullptr;
	ASSERT_EQ(UCI_OK, uci_load(ctx, "network", &p));

	std::string order;
	struct uci_element *e;
	uci_foreach_element(&p->sections, e) order += std::string(e->name) + " ";
	EXPECT_EQ("cfg01dc81 cfg02dc81 r1 cfg04dc81 ", order);

	struct uci_section *wan = uci_lookup_section(ctx, p, "cfg02dc81");
	ASSERT_NE(nullptr, wan);
	EXPECT_EQ(p, wan->package);
	EXPECT_STREQ("wan", uci_lookup_option_string(ctx, wan, "name"));
	// uci_lookup_option_string gives nullptr for a list option, while uci_lookup_option still
	// finds it with type LIST.
	EXPECT_EQ(nullptr, uci_lookup_option_string(ctx, wan, "network"));  // a list
	struct uci_option *o = uci_lookup_option(ctx, wan, "network");
	ASSERT_NE(nullptr, o);
	EXPECT_EQ(wan, o->section);
	EXPECT_EQ(UCI_TYPE_LIST, o->type);
	EXPECT_EQ(nullptr, uci_lookup_option(ctx, wan, "absent"));
	EXPECT_EQ(nullptr, uci_lookup_section(ctx, p, "absent"));

	// uci_lookup_next stores the element in e on success. On a miss it returns NOTFOUND.
	EXPECT_EQ(UCI_OK, uci_lookup_next(ctx, &e, &p->sections, "r1"));
	EXPECT_STREQ("rule", uci_to_section(e)->type);
	EXPECT_EQ(UCI_ERR_NOTFOUND, uci_lookup_next(ctx, &e, &p->sections, "r2"));
}

// The expected outcome of one uci_lookup_ptr call. The other fields are only checked when ret is
// UCI_OK.
struct PtrCase {
	const char *str;
	bool extended;
	int ret;
	int target;
	bool complete;
	const char *section;  // name found, if any
	const char *last;     // name of the deepest element found
};

TEST_F(UciContext, LookupPtr)
{
	// A missing trailing part still returns UCI_OK, but without COMPLETE, and `last` is the
	// deepest element found. @type[n] counts from 0, and negative n counts from the end (-1 is the
	// last). @[n] counts sections of any type. An index out of range is OK but incomplete. @
	// syntax without extended, a fourth part or an empty part fail, and an unknown package is
	// NOTFOUND.
	const PtrCase cases[] = {
		{"network", false, UCI_OK, UCI_TYPE_PACKAGE, true, nullptr, "network"},
		{"network.r1", false, UCI_OK, UCI_TYPE_SECTION, true, "r1", "r1"},
		{"network.r1.target", false, UCI_OK, UCI_TYPE_OPTION, true, "r1", "target"},
		{"network.r1.absent", false, UCI_OK, UCI_TYPE_OPTION, false, "r1", "r1"},
		{"network.absent.x", false, UCI_OK, UCI_TYPE_OPTION, false, nullptr, "network"},
		{"network.cfg02dc81.name", false, UCI_OK, UCI_TYPE_OPTION, true, "cfg02dc81", "name"},
		{"network.@zone[1].name", true, UCI_OK, UCI_TYPE_OPTION, true, "cfg02dc81", "name"},
		{"network.@zone[-1]", true, UCI_OK, UCI_TYPE_SECTION, true, "cfg04dc81", "cfg04dc81"},
		{"network.@zone[-3]", true, UCI_OK, UCI_TYPE_SECTION, true, "cfg01dc81", "cfg01dc81"},
		{"network.@[2]", true, UCI_OK, UCI_TYPE_SECTION, true, "r1", "r1"},
		{"network.@zone[3]", true, UCI_OK, UCI_TYPE_SECTION, false, nullptr, "network"},
		{"network.@zone[-4]", true, UCI_OK, UCI_TYPE_SECTION, false, nullptr, "network"},
		{"network.@zone[0]", false, UCI_ERR_INVAL, 0, false, nullptr, nullptr},
		{"network.@zone[x]", true, UCI_ERR_INVAL, 0, false, nullptr, nullptr},
		{"network.@zone[]", true, UCI_ERR_INVAL, 0, false, nullptr, nullptr},
		{"network.@zone", true, UCI_ERR_INVAL, 0, false, nullptr, nullptr},
		{"network.r1.target.x", false, UCI_ERR_PARSE, 0, false, nullptr, nullptr},
		{"network..x", false, UCI_ERR_PARSE, 0, false, nullptr, nullptr},
		{"net/work", false, UCI_ERR_PARSE, 0, false, nullptr, nullptr},
		{"missing.a.b", false, UCI_ERR_NOTFOUND, 0, false, nullptr, nullptr},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.str);
		// uci_lookup_ptr takes a writable char*, so each case gets its own copy.
		std::string buf = c.str;
		struct uci_ptr ptr;
		ASSERT_EQ(c.ret, uci_lookup_ptr(ctx, &ptr, buf.data(), c.extended));
		if (c.ret != UCI_OK)
			continue;
		EXPECT_EQ(c.target, ptr.target);
		// DONE is set on every successful lookup, whether or not it is complete.
		EXPECT_TRUE(ptr.flags & uci_ptr::UCI_LOOKUP_DONE);
		EXPECT_EQ(c.complete, !!(ptr.flags & uci_ptr::UCI_LOOKUP_COMPLETE));
		ASSERT_NE(nullptr, ptr.p);
		EXPECT_EQ(c.section != nullptr, ptr.s != nullptr);
		if (c.section) {
			EXPECT_STREQ(c.section, ptr.s->e.name);
		}
		ASSERT_NE(nullptr, ptr.last);
		EXPECT_STREQ(c.last, ptr.last->name);
	}
}

TEST_F(UciContext, LookupPtrValueAndExtendedName)
{
	// The text after '=' becomes ptr.value. The extended index is resolved to the section's real
	// name and flagged EXTENDED. ptr.o is the existing option, which still holds its old value,
	// dmz.
	char str[] = "network.@zone[2].name=new";
	struct uci_ptr ptr;
	ASSERT_EQ(UCI_OK, uci_lookup_ptr(ctx, &ptr, str, true));
	EXPECT_STREQ("new", ptr.value);
	EXPECT_STREQ("cfg04dc81", ptr.section);
	EXPECT_TRUE(ptr.flags & uci_ptr::UCI_LOOKUP_EXTENDED);
	ASSERT_NE(nullptr, ptr.o);
	EXPECT_STREQ("dmz", ptr.o->v.string);
	// the package stays loaded in the context
	EXPECT_EQ(ptr.p, uci_lookup_package(ctx, "network"));
}

} // namespace
