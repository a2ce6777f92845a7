// A private UCI configuration directory holding one "dnp3_client" package;
// UCI_CONFIG_DIR points at it for the life of the object.
#pragma once

#include <string>

class UciSandbox {
public:
	explicit UciSandbox(const std::string &package_text);
	~UciSandbox();
	UciSandbox(const UciSandbox &) = delete;
	UciSandbox &operator=(const UciSandbox &) = delete;

	const std::string &dir() const { return dir_; }

private:
	std::string dir_;
	std::string file_;
};

// A package without the file: the reader's load fails.
struct UciEmptyDir : UciSandbox {
	UciEmptyDir();
};
