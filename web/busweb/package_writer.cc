/*
 * Changes one user's password in the busweb package by editing its raw text, then checks the edit
 * with the UCI parser. set_user_password resolves the package path and uses target_section to find
 * the user's section index. It builds the expected parsed form with canonical() and rewrites the
 * text with edit_text, which relies on split_lines and word_at for line-level parsing. The new
 * text goes to a 0600 ".tmp" file and is fsynced, parsed back and compared with the expected form.
 * Only then is it renamed over the package; each failure after the temporary file is opened
 * removes it, and every failure leaves the package untouched.
 */
#include "package_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include <uci.h>

namespace busweb {

namespace {

// Retries short writes and EINTR; any other error or a zero-byte write gives false.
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

// Renders one parsed section with every value passed through uci_quote. In the first "user"
// section named user, the old password option is left out and the new one is appended; *set then
// stops a later duplicate section from being changed as well.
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

// No trailing blank line; each caller adds the separator it needs.
std::string new_user_text(const std::string &user, const std::string &hash)
{
	return "config user\n\toption name " + uci_quote(user) + "\n\toption password " + uci_quote(hash) + "\n";
}

} // namespace

// Example: it's becomes 'it'\''s', which closes the quote, writes an escaped quote and reopens it.
std::string uci_quote(const std::string &text)
{
	std::string out = "'";
	for (char c : text)
		out += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return out + "'";
}

namespace {

using UciContext = std::unique_ptr<uci_context, void (*)(uci_context *)>;

// The package as set_user_password would leave it, in canonical form: the
// check that an edit of the text changed nothing else.
bool canonical(const std::string &path, const std::string &user, const std::string &hash, std::string *out)
{
	UciContext ctx(uci_alloc_context(), uci_free_context);
	uci_package *pkg = nullptr;
	if (!ctx || uci_load(ctx.get(), path.c_str(), &pkg) != UCI_OK || !pkg)
		return false;
	bool set = false;
	uci_element *e;
	uci_foreach_element(&pkg->sections, e)
		*out += section_text(ctx.get(), uci_to_section(e), user, hash, &set);
	// A user without a section gets one appended, as edit_text does when index is -1.
	if (!set)
		*out += new_user_text(user, hash) + "\n";
	return true;
}

// The first word of a line, unquoted, and where it ends.
std::string word_at(const std::string &line, size_t *pos)
{
	// Example: on "\toption 'name' x" the first call gives "option", and the next call from *pos
	// gives "name", with *pos past the closing quote.
	size_t i = line.find_first_not_of(" \t", *pos);
	std::string word;
	if (i == std::string::npos) {
		*pos = line.size();
		return word;
	}
	char quote = line[i] == '\'' || line[i] == '"' ? line[i++] : 0;
	for (; i < line.size(); i++) {
		char c = line[i];
		if (quote ? c == quote : c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '#')
			break;
		word += c;
	}
	*pos = quote && i < line.size() ? i + 1 : i;
	return word;
}

// Each line keeps its '\n', so joining the lines gives the text back unchanged; the last line may
// lack one.
std::vector<std::string> split_lines(const std::string &text)
{
	std::vector<std::string> lines;
	for (size_t at = 0; at < text.size();) {
		size_t nl = text.find('\n', at);
		size_t end = nl == std::string::npos ? text.size() : nl + 1;
		lines.push_back(text.substr(at, end - at));
		at = end;
	}
	return lines;
}

// Index of the "user" section named user among the package's sections;
// -1 when there is none, -2 when the package cannot be read.
int target_section(const std::string &path, const std::string &user)
{
	// Sections are counted in file order, which matches how edit_text counts "config" lines.
	UciContext ctx(uci_alloc_context(), uci_free_context);
	uci_package *pkg = nullptr;
	if (!ctx || uci_load(ctx.get(), path.c_str(), &pkg) != UCI_OK || !pkg)
		return -2;
	int index = 0;
	uci_element *e;
	uci_foreach_element(&pkg->sections, e) {
		uci_section *s = uci_to_section(e);
		const char *name = uci_lookup_option_string(ctx.get(), s, "name");
		if (!strcmp(s->type, "user") && name && user == name)
			return index;
		index++;
	}
	return -1;
}

// text with the password line of section number index replaced (or added
// after the section's last option), every other line as it was.
std::string edit_text(const std::string &text, int index, const std::string &user, const std::string &hash)
{
	std::string line_out = "\toption password " + uci_quote(hash) + "\n";
	std::vector<std::string> lines = split_lines(text);
	std::string out;
	// Starts at -1 and rises at each "config" line, so it holds the index of the section the
	// current line belongs to; a "package" line ends the current section without starting a
	// counted one.
	int section = -1;
	bool placed = false;
	size_t last_option = std::string::npos;	// in out, the end of the target's last option line
	for (const std::string &line : lines) {
		size_t pos = 0;
		std::string first = word_at(line, &pos);
		if (first == "config" || first == "package") {
			// When the target had no password line, the new line goes in at the next header, right
			// after the target's last option and before any comment or blank lines that follow it.
			if (index >= 0 && section == index && !placed && last_option != std::string::npos) {
				out.insert(last_option, line_out);
				placed = true;
			}
			section += first == "config";
		}
		if (index >= 0 && section == index && (first == "option" || first == "list")) {
			std::string second = word_at(line, &pos);
			// The first password line is replaced and any later ones are dropped, so the section
			// ends up with exactly one.
			if (first == "option" && second == "password") {
				if (!placed)
					out += line_out;
				placed = true;
				continue;
			}
			out += line;
			if (!out.empty() && out.back() != '\n')
				out += '\n';
			last_option = out.size();
			continue;
		}
		out += line;
	}
	// A missing user gets a new section after one blank line, or alone when the old text was
	// empty.
	if (index < 0) {
		if (!out.empty() && out.back() != '\n')
			out += '\n';
		return out + (out.empty() ? "" : "\n") + new_user_text(user, hash);
	}
	// The target was the last section, so no later header triggered the insertion.
	if (!placed && last_option != std::string::npos)
		out.insert(last_option, line_out);
	return out;
}

// Appends the whole file to *text, retrying EINTR; false when open or any read fails.
bool read_text(const std::string &path, std::string *text)
{
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	char buf[8192];
	bool ok = true;
	for (ssize_t n; ok && (n = read(fd, buf, sizeof(buf))) != 0;) {
		if (n < 0 && errno == EINTR)
			continue;
		ok = n > 0;
		if (ok)
			text->append(buf, static_cast<size_t>(n));
	}
	close(fd);
	return ok;
}

} // namespace

bool set_user_password(const std::string &user, const std::string &hash, std::string *err)
{
	UciContext ctx(uci_alloc_context(), uci_free_context);
	if (!ctx) {
		*err = "out of memory";
		return false;
	}
	// A relative config folder is made absolute against the current folder.
	std::string path = std::string(ctx->confdir) + "/busweb";
	if (path[0] != '/') {
		char cwd[PATH_MAX];
		if (!getcwd(cwd, sizeof(cwd))) {
			*err = std::string("cannot find the current folder: ") + strerror(errno);
			return false;
		}
		path = std::string(cwd) + "/" + path;
	}
	std::string old_text, expected;
	int index = -1;
	struct stat st;
	// For an existing package: the section index, the raw text and the expected parsed form. For a
	// missing one, old_text stays empty and index stays -1, so edit_text yields only the new
	// section.
	if (stat(path.c_str(), &st) == 0) {
		index = target_section(path, user);
		if (index == -2 || !read_text(path, &old_text) || !canonical(path, user, hash, &expected)) {
			*err = "cannot read " + path + " (left unchanged)";
			return false;
		}
	} else if (errno != ENOENT) {
		*err = "cannot read " + path + ": " + strerror(errno);
		return false;
	} else {
		expected = new_user_text(user, hash) + "\n";
	}
	std::string text = edit_text(old_text, index, user, hash);

	// The hash is kept from other users' eyes, as a shadow file is.
	std::string tmp = path + ".tmp";
	// O_NOFOLLOW refuses a symbolic link at the temporary path; O_TRUNC drops whatever an earlier
	// run left there.
	int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
	if (fd < 0) {
		*err = "cannot write " + tmp + ": " + strerror(errno);
		return false;
	}
	bool ok = write_all(fd, text) && fsync(fd) == 0;
	// close is checked as well, since write errors can surface there; an earlier failure is kept.
	ok = close(fd) == 0 && ok;
	if (!ok) {
		*err = "cannot write " + tmp + ": " + strerror(errno);
		unlink(tmp.c_str());
		return false;
	}
	// The edit keeps the text as it was around the password; reading the
	// result back shows that nothing else changed.
	std::string got;
	// Any difference between the parsed result and the expected form means the text edit touched
	// something else, so the old package stays.
	if (!canonical(tmp, user, hash, &got) || got != expected) {
		*err = "cannot edit " + path + " safely (left unchanged)";
		unlink(tmp.c_str());
		return false;
	}
	// rename within one folder replaces the package in a single step, so readers see either the
	// old file or the new one.
	if (rename(tmp.c_str(), path.c_str())) {
		*err = "cannot write " + path + ": " + strerror(errno);
		unlink(tmp.c_str());
		return false;
	}
	return true;
}

} // namespace busweb
