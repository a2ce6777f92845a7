// The client-section parser: any JSON object as a "test" request's section.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <libubox/blobmsg.h>
#include <libubox/blobmsg_json.h>
#include <libubox/uloop.h>

#include "cfgx.h"
#include "channel.h"
#include "config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool ready = [] { return uloop_init() == 0; }();
	if (!ready || config_init() != 0)
		return 0;
	std::string json(reinterpret_cast<const char *>(data), size);
	json = json.substr(0, json.find('\0'));

	blob_buf b{};
	blob_buf_init(&b, 0);
	if (blobmsg_add_json_from_string(&b, json.c_str())) {
		cfgx_context *ctx = cfgx_context_init_blobmsg();
		cfgx_section *s = cfgx_context_append_section_blobmsg(ctx, b.head);
		if (s) {
			s->id = strdup("1");
			iec_client c{};
			if (config_parse_client_section(ctx, s, &c) == 0) {
				if (!c.channel || c.tms_count > CONFIG_MAX_TMS || c.timeout > 60000)
					__builtin_trap();
				for (uint32_t i = 0; i < c.tms_count; i++)
					if (c.tms[i].client != &c || c.tms[i].ca == 0)
						__builtin_trap();
			}
			client_free(&c);
		}
		cfgx_context_free(ctx);
	}
	blob_buf_free(&b);
	return 0;
}
