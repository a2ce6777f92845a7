// Round trip of ubus_notify waiting for every reply: this process (the
// object) -> ubusd -> N subscriber objects in another process -> ubusd ->
// this process. Reports median and 99th percentile latency per notification
// and per delivered copy, for N = 1, 4 and 16.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

extern "C" {
#include <libubox/blobmsg.h>
#include <libubox/uloop.h>
}
#include <libubus.h>

#include "bench_bus.h"

namespace {

BenchBus *bus;
struct ubus_context *ctx;

struct ubus_object_type pub_type = { "bench.pub", 0, nullptr, 0 };
struct ubus_object pub = {};

// The other process: n subscribers of "bench.pub", then an event saying so.
[[noreturn]] void follow(int n)
{
	// a loop and a connection of its own, not the parent's
	close(ctx->sock.fd);
	uloop_done();
	uloop_init();
	struct ubus_context *c = ubus_connect(bus->socket().c_str());
	std::vector<struct ubus_subscriber> subs(n);
	uint32_t id;
	struct blob_buf b = {};

	if (!c || ubus_lookup_id(c, "bench.pub", &id))
		_exit(1);
	for (auto &s : subs) {
		s.cb = [](struct ubus_context *, struct ubus_object *, struct ubus_request_data *, const char *,
			  struct blob_attr *) { return 0; };
		if (ubus_register_subscriber(c, &s) || ubus_subscribe(c, &s, id))
			_exit(1);
	}
	blob_buf_init(&b, 0);
	ubus_send_event(c, "bench.ready", b.head);
	ubus_add_uloop(c);
	uloop_run();
	_exit(0);
}

bool ready;

void on_ready(struct ubus_context *, struct ubus_event_handler *, const char *, struct blob_attr *)
{
	ready = true;
}

struct ubus_event_handler ready_handler = { {}, on_ready };

// Serves this connection until cond holds or about 5 s passed.
template <typename F> bool serve_until(F cond)
{
	for (int i = 0; i < 500 && !cond(); i++) {
		struct pollfd pfd = { ctx->sock.fd, POLLIN, 0 };
		poll(&pfd, 1, 10);
		ubus_handle_event(ctx);
	}
	return cond();
}

void BM_NotifyRoundTrip(benchmark::State &state)
{
	int n = (int) state.range(0);
	struct blob_buf b = {};
	std::vector<double> us;

	ready = false;
	pid_t follower = fork();
	if (follower == 0)
		follow(n);
	if (!serve_until([] { return ready && pub.has_subscribers; })) {
		state.SkipWithError("subscribers did not come");
		kill(follower, SIGKILL);
		waitpid(follower, nullptr, 0);
		return;
	}

	blob_buf_init(&b, 0);
	blobmsg_add_u32(&b, "seq", 1);
	blobmsg_add_string(&b, "text", "tick");
	us.reserve(state.max_iterations);
	for (auto _ : state) {
		auto t0 = std::chrono::steady_clock::now();
		int rc = ubus_notify(ctx, &pub, "tick", b.head, 5000);
		auto t1 = std::chrono::steady_clock::now();
		if (rc) {
			state.SkipWithError("notify failed");
			break;
		}
		us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
	}
	blob_buf_free(&b);

	kill(follower, SIGTERM);
	waitpid(follower, nullptr, 0);
	serve_until([] { return !pub.has_subscribers; });
	if (us.empty())
		return;

	std::sort(us.begin(), us.end());
	state.counters["p50_us"] = us[us.size() / 2];
	state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
	state.counters["p50_us/copy"] = us[us.size() / 2] / n;
	state.counters["copies/s"] = benchmark::Counter((double) us.size() * n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NotifyRoundTrip)
	->Arg(1)
	->Arg(4)
	->Arg(16)
	->Iterations(5000)
	->UseRealTime()
	->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
	BenchBus b;
	int rc = 1;

	bus = &b;
	if (!b.up() || !(ctx = ubus_connect(b.socket().c_str()))) {
		fprintf(stderr, "no bus\n");
		return 1;
	}
	pub.name = "bench.pub";
	pub.type = &pub_type;
	if (!ubus_add_object(ctx, &pub) && !ubus_register_event_handler(ctx, &ready_handler, "bench.ready")) {
		benchmark::Initialize(&argc, argv);
		benchmark::RunSpecifiedBenchmarks();
		benchmark::Shutdown();
		rc = 0;
	}
	ubus_free(ctx);
	return rc;
}
