// Header checks that keep other sites' pages away from the endpoint: a
// page of another origin (or of a rebound DNS name) cannot send a request
// busweb answers.
#pragma once

#include <cstddef>
#include <set>
#include <string>

namespace busweb {

// True when a Host header (name or IPv4 address, optional ":port") names
// this server: the address the connection came to, "localhost" when that
// is a loopback address, or one of names (any case).
bool host_allowed(const std::string &host, const std::string &local_address, const std::set<std::string> &names);

// True when origin is absent (nullptr: not sent by a browser) or is the
// page's own: http or https with exactly the Host the request names.
bool origin_allowed(const char *origin, const char *host);

// True for "application/json", any case, with or without parameters.
bool is_json_type(const char *content_type);

// Percent-decodes a request path in place; "%00" stays as it is, so that
// no decoded path is cut short by a NUL. Returns the new length.
size_t unescape_path(char *path);

} // namespace busweb
