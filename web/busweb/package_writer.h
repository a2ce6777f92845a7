// Writes a user's password hash into the "busweb" package. The UCI library
// here reads packages only, so the package's text is edited: the user's
// password line changes and every other line (comments too) stays as it
// was. The result is read back before it is renamed over the old file.
#pragma once

#include <string>

namespace busweb {

// Sets option "password" of the "user" section whose "name" is user,
// adding the section when there is none. false with *err on failure.
bool set_user_password(const std::string &user, const std::string &hash, std::string *err);

// UCI text quoting: 'text' with every ' written '\''.
std::string uci_quote(const std::string &text);

} // namespace busweb
