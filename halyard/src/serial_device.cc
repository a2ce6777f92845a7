#include "serial_device.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace halyard {

namespace {

// The class a character device belongs to, from sysfs; "" when it has no entry.
std::string sysfs_class(unsigned maj, unsigned min)
{
	char path[64], link[PATH_MAX];

	snprintf(path, sizeof(path), "/sys/dev/char/%u:%u/subsystem", maj, min);
	ssize_t n = readlink(path, link, sizeof(link) - 1);
	if (n <= 0)
		return "";
	link[n] = 0;
	const char *base = strrchr(link, '/');
	return base ? base + 1 : link;
}

// The driver that owns a character major, from /proc/devices.
std::string char_driver(unsigned maj)
{
	std::ifstream devices("/proc/devices");
	std::string line;
	bool chars = false;

	while (std::getline(devices, line)) {
		if (line.rfind("Character devices:", 0) == 0) {
			chars = true;
			continue;
		}
		if (line.rfind("Block devices:", 0) == 0)
			break;
		unsigned m;
		char name[64];
		if (chars && sscanf(line.c_str(), "%u %63s", &m, name) == 2 && m == maj)
			return name;
	}
	return "";
}

} // namespace

bool serial_device_is_tty(const char *path)
{
	struct stat st;

	if (!path || stat(path, &st) || !S_ISCHR(st.st_mode))
		return false;
	unsigned maj = major(st.st_rdev), min = minor(st.st_rdev);
	std::string cls = sysfs_class(maj, min);
	if (!cls.empty())
		return cls == "tty";
	// pseudo-terminal slaves have no sysfs entry of their own
	return char_driver(maj) == "pts";
}

} // namespace halyard
