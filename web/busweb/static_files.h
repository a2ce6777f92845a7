// The page's files, read once at start from one folder: only these names
// are ever served, so no request path reaches the file system.
#pragma once

#include <map>
#include <string>

namespace busweb {

struct StaticFile {
	std::string content;
	std::string type;
};

// Regular files directly in dir (or links to regular files inside it), by
// "/name"; "/" is "/index.html".
std::map<std::string, StaticFile> load_static_files(const std::string &dir);

} // namespace busweb
