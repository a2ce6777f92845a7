/*
 * Checks that the folder holding the store file exists, and creates it with mode 0770 only when
 * db_path is the default and stat found nothing there. Returns "" on success, or a reason
 * otherwise.
 */
#include "db_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr mode_t DB_FOLDER_MODE = 0770;

std::string folder_of(const std::string &path)
{
	size_t slash = path.rfind('/');
	if (slash == std::string::npos)
		return ".";
	// "/run/app.db" gives "/run", "/app.db" gives "/" and a bare "app.db" gives ".".
	return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::string app_db_folder(const std::string &db_path, const std::string &default_path)
{
	const std::string folder = folder_of(db_path);
	struct stat st;

	if (stat(folder.c_str(), &st) == 0)
		return S_ISDIR(st.st_mode) ? "" : folder + " is not a folder";
	if (errno != ENOENT || db_path != default_path)
		return "folder " + folder + ": " + std::strerror(errno);
	if (mkdir(folder.c_str(), DB_FOLDER_MODE) != 0)
		return errno == EEXIST ? "" : "cannot create " + folder + ": " + std::strerror(errno);
	// mkdir applied the umask
	if (chmod(folder.c_str(), DB_FOLDER_MODE) != 0)
		return "cannot set the mode of " + folder + ": " + std::strerror(errno);
	return "";
}
