// What the client-section harnesses share: the input as text, and one parse
// of a bus message as a "test" request's client section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ubox.h"

#include "cfgx.h"
#include "config.h"

namespace bollard_fuzz {

// The input up to its first NUL, as the bus would carry it.
inline std::string input_text(const uint8_t *data, size_t size)
{
	std::string text(reinterpret_cast<const char *>(data), size);
	return text.substr(0, text.find('\0'));
}

// Parses msg as section "1"; check sees the client only when the parse
// succeeded. The client and the section are released afterwards.
template <class Check>
void parse_client_section(struct blob_attr *msg, Check check)
{
	cfgx_context *ctx = cfgx_context_init_blobmsg();
	cfgx_section *s = cfgx_context_append_section_blobmsg(ctx, msg);
	if (s) {
		s->id = strdup("1");
		iec_client c{};
		if (config_parse_client_section(ctx, s, &c) == 0)
			check(c);
		client_free(&c);
	}
	cfgx_context_free(ctx);
}

} // namespace bollard_fuzz
