/*
 * Creates a fresh directory under TMPDIR, or /tmp when that is unset or empty. Unless the package
 * text is empty, it writes that text to a "dnp3_client" file in the directory, then points
 * UCI_CONFIG_DIR at the directory. The destructor unsets the variable and removes the file and the
 * directory.
 */
#include "uci_sandbox.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

UciSandbox::UciSandbox(const std::string &package_text)
{
	const char *tmp = getenv("TMPDIR");
	std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/halyard-uci-XXXXXX";

	if (!mkdtemp(tmpl.data()))
		throw std::runtime_error("mkdtemp failed");
	dir_ = tmpl;
	// Empty text writes no file, which is how UciEmptyDir gets a directory with no package in it.
	if (!package_text.empty()) {
		file_ = dir_ + "/dnp3_client";
		FILE *f = fopen(file_.c_str(), "w");
		if (!f)
			throw std::runtime_error("cannot write package");
		fputs(package_text.c_str(), f);
		fclose(f);
	}
	setenv("UCI_CONFIG_DIR", dir_.c_str(), 1);
}

UciSandbox::~UciSandbox()
{
	unsetenv("UCI_CONFIG_DIR");
	if (!file_.empty())
		unlink(file_.c_str());
	rmdir(dir_.c_str());
}

UciEmptyDir::UciEmptyDir() : UciSandbox("") {}
