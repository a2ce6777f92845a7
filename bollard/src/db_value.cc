// A top-level walk over one stored JSON object.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "db_value.h"

namespace bollard {
namespace {

// Reads forward through [p, end); every step checks p against end, so it never reads past len.
struct cursor {
	const char *p;
	const char *end;

	void ws()
	{
		while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
			p++;
	}
	bool eat(char c)
	{
		ws();
		if (p < end && *p == c) {
			p++;
			return true;
		}
		return false;
	}
	// At an opening quote: the contents' bounds, p after the closing one.
	bool string(const char **s, size_t *n)
	{
		if (p >= end || *p != '"')
			return false;
		const char *start = ++p;
		// A backslash skips the next character too, so an escaped quote does not end the string.
		while (p < end && *p != '"')
			p += (*p == '\\' && p + 1 < end) ? 2 : 1;
		if (p >= end)
			return false;
		*s = start;
		*n = static_cast<size_t>(p - start);
		p++;
		return true;
	}
	// Skips one value of any kind.
	bool skip()
	{
		ws();
		if (p >= end)
			return false;
		if (*p == '"') {
			const char *s;
			size_t n;
			return string(&s, &n);
		}
		if (*p == '{' || *p == '[') {
			// depth starts at 0 and the opening bracket raises it to 1. Strings are skipped whole
			// so brackets inside them do not count: {"a":[1]} returns after its final brace.
			int depth = 0;
			while (p < end) {
				if (*p == '"') {
					const char *s;
					size_t n;
					if (!string(&s, &n))
						return false;
					continue;
				}
				if (*p == '{' || *p == '[')
					depth++;
				else if ((*p == '}' || *p == ']') && --depth == 0) {
					p++;
					return true;
				}
				p++;
			}
			return false;
		}
		// Numbers, true, false and null run up to the next comma or closing bracket; trailing
		// blanks are left for eat.
		while (p < end && *p != ',' && *p != '}' && *p != ']')
			p++;
		return true;
	}
};

bool key_is(const char *s, size_t n, const char *name)
{
	return n == strlen(name) && memcmp(s, name, n) == 0;
}

} // namespace

bool parse_stored_value(const char *text, size_t len, stored_value *out)
{
	cursor c{ text, text + len };
	bool have_value = false, have_bcr = false;
	const char *bcr = nullptr;
	size_t bcr_len = 0;

	*out = stored_value{};
	if (!c.eat('{'))
		return false;
	// An empty object has no value, so it fails at once.
	if (c.eat('}'))
		return false;
	do {
		c.ws();
		const char *key;
		size_t key_len;
		if (!c.string(&key, &key_len) || !c.eat(':'))
			return false;
		c.ws();
		if (key_is(key, key_len, "value")) {
			// Booleans are matched by their prefix only.
			if (c.end - c.p >= 4 && !memcmp(c.p, "true", 4)) {
				out->value = 1;
				c.p += 4;
			} else if (c.end - c.p >= 5 && !memcmp(c.p, "false", 5)) {
				out->value = 0;
				c.p += 5;
			} else {
				// the text ends in a NUL, so strtod stops inside it
				char *stop = nullptr;
				out->value = strtod(c.p, &stop);
				// stop > c.end rejects a number that ran on past len.
				if (stop == c.p || stop > c.end || !isfinite(out->value))
					return false;
				c.p = stop;
			}
			have_value = true;
		} else if (key_is(key, key_len, "quality") && c.p < c.end && *c.p == '"') {
			if (!c.string(&out->quality, &out->quality_len))
				return false;
			out->has_quality = true;
		} else if (key_is(key, key_len, "BCR") && c.p < c.end && *c.p == '"') {
			if (!c.string(&bcr, &bcr_len))
				return false;
			have_bcr = true;
		} else if (!c.skip()) {
			return false;
		}
	} while (c.eat(','));
	if (!c.eat('}'))
		return false;
	// BCR stands in for the quality only when no "quality" key was seen, in whatever order the two
	// keys appear.
	if (!out->has_quality && have_bcr) {
		out->quality = bcr;
		out->quality_len = bcr_len;
		out->has_quality = true;
	}
	// A well-formed object without "value" still returns false, with out holding any quality
	// found.
	return have_value;
}

} // namespace bollard
