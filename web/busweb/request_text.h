// Checks of a JSON-RPC body's text before its values are used.
#pragma once

#include <string>

namespace busweb {

// True when text is well-formed UTF-8: no stray or missing continuation
// bytes, no overlong forms, no surrogates, nothing past U+10FFFF.
bool valid_utf8(const std::string &text);

// True when a JSON text holds a string with a NUL (written \u0000; the
// parser refuses a raw one): the C side would cut the string there, and a
// name cut short may be another name.
bool has_nul(const std::string &json);

} // namespace busweb
