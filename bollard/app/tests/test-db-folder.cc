// The folder of the measurement store: the default one is made with the
// store's mode, any other must be there.
#include "db_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

struct Scratch {
	Scratch()
	{
		char tmpl[] = "/tmp/db-folder-XXXXXX";
		path = mkdtemp(tmpl);
	}
	~Scratch() { EXPECT_EQ(std::system(("rm -rf '" + path + "'").c_str()), 0); }
	std::string path;
};

mode_t mode_of(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(DbFolder, DefaultIsMadeOthersMustExist)
{
	struct Case {
		const char *name;
		std::string db_path, default_path; // below the scratch folder
		const char *made;                    // folder to prepare: "dir" (0755), "file" or nullptr
		const char *error;                   // part of the answer; "" for success
		const char *folder;                  // folder to look at afterwards
		mode_t mode;                         // its mode then, 0: absent
	} cases[] = {
		{ "default missing", "/run/app.db", "/run/app.db", nullptr, "", "/run", 0770 },
		{ "default there", "/run/app.db", "/run/app.db", "dir", "", "/run", 0755 },
		{ "other missing", "/mine/app.db", "/run/app.db", nullptr, "folder ", "/mine", 0 },
		{ "other there", "/mine/app.db", "/run/app.db", "dir", "", "/mine", 0755 },
		{ "default below a missing one", "/a/run/app.db", "/a/run/app.db", nullptr, "cannot create ",
		  "/a/run", 0 },
		{ "a file in the way", "/run/app.db", "/run/app.db", "file", " is not a folder", "/run", 0644 },
	};
	const mode_t old_mask = umask(022);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Scratch s;
		const std::string folder = s.path + c.folder;
		if (c.made && std::string(c.made) == "dir")
			ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
		else if (c.made)
			std::ofstream(folder) << "x";
		const std::string why = app_db_folder(s.path + c.db_path, s.path + c.default_path);
		if (*c.error)
			EXPECT_NE(why.find(c.error), std::string::npos) << why;
		else
			EXPECT_EQ(why, "");
		EXPECT_EQ(mode_of(folder), c.mode);
	}
	umask(old_mask);
}

} // namespace
