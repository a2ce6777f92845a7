/*
 * Implements the Host, Origin, Content-Type and path checks declared in the header, each a pure
 * function of its arguments.
 */
#include "request_checks.h"

#include <strings.h>

#include <cctype>
#include <cstring>

namespace busweb {

namespace {

// -1 for anything that is not a hex digit, including the terminating NUL.
int hex_value(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
	return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

bool iequal(const std::string &a, const std::string &b)
{
	return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

} // namespace

bool host_allowed(const std::string &host, const std::string &local_address, const std::set<std::string> &names)
{
	// Splits at the last colon: "router:8080" is allowed, "router:" and "router:123456" are not,
	// and without a colon substr takes the whole host.
	size_t colon = host.rfind(':');
	std::string name = host.substr(0, colon);
	if (colon != std::string::npos) {
		std::string port = host.substr(colon + 1);
		if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
			return false;
	}
	if (name.empty())
		return false;
	// "localhost" counts only when the server listens on a 127.x address.
	if (name == local_address || (iequal(name, "localhost") && local_address.rfind("127.", 0) == 0))
		return true;
	for (const std::string &n : names)
		if (iequal(name, n))
			return true;
	return false;
}

bool origin_allowed(const char *origin, const char *host)
{
	if (!origin)
		return true;
	if (!host || !*host)
		return false;
	std::string o = origin;
	for (const char *scheme : { "http://", "https://" })
		if (iequal(o, scheme + std::string(host)))
			return true;
	return false;
}

bool is_json_type(const char *content_type)
{
	static const char json[] = "application/json";
	if (!content_type || strncasecmp(content_type, json, sizeof(json) - 1))
		return false;
	const char *rest = content_type + sizeof(json) - 1;
	while (*rest == ' ' || *rest == '\t')
		rest++;
	// "application/json; charset=utf-8" passes; "application/jsonx" fails, because the prefix must
	// end at whitespace, ';' or the end.
	return *rest == '\0' || *rest == ';';
}

size_t unescape_path(char *path)
{
	char *out = path;
	for (const char *in = path; *in; in++) {
		// "%2e" becomes '.'. A '%' without two hex digits is copied literally, and in[2] is read
		// only when in[1] was a hex digit, so the terminator is never passed; the output is never
		// longer than the input.
		int hi = in[0] == '%' ? hex_value(in[1]) : -1;
		int lo = hi >= 0 ? hex_value(in[2]) : -1;
		if (lo < 0 || (hi | lo) == 0) {
			*out++ = *in;
			continue;
		}
		*out++ = static_cast<char>(hi << 4 | lo);
		in += 2;
	}
	*out = '\0';
	return static_cast<size_t>(out - path);
}

} // namespace busweb
