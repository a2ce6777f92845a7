// Any bytes as the answer to a forwarded tag read: the reply parser must
// neither read past the message nor store a value of the wrong width.
#include <cstdint>
#include <vector>

#include "ubox.h"
#include <tag.h>

#include "config.h"
#include "io.h"
#include "rpc_tags.h"

namespace {

// The record the tag methods keep as a tag's private data.
struct io_ref {
	iec_client *client;
	iec_io *io;
};

} // namespace

// First octet: the object's type identification (one per tag type);
// second: the read's index and count; the rest: the reply message.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const int types[] = { 1, 3, 7, 9, 11, 13, 15, 17, 20, 21, 30, 35, 36, 37, 45 };
	if (size < 2 + sizeof(struct blob_attr))
		return 0;
	std::vector<uint8_t> msg(data + 2, data + size);
	auto *head = reinterpret_cast<struct blob_attr *>(msg.data());
	// the bus hands over whole messages only
	if (blob_pad_len(head) > msg.size() || blob_raw_len(head) < sizeof(struct blob_attr))
		return 0;

	static char name[] = "io";
	iec_client client = {};
	iec_io io = { name, types[data[0] % (sizeof(types) / sizeof(types[0]))], 1, 100 };
	io_ref ref = { &client, &io };
	struct tag_manager *manager = tag_manager_init();
	struct tag_description d = {};
	d.name = d.id = "t";
	d.type = get_tag_type_by_asdu_type(io.type_id);
	d.count = 4;
	d.type_size = tag_type_size(d.type);
	d.priv = &ref;
	d.priv_size = sizeof(ref);
	struct blob_buf out = {};
	blob_buf_init(&out, 0);
	if (tag_register(manager, &d) == 0)
		bollard::tag_reply_to_values(head, tag_get_by_id(manager, "t"), data[1] & 3, 1 + ((data[1] >> 2) & 3),
					     &out);
	blob_buf_free(&out);
	tag_manager_cleanup(manager);
	return 0;
}
