// The "io" element grammar: any text as one element of a client's list.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ubox.h"

#include "config.h"
#include "fuzz-client-parse.h"
#include "io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool ready = [] {
		uloop_init();
		return config_init() == 0;
	}();
	if (!ready)
		return 0;
	std::string element = bollard_fuzz::input_text(data, size);

	blob_buf b{};
	blob_buf_init(&b, 0);
	blobmsg_add_u32(&b, "proto", 104);
	blobmsg_add_string(&b, "ip", "127.0.0.1");
	void *list = blobmsg_open_array(&b, "io");
	blobmsg_add_string(&b, nullptr, element.c_str());
	blobmsg_close_array(&b, list);

	bollard_fuzz::parse_client_section(b.head, [](const iec_client &c) {
		/* one element gives at most one IO, whose CA is in range */
		if (hash_table_size(c.io_table) != 1 || c.tms_count != 1 || c.tms[0].ca == 0)
			__builtin_trap();
	});
	blob_buf_free(&b);
	return 0;
}
