// Writes a user's password hash into the "busweb" package. The UCI library
// here reads packages only, so the package is written back whole, in UCI
// syntax, through a temporary file renamed over the old one.
#pragma once

#include <string>

namespace busweb {

// Sets option "password" of the "user" section whose "name" is user,
// adding the section when there is none. false with *err on failure.
bool set_user_password(const std::string &user, const std::string &hash, std::string *err);

// UCI text quoting: 'text' with every ' written '\''.
std::string uci_quote(const std::string &text);

} // namespace busweb
