// busweb-passwd USER: sets USER's password in the "busweb" package as a
// salted hash. The password is read from standard input (one line; asked
// twice without echo on a terminal).
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "package_writer.h"
#include "password.h"

namespace {

void usage(FILE *out)
{
	fprintf(out,
		"Usage: busweb-passwd USER\n"
		"Sets USER's password for the web console (UCI package \"busweb\", stored as a salted hash).\n"
		"The password is one line of standard input (asked twice on a terminal), at least %zu\n"
		"characters and at most %zu bytes long.\n"
		"USER: up to 32 letters, digits and _-. starting with a letter, digit or _.\n",
		busweb::kMinPasswordChars, busweb::kMaxPasswordBytes);
}

std::string read_line(const char *prompt, bool tty)
{
	termios saved = {};
	if (tty) {
		fputs(prompt, stderr);
		tcgetattr(STDIN_FILENO, &saved);
		termios quiet = saved;
		quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
		tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
	}
	std::string line;
	std::getline(std::cin, line);
	if (tty) {
		tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
		fputc('\n', stderr);
	}
	// A line from a file written on another system ends in CR LF.
	if (!line.empty() && line.back() == '\r')
		line.pop_back();
	return line;
}

// Names that cannot pass for an option ("--") or a path ("..").
bool valid_user(const std::string &u)
{
	if (u.empty() || u.size() > 32 || !(isalnum(static_cast<unsigned char>(u[0])) || u[0] == '_'))
		return false;
	for (char c : u)
		if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
			return false;
	return true;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
		usage(stdout);
		return 0;
	}
	if (argc != 2 || !valid_user(argv[1])) {
		usage(stderr);
		return 2;
	}
	bool tty = isatty(STDIN_FILENO);
	std::string pw = read_line("New password: ", tty);
	if (tty && read_line("Again: ", tty) != pw) {
		fprintf(stderr, "busweb-passwd: the passwords differ\n");
		return 1;
	}
	std::string problem = busweb::password_problem(pw);
	if (!problem.empty()) {
		fprintf(stderr, "busweb-passwd: password %s\n", problem.c_str());
		return 1;
	}
	std::string hash = busweb::hash_password(pw);
	if (hash.empty()) {
		fprintf(stderr, "busweb-passwd: cannot hash the password\n");
		return 1;
	}
	std::string err;
	if (!busweb::set_user_password(argv[1], hash, &err)) {
		fprintf(stderr, "busweb-passwd: %s\n", err.c_str());
		return 1;
	}
	fprintf(stderr, "busweb-passwd: password of %s set\n", argv[1]);
	return 0;
}
