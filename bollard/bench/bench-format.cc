// Formatting rate of a 1000-object interrogation reply: every object is
// decoded from its ASDU, written as a test reply entry and the whole reply
// rendered as JSON, as the test service does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ubox.h"

#include "config.h"
#include "format.h"
#include "logger.h"

namespace {

// The reply holds ioa 1 to kObjects, packed into as many ASDUs as kMaxAsdu bytes allow.
constexpr int kObjects = 1000;
constexpr int kMaxAsdu = 249;
constexpr int kHeader = 6;  // type, VSQ, COT 2, CA 2
constexpr int kIoaSize = 3;

struct Reply {
	// The frames built below are parsed with these parameters, so their layout (kHeader bytes,
	// kIoaSize-byte addresses) has to match them.
	sCS101_AppLayerParameters params{1, 1, 2, 0, 2, 3, 249};
	std::vector<std::vector<uint8_t>> frames;

	Reply(int type, const std::vector<uint8_t> &element)
	{
		// A 5-byte element gives (249 - 6) / (3 + 5) = 30 per ASDU, so 1000 objects take 33 full
		// ASDUs and one of 10. An 8-byte element gives 22 per ASDU: 45 full ones and one of 10.
		int per_asdu = (kMaxAsdu - kHeader) / (kIoaSize + static_cast<int>(element.size()));
		for (int ioa = 1; ioa <= kObjects;) {
			int n = std::min(per_asdu, kObjects - ioa + 1);
			// The count byte n stays below 128, so the objects are not sequenced and each carries
			// its own address.
			std::vector<uint8_t> f{static_cast<uint8_t>(type), static_cast<uint8_t>(n), 20, 0, 1, 0};
			for (int i = 0; i < n; i++, ioa++) {
				// The IOA is written low byte first over three bytes; for ioa up to 1000 the third
				// byte is always 0.
				f.insert(f.end(), {static_cast<uint8_t>(ioa), static_cast<uint8_t>(ioa >> 8), 0});
				f.insert(f.end(), element.begin(), element.end());
			}
			frames.push_back(std::move(f));
		}
	}
};

// Puts the name and the numeric id of both type and cause side by side, and nests the decoded
// value in a "data" table.
void append_entry(blob_buf *b, CS101_ASDU asdu, InformationObject io, const iec_client *client)
{
	int type = CS101_ASDU_getTypeID(asdu);
	void *entry = blobmsg_open_table(b, nullptr);
	blobmsg_add_string(b, "type", TypeID_toString(static_cast<TypeID>(type)));
	blobmsg_add_u32(b, "typeid", type);
	blobmsg_add_u32(b, "ca", CS101_ASDU_getCA(asdu));
	blobmsg_add_u32(b, "ioa", InformationObject_getObjectAddress(io));
	blobmsg_add_string(b, "cot", CS101_CauseOfTransmission_toString(CS101_ASDU_getCOT(asdu)));
	blobmsg_add_u32(b, "cotid", CS101_ASDU_getCOT(asdu));
	void *data = blobmsg_open_table(b, "data");
	format_data_blobmsg(b, io, type, client);
	blobmsg_close_table(b, data);
	blobmsg_close_table(b, entry);
}

void run(benchmark::State &state, int type, const std::vector<uint8_t> &element)
{
	logger_init(4, LOGGER_FLAG_SYSLOG, "iec60870_client");  // the default level
	Reply reply(type, element);
	iec_client client{};
	client.name = const_cast<char *>("bench");
	blob_buf b{};
	size_t json_bytes = 0;

	// Each iteration decodes every frame again, builds the whole blob and renders it to JSON, so
	// all three steps are timed; the frames themselves are built once, before timing.
	for (auto _ : state) {
		blobmsg_buf_init(&b);
		void *data = blobmsg_open_array(&b, "data");
		for (auto &frame : reply.frames) {
			CS101_ASDU asdu = CS101_ASDU_createFromBuffer(&reply.params, frame.data(),
								      static_cast<int>(frame.size()));
			for (int i = 0; i < CS101_ASDU_getNumberOfElements(asdu); i++) {
				InformationObject io = CS101_ASDU_getElement(asdu, i);
				append_entry(&b, asdu, io, &client);
				// Elements and ASDUs are destroyed inside the loop, so memory does not grow over
				// the iterations.
				InformationObject_destroy(io);
			}
			CS101_ASDU_destroy(asdu);
		}
		blobmsg_close_array(&b, data);
		// Only the length of the rendered text is kept; the counter reports the last iteration's.
		char *json = blobmsg_format_json(b.head, true);
		json_bytes = strlen(json);
		free(json);
	}
	blob_buf_free(&b);
	// Items are objects, so the rate reads as objects formatted per second.
	state.SetItemsProcessed(state.iterations() * kObjects);
	state.counters["json_bytes"] = static_cast<double>(json_bytes);
}

void BM_ReplyShortFloat(benchmark::State &state) { run(state, M_ME_NC_1, {0x00, 0x00, 0xC0, 0x3F, 0x00}); }
void BM_ReplySinglePointCP56(benchmark::State &state)
{
	run(state, M_SP_TB_1, {0x01, 0x2E, 0x16, 0x04, 0x03, 0x02, 0x01, 0x19});
}
void BM_ReplyIntegratedTotals(benchmark::State &state) { run(state, M_IT_NA_1, {0x10, 0x27, 0x00, 0x00, 0xA3}); }

} // namespace

BENCHMARK(BM_ReplyShortFloat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplySinglePointCP56)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplyIntegratedTotals)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
