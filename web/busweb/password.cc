/*
 * Checks, makes and verifies crypt(3) password hashes with libcrypt's reentrant calls.
 * hash_password asks libcrypt for a yescrypt ("$y$") salt and hashes with it. check_password
 * rehashes the given password, using the stored hash as the setting, and compares the two byte by
 * byte. password_problem holds the length and NUL rules that are checked before hashing.
 */
#include "password.h"

#include <crypt.h>

#include <cstring>
#include <memory>
#include <string>

namespace busweb {

// Ties the local byte limit to libcrypt's, so a libcrypt with another size fails to compile.
static_assert(kMaxPasswordBytes + 1 == CRYPT_MAX_PASSPHRASE_SIZE, "crypt(3) takes another length");

std::string password_problem(const std::string &password)
{
	size_t chars = 0;
	// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "é", two bytes, counts as
	// one.
	for (char c : password)
		chars += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
	if (chars < kMinPasswordChars)
		return "too short (at least " + std::to_string(kMinPasswordChars) + " characters)";
	if (password.size() > kMaxPasswordBytes)
		return "too long (at most " + std::to_string(kMaxPasswordBytes) + " bytes)";
	// crypt_rn takes a C string, which would end at a NUL.
	if (password.find('\0') != std::string::npos)
		return "contains a NUL";
	return "";
}

std::string hash_password(const std::string &password)
{
	char salt[CRYPT_GENSALT_OUTPUT_SIZE];
	// No random bytes given: libcrypt draws them from the kernel itself.
	if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof(salt)))
		return "";
	// crypt_data is large, so it is allocated rather than put on the stack.
	auto data = std::make_unique<crypt_data>();
	const char *h = crypt_rn(password.c_str(), salt, data.get(), sizeof(*data));
	// A result starting with '*' is libcrypt's failure token, not a hash.
	return h && h[0] != '*' ? std::string(h) : std::string();
}

bool check_password(const std::string &password, const std::string &hash)
{
	if (hash.empty() || hash[0] == '*' || password.size() > kMaxPasswordBytes)
		return false;
	auto data = std::make_unique<crypt_data>();
	const char *h = crypt_rn(password.c_str(), hash.c_str(), data.get(), sizeof(*data));
	if (!h || h[0] == '*' || strlen(h) != hash.size())
		return false;
	unsigned char diff = 0;
	// Every byte is compared wherever the first difference lies, so the time taken does not show
	// how much of the hash matched.
	for (size_t i = 0; i < hash.size(); i++)
		diff |= static_cast<unsigned char>(h[i] ^ hash[i]);
	return diff == 0;
}

} // namespace busweb
