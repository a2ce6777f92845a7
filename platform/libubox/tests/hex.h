// Hex fixtures ("02 00 00 1c ...") and exact-size copies of byte vectors,
// so that ASan catches any read past the end of a parsed buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libubox/blob.h>
}

inline std::vector<uint8_t> hex(const std::string &text)
{
	std::vector<uint8_t> out;
	std::string digits;

	for (char c : text)
		if (isxdigit((unsigned char) c))
			digits += c;
	for (size_t i = 0; i + 1 < digits.size(); i += 2)
		out.push_back((uint8_t) std::stoul(digits.substr(i, 2), nullptr, 16));
	return out;
}

// Finished message of a blob_buf (head attribute, padding included).
inline std::vector<uint8_t> bytes_of(const struct blob_buf &b)
{
	const uint8_t *p = (const uint8_t *) b.head;
	return std::vector<uint8_t>(p, p + blob_pad_len(b.head));
}

struct ExactBuf {
	std::unique_ptr<uint8_t[]> mem;
	size_t len;

	explicit ExactBuf(const std::vector<uint8_t> &v) : mem(new uint8_t[v.size() ? v.size() : 1]), len(v.size())
	{
		if (len)
			memcpy(mem.get(), v.data(), len);
	}
	struct blob_attr *attr() const { return (struct blob_attr *) mem.get(); }
	void *data() const { return mem.get(); }
};
