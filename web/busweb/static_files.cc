#include "static_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace busweb {

namespace {

std::string type_of(const std::string &name)
{
	static const std::map<std::string, std::string> types = {
		{ ".html", "text/html; charset=utf-8" }, { ".css", "text/css; charset=utf-8" },
		{ ".js", "text/javascript; charset=utf-8" }, { ".png", "image/png" },
		{ ".svg", "image/svg+xml" }, { ".ico", "image/x-icon" },
	};
	size_t dot = name.rfind('.');
	auto it = dot == std::string::npos ? types.end() : types.find(name.substr(dot));
	return it == types.end() ? "application/octet-stream" : it->second;
}

} // namespace

std::map<std::string, StaticFile> load_static_files(const std::string &dir)
{
	std::map<std::string, StaticFile> files;
	DIR *d = opendir(dir.c_str());
	if (!d)
		return files;
	while (dirent *e = readdir(d)) {
		std::string name = e->d_name;
		std::string path = dir + "/" + name;
		struct stat st;
		if (name[0] == '.' || stat(path.c_str(), &st) || !S_ISREG(st.st_mode))
			continue;
		std::ifstream in(path, std::ios::binary);
		std::ostringstream text;
		text << in.rdbuf();
		files["/" + name] = { text.str(), type_of(name) };
	}
	closedir(d);
	auto index = files.find("/index.html");
	if (index != files.end())
		files["/"] = index->second;
	return files;
}

} // namespace busweb
