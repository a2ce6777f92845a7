// A throw-away configuration directory for UCI tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class UciTmpDir {
public:
	UciTmpDir()
	{
		char tmpl[] = "/tmp/uci-test.XXXXXX";
		const char *dir = mkdtemp(tmpl);
		EXPECT_NE(nullptr, dir);
		path_ = dir ? dir : "";
	}
	~UciTmpDir() { std::filesystem::remove_all(path_); }

	const std::string &path() const { return path_; }

	// Writes the package file and returns its path.
	std::string write(const std::string &package, const std::string &text) const
	{
		const std::string file = path_ + "/" + package;
		std::ofstream(file, std::ios::binary) << text;
		return file;
	}

private:
	std::string path_;
};
