// Salted slow password hashes (yescrypt through crypt(3)).
#pragma once

#include <string>

namespace busweb {

// A new hash of password with a fresh random salt; "" on failure.
std::string hash_password(const std::string &password);

// True when password matches the stored hash.
bool check_password(const std::string &password, const std::string &hash);

} // namespace busweb
