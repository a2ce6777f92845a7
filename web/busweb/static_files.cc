/*
 * Loads the served files into memory once. load_static_files() resolves the folder and reads each
 * entry through read_inside(), which refuses anything whose real path leaves the folder. Each file
 * is then tagged with a content type by its extension. The result maps "/name" to content and
 * type, with "/" copying "/index.html".
 */
#include "static_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace busweb {

namespace {

std::string type_of(const std::string &name)
{
	static const std::map<std::string, std::string> types = {
		{ ".html", "text/html; charset=utf-8" }, { ".css", "text/css; charset=utf-8" },
		{ ".js", "text/javascript; charset=utf-8" }, { ".png", "image/png" },
		{ ".svg", "image/svg+xml" }, { ".ico", "image/x-icon" },
	};
	// Only the text from the last dot counts, case sensitive: "a.min.js" is JavaScript. A name
	// without a dot or with an unknown extension is octet-stream.
	size_t dot = name.rfind('.');
	auto it = dot == std::string::npos ? types.end() : types.find(name.substr(dot));
	return it == types.end() ? "application/octet-stream" : it->second;
}

// Reads root + name when it is, or links to, a regular file inside root
// (root: a real path ending in '/'). A link may point anywhere, and the
// folder is no place for files from elsewhere.
bool read_inside(const std::string &root, const std::string &name, std::string *content)
{
	char *real = realpath((root + name).c_str(), nullptr);
	if (!real)
		return false;
	std::string path = real;
	free(real);
	// The test is a prefix match against root with its trailing '/', so "/srv/www2/x" does not
	// pass for root "/srv/www/".
	if (path.compare(0, root.size(), root) != 0)
		return false;
	// O_NONBLOCK stops the open from waiting on a FIFO, which the S_ISREG check then refuses.
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
	if (fd < 0)
		return false;
	struct stat st;
	bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
	content->clear();
	char buf[8192];
	for (ssize_t n; ok && (n = read(fd, buf, sizeof(buf))) != 0;) {
		if (n < 0 && errno == EINTR)
			continue;
		ok = n > 0;
		if (ok)
			content->append(buf, static_cast<size_t>(n));
	}
	close(fd);
	return ok;
}

} // namespace

std::map<std::string, StaticFile> load_static_files(const std::string &dir)
{
	std::map<std::string, StaticFile> files;
	char *real = realpath(dir.c_str(), nullptr);
	if (!real)
		return files;
	std::string root = std::string(real) + "/";
	free(real);
	DIR *d = opendir(root.c_str());
	if (!d)
		return files;
	while (dirent *e = readdir(d)) {
		std::string name = e->d_name;
		// Skips ".", ".." and every hidden file.
		if (name[0] == '.')
			continue;
		std::string content;
		if (read_inside(root, name, &content))
			files["/" + name] = { std::move(content), type_of(name) };
	}
	closedir(d);
	auto index = files.find("/index.html");
	if (index != files.end())
		files["/"] = index->second;
	return files;
}

} // namespace busweb
