/*
 * Validates a request body's text byte by byte: UTF-8 well-formedness and escaped NULs in JSON.
 */
#include "request_text.h"

namespace busweb {

bool valid_utf8(const std::string &text)
{
	const auto *s = reinterpret_cast<const unsigned char *>(text.data());
	size_t n = text.size();
	for (size_t i = 0; i < n;) {
		unsigned c = s[i];
		if (c < 0x80) {
			i++;
			continue;
		}
		size_t len;
		unsigned cp, min;
		// The lead byte gives the sequence length; min catches overlong forms, for example C0 80,
		// which decodes to 0, below 0x80.
		if ((c & 0xe0) == 0xc0) {
			len = 2, cp = c & 0x1f, min = 0x80;
		} else if ((c & 0xf0) == 0xe0) {
			len = 3, cp = c & 0x0f, min = 0x800;
		} else if ((c & 0xf8) == 0xf0) {
			len = 4, cp = c & 0x07, min = 0x10000;
		} else {
			return false;
		}
		if (n - i < len)
			return false;
		for (size_t k = 1; k < len; k++) {
			if ((s[i + k] & 0xc0) != 0x80)
				return false;
			cp = cp << 6 | (s[i + k] & 0x3f);
		}
		// Refuses code points past U+10FFFF and the surrogates D800..DFFF, which UTF-8 may not
		// encode.
		if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
			return false;
		i += len;
	}
	return true;
}

bool has_nul(const std::string &json)
{
	for (size_t i = 0; i < json.size(); i++) {
		if (json[i] != '\\')
			continue;
		if (json.compare(i + 1, 5, "u0000") == 0)
			return true;
		i++;	// the escaped character, which may be another backslash
	}
	return false;
}

} // namespace busweb
