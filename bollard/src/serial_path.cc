// Terminal devices told apart by their device numbers.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "serial_path.h"

namespace {

// The class a character device belongs to, from its sysfs node; "" when none.
std::string sysfs_class(unsigned maj, unsigned min)
{
	char link[64], target[PATH_MAX];
	snprintf(link, sizeof(link), "/sys/dev/char/%u:%u/subsystem", maj, min);
	ssize_t n = readlink(link, target, sizeof(target) - 1);
	if (n <= 0)
		return "";
	target[n] = '\0';
	const char *slash = strrchr(target, '/');
	return slash ? slash + 1 : target;
}

// The driver that registered a character major, from /proc/devices.
std::string char_driver(unsigned maj)
{
	std::ifstream in("/proc/devices");
	std::string line;
	bool chars = false;
	while (std::getline(in, line)) {
		if (line == "Character devices:") {
			chars = true;
			continue;
		}
		if (line.empty() || line == "Block devices:") {
			if (chars)
				break;
			continue;
		}
		if (!chars)
			continue;
		std::istringstream f(line);
		unsigned m;
		std::string name;
		if (f >> m >> name && m == maj)
			return name;
	}
	return "";
}

} // namespace

extern "C" bool serial_path_is_tty(const char *path)
{
	struct stat st;

	if (!path || !*path || stat(path, &st) != 0 || !S_ISCHR(st.st_mode))
		return false;
	unsigned maj = major(st.st_rdev), min = minor(st.st_rdev);
	if (sysfs_class(maj, min) == "tty")
		return true;
	return char_driver(maj) == "pts";
}
