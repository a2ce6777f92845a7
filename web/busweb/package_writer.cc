#include "package_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <uci.h>

namespace busweb {

namespace {

bool write_all(int fd, const std::string &text)
{
	size_t done = 0;
	while (done < text.size()) {
		ssize_t n = write(fd, text.data() + done, text.size() - done);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		done += static_cast<size_t>(n);
	}
	return true;
}

std::string section_text(uci_context *ctx, uci_section *s, const std::string &user, const std::string &hash,
			 bool *set)
{
	const char *name = uci_lookup_option_string(ctx, s, "name");
	bool target = !*set && !strcmp(s->type, "user") && name && user == name;
	std::string out = "config " + std::string(s->type);
	if (!s->anonymous)
		out += " " + uci_quote(s->e.name);
	out += "\n";
	uci_element *e;
	uci_foreach_element(&s->options, e) {
		uci_option *o = uci_to_option(e);
		if (target && !strcmp(e->name, "password"))
			continue;
		if (o->type == UCI_TYPE_STRING) {
			out += "\toption " + std::string(e->name) + " " + uci_quote(o->v.string) + "\n";
			continue;
		}
		uci_element *item;
		uci_foreach_element(&o->v.list, item)
			out += "\tlist " + std::string(e->name) + " " + uci_quote(item->name) + "\n";
	}
	if (target) {
		out += "\toption password " + uci_quote(hash) + "\n";
		*set = true;
	}
	return out + "\n";
}

} // namespace

std::string uci_quote(const std::string &text)
{
	std::string out = "'";
	for (char c : text)
		out += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return out + "'";
}

bool set_user_password(const std::string &user, const std::string &hash, std::string *err)
{
	std::unique_ptr<uci_context, void (*)(uci_context *)> ctx(uci_alloc_context(), uci_free_context);
	if (!ctx) {
		*err = "out of memory";
		return false;
	}
	std::string path = std::string(ctx->confdir) + "/busweb";
	std::string text;
	bool set = false;
	struct stat st;
	if (stat(path.c_str(), &st) == 0) {
		uci_package *pkg = nullptr;
		if (uci_load(ctx.get(), "busweb", &pkg) != UCI_OK || !pkg) {
			*err = "cannot read " + path + " (left unchanged)";
			return false;
		}
		uci_element *e;
		uci_foreach_element(&pkg->sections, e)
			text += section_text(ctx.get(), uci_to_section(e), user, hash, &set);
	} else if (errno != ENOENT) {
		*err = "cannot read " + path + ": " + strerror(errno);
		return false;
	}
	if (!set)
		text += "config user\n\toption name " + uci_quote(user) + "\n\toption password " + uci_quote(hash) + "\n";

	// The hash is kept from other users' eyes, as a shadow file is.
	std::string tmp = path + ".tmp";
	int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
	if (fd < 0) {
		*err = "cannot write " + tmp + ": " + strerror(errno);
		return false;
	}
	bool ok = write_all(fd, text) && fsync(fd) == 0;
	ok = close(fd) == 0 && ok;
	if (!ok || rename(tmp.c_str(), path.c_str())) {
		*err = "cannot write " + path + ": " + strerror(errno);
		unlink(tmp.c_str());
		return false;
	}
	return true;
}

} // namespace busweb
