// Throughput of the message paths every bus call takes: build a typical
// reply, parse it with a policy, render it as JSON, and JSON back to blobmsg.
#include <benchmark/benchmark.h>

#include <cstdlib>

extern "C" {
#include <libubox/blobmsg_json.h>
}

namespace {

// Shared indices into the policy table and the parse result: blobmsg_parse fills tb[i] from
// policy[i], so the enum order and the table order must stay in step, and __R_MAX sizes both.
enum { R_HOST, R_PORT, R_TIMEOUT, R_ENABLED, R_DATA, __R_MAX };

const struct blobmsg_policy policy[__R_MAX] = {
	{ "host", BLOBMSG_TYPE_STRING },	// R_HOST
	{ "port", BLOBMSG_TYPE_INT32 },	// R_PORT
	{ "timeout", BLOBMSG_TYPE_INT32 },	// R_TIMEOUT
	{ "enabled", BLOBMSG_TYPE_BOOL },	// R_ENABLED
	{ "data", BLOBMSG_TYPE_ARRAY },	// R_DATA
};

// A measurement reply: a few settings and an array of ten IO entries.
void build_message(struct blob_buf *b)
{
	// Each call resets the buffer to an empty root table but keeps its memory, so iterations after
	// the first rebuild the message without allocating.
	blobmsg_buf_init(b);
	blobmsg_add_string(b, "host", "192.168.1.10");
	blobmsg_add_u32(b, "port", 2404);
	blobmsg_add_u32(b, "timeout", 5000);
	blobmsg_add_u8(b, "enabled", 1);
	// The value returned by each open call must go to the matching close, innermost first: tm
	// before t, and t before arr.
	void *arr = blobmsg_open_array(b, "data");
	for (int i = 0; i < 10; i++) {
		void *t = blobmsg_open_table(b, NULL);
		blobmsg_add_u32(b, "ioa", 1000 + i);
		blobmsg_add_double(b, "value", 21.5 + i);
		blobmsg_add_string(b, "quality", "GOOD");
		void *tm = blobmsg_open_table(b, "CP56Time2a");
		blobmsg_add_u64(b, "timestamp", 1765880000000ull + i);
		blobmsg_add_u8(b, "invalid", 0);
		blobmsg_close_table(b, tm);
		blobmsg_close_table(b, t);
	}
	blobmsg_close_array(b, arr);
}

void BM_BuildAndParse(benchmark::State &state)
{
	// Zero-initialised, so blob_buf_init installs the default grow function and starts from a NULL
	// buffer.
	struct blob_buf b = {};
	struct blob_attr *tb[__R_MAX];
	int64_t bytes = 0;

	for (auto _ : state) {
		build_message(&b);
		// blob_data and blob_len skip the root table's own header, so the parser walks only its
		// members.
		blobmsg_parse(policy, __R_MAX, tb, blob_data(b.head), blob_len(b.head));
		benchmark::DoNotOptimize(tb[R_DATA]);
		// A count of 10 confirms that every array element survived as a table. Any other result,
		// including failure, ends the benchmark with an error.
		if (!tb[R_DATA] || blobmsg_check_array(tb[R_DATA], BLOBMSG_TYPE_TABLE) != 10)
			state.SkipWithError("parse lost the data array");
		// The padded length includes the header and alignment padding, which is the full size of
		// the message.
		bytes += blob_pad_len(b.head);
	}
	state.SetBytesProcessed(bytes);
	state.SetItemsProcessed(state.iterations());
	blob_buf_free(&b);
}
BENCHMARK(BM_BuildAndParse);

void BM_FormatJson(benchmark::State &state)
{
	struct blob_buf b = {};
	int64_t bytes = 0;

	build_message(&b);
	for (auto _ : state) {
		// state.range(0) comes from the Arg registrations: -1 gives compact output and 0 gives the
		// indented form.
		char *json = blobmsg_format_json_indent(b.head, true, (int) state.range(0));
		bytes += strlen(json);
		free(json);
	}
	state.SetBytesProcessed(bytes);
	state.SetItemsProcessed(state.iterations());
	blob_buf_free(&b);
}
BENCHMARK(BM_FormatJson)->Arg(-1)->Arg(0);

void BM_JsonToBlobmsg(benchmark::State &state)
{
	struct blob_buf b = {};
	build_message(&b);
	char *json = blobmsg_format_json(b.head, true);
	int64_t bytes = 0;

	for (auto _ : state) {
		// The JSON text is built once before the loop, so each iteration times only the parse.
		// Re-initialising drops the previous result.
		blobmsg_buf_init(&b);
		if (!blobmsg_add_json_from_string(&b, json))
			state.SkipWithError("JSON did not parse");
		bytes += strlen(json);
	}
	state.SetBytesProcessed(bytes);
	state.SetItemsProcessed(state.iterations());
	free(json);
	blob_buf_free(&b);
}
BENCHMARK(BM_JsonToBlobmsg);

} // namespace

BENCHMARK_MAIN();
