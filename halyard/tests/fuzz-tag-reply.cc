// Any bytes as a reply message: the tag-reply parser must neither read past
// them nor store a value of the wrong type.
#include <cstdint>
#include <cstring>
#include <vector>

#include "ubox.h"

#include "tag_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const mtr_data types[] = { MTR_BINARY, MTR_DOUBLEBITBINARY, MTR_COUNTER, MTR_ANALOG,
					  MTR_DNPTIME, MTR_OCTETSTRING, 2 };
	if (size < 1 + sizeof(struct blob_attr))
		return 0;

	// first byte: the tag's point type; the rest: the message, whose header
	// must not claim more than there is, as the bus guarantees
	mtr_data type = types[data[0] % (sizeof(types) / sizeof(types[0]))];
	std::vector<uint8_t> msg(data + 1, data + size);
	auto *head = reinterpret_cast<struct blob_attr *>(msg.data());
	if (blob_pad_len(head) > msg.size() || blob_raw_len(head) < sizeof(struct blob_attr))
		return 0;

	struct tag_manager *manager = tag_manager_init();
	struct tag_description d = {};
	d.name = d.id = "f";
	d.type = halyard::dnp3_tag_type(type);
	d.count = 8;
	d.type_size = tag_type_size(d.type);
	if (tag_register(manager, &d) == 0)
		halyard::blob_to_tag(tag_get_by_id(manager, "f"), 0, head);
	tag_manager_cleanup(manager);
	return 0;
}
