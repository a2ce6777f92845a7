// Salted slow password hashes (yescrypt through crypt(3)).
#pragma once

#include <string>

namespace busweb {

// Longest password crypt(3) takes, in bytes.
constexpr size_t kMaxPasswordBytes = 511;
// Shortest password busweb-passwd sets, in characters.
constexpr size_t kMinPasswordChars = 8;

// Why password may not be set ("" when it may).
std::string password_problem(const std::string &password);

// A new hash of password with a fresh random salt; "" on failure.
std::string hash_password(const std::string &password);

// True when password matches the stored hash.
bool check_password(const std::string &password, const std::string &hash);

} // namespace busweb
