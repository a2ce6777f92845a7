// Any ASDU an outstation can send: every element the IEC library decodes is
// formatted and the result rendered, with 104 sizes and common 101 sizes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ubox.h"

#include "config.h"
#include "format.h"

static void format_all(sCS101_AppLayerParameters *params, const uint8_t *data, size_t size)
{
	std::vector<uint8_t> bytes(data, data + size);
	CS101_ASDU asdu = CS101_ASDU_createFromBuffer(params, bytes.data(), static_cast<int>(bytes.size()));
	if (!asdu)
		return;
	iec_client client{};
	client.name = const_cast<char *>("fuzz");
	blob_buf b{};
	blobmsg_buf_init(&b);
	for (int i = 0; i < CS101_ASDU_getNumberOfElements(asdu); i++) {
		InformationObject io = CS101_ASDU_getElement(asdu, i);
		void *t = blobmsg_open_table(&b, nullptr);
		format_data_blobmsg(&b, io, CS101_ASDU_getTypeID(asdu), &client);
		blobmsg_close_table(&b, t);
		if (io)
			InformationObject_destroy(io);
	}
	free(blobmsg_format_json(b.head, true));
	blob_buf_free(&b);
	CS101_ASDU_destroy(asdu);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	sCS101_AppLayerParameters cs104{1, 1, 2, 0, 2, 3, 249};
	sCS101_AppLayerParameters cs101{1, 1, 1, 0, 1, 2, 254};
	format_all(&cs104, data, size);
	format_all(&cs101, data, size);
	return 0;
}
