// Round trip of a small ubus_invoke: this process -> ubusd -> a server
// process -> ubusd -> this process. Reports median and 99th percentile
// latency and calls per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libubox/blobmsg.h>
#include <libubox/uloop.h>
}
#include <libubus.h>

#include "bench_bus.h"

namespace {

// Filled in main before the fork, so the server child connects to the same private bus.
std::string socket_path;
// Connected in the parent only after the fork, so the server child never inherits this socket.
struct ubus_context *client;
// Id of the "bench" object, set by main's lookup loop before any benchmark runs.
uint32_t target;

// Sends the request's own arguments back, so the reply is as small as the request.
int ping_cb(struct ubus_context *ctx, struct ubus_object *, struct ubus_request_data *req,
	    const char *, struct blob_attr *msg)
{
	// echo the arguments back: one small reply, then status 0
	ubus_send_reply(ctx, req, msg);
	return 0;
}

const struct ubus_method bench_methods[] = { UBUS_METHOD_NOARG("ping", ping_cb) };
struct ubus_object_type bench_type = UBUS_OBJECT_TYPE("bench", bench_methods);
struct ubus_object bench_obj = {};

// Runs in the forked child, with its own loop and connection. _exit skips atexit handlers and the
// flushing of stdio buffers copied from the parent. Only main's SIGTERM ends the loop.
[[noreturn]] void serve()
{
	uloop_init();
	struct ubus_context *ctx = ubus_connect(socket_path.c_str());
	if (!ctx)
		_exit(1);
	bench_obj.name = "bench";
	bench_obj.type = &bench_type;
	bench_obj.methods = bench_methods;
	bench_obj.n_methods = 1;
	if (ubus_add_object(ctx, &bench_obj))
		_exit(1);
	ubus_add_uloop(ctx);
	uloop_run();
	_exit(0);
}

void on_reply(struct ubus_request *req, int, struct blob_attr *)
{
	// Counts the data replies in the int passed as priv to ubus_invoke.
	++*static_cast<int *>(req->priv);
}

void BM_InvokeRoundTrip(benchmark::State &state)
{
	struct blob_buf b = {};
	std::vector<double> us;
	int replies = 0;

	blob_buf_init(&b, 0);
	blobmsg_add_u32(&b, "seq", 1);
	blobmsg_add_string(&b, "text", "ping");
	us.reserve(state.max_iterations);

	for (auto _ : state) {
		auto t0 = std::chrono::steady_clock::now();
		int rc = ubus_invoke(client, target, "ping", b.head, on_reply, &replies, 5000);
		auto t1 = std::chrono::steady_clock::now();
		if (rc) {
			state.SkipWithError("invoke failed");
			break;
		}
		us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
	}
	blob_buf_free(&b);
	// The counters are set only when every timed call got exactly one reply, so an aborted or
	// short run reports none.
	if (us.empty() || replies != (int) us.size())
		return;

	std::sort(us.begin(), us.end());
	state.counters["p50_us"] = us[us.size() / 2];
	// With 20000 samples the p50 index is 10000 and the p99 index is 19800. With one sample both
	// are 0.
	state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
	// kIsRate divides the call count by the run's time, which is real time because of UseRealTime.
	state.counters["calls/s"] = benchmark::Counter((double) us.size(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InvokeRoundTrip)->Iterations(20000)->Repetitions(3)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
	BenchBus bus;
	pid_t server;

	if (!bus.up()) {
		fprintf(stderr, "no bus\n");
		return 1;
	}
	socket_path = bus.socket();
	server = fork();
	if (server == 0)
		serve();

	client = ubus_connect(socket_path.c_str());
	int rc = 1;
	// Retries every 10 ms, about 5 s in all, because the child registers its object in its own
	// time.
	for (int i = 0; client && i < 500; i++) {
		if (!ubus_lookup_id(client, "bench", &target)) {
			rc = 0;
			break;
		}
		poll(nullptr, 0, 10);
	}

	if (!rc) {
		benchmark::Initialize(&argc, argv);
		benchmark::RunSpecifiedBenchmarks();
		benchmark::Shutdown();
	} else {
		fprintf(stderr, "bench object did not appear\n");
	}

	if (client)
		ubus_free(client);
	kill(server, SIGTERM);
	waitpid(server, nullptr, 0);
	return rc;
}
