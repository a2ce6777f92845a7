// The client-section parser: any JSON object as a "test" request's section.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ubox.h"

#include "channel.h"
#include "config.h"
#include "fuzz-client-parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// The static initializer runs uloop_init once per process, and if it failed every input is
	// skipped. config_init, by contrast, runs for each input.
	static bool ready = [] { return uloop_init() == 0; }();
	if (!ready || config_init() != 0)
		return 0;
	std::string json = bollard_fuzz::input_text(data, size);

	blob_buf b{};
	blob_buf_init(&b, 0);
	// Only text that parses as JSON reaches the client parser. The check traps on a client with no
	// channel, with more than CONFIG_MAX_TMS entries, with a timeout over 60000, or with a TMS
	// entry that does not point back to it or has CA 0.
	if (blobmsg_add_json_from_string(&b, json.c_str())) {
		bollard_fuzz::parse_client_section(b.head, [](const iec_client &c) {
			if (!c.channel || c.tms_count > CONFIG_MAX_TMS || c.timeout > 60000)
				__builtin_trap();
			for (uint32_t i = 0; i < c.tms_count; i++)
				if (c.tms[i].client != &c || c.tms[i].ca == 0)
					__builtin_trap();
		});
	}
	blob_buf_free(&b);
	return 0;
}
