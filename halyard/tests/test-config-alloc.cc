// The reader under allocation failure: every allocation it makes is failed in
// turn, and what it allocated must be released whatever the outcome.
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include <gtest/gtest.h>

#include "config.h"
#include "package_text.h"
#include "trace_capture.h"
#include "uci_sandbox.h"

extern "C" {
// Reached from the __wrap_ functions below; the link step's symbol wrapping sends the reader's
// calloc, realloc, strdup and free calls to those wrappers, and they reach the real allocator
// through these.
void *__real_calloc(size_t n, size_t size);
void *__real_realloc(void *p, size_t size);
char *__real_strdup(const char *s);
void __real_free(void *p);
}

namespace {

// Wrapped calls counted and tracked only while armed.
struct AllocWatch {
	// While false, every wrapper passes straight through and records nothing.
	bool armed = false;
	long calls = 0;
	// One-based ordinal of the wrapped allocation to fail; calls counts the wrapped allocations
	// made since arming.
	long fail_at = 0;
	bool failed = false;
	std::unordered_set<void *> live;

	// Counts the call and fails only the fail_at-th one: with fail_at 3, calls 1 and 2 succeed,
	// call 3 fails, and later calls succeed again.
	bool should_fail()
	{
		if (++calls != fail_at)
			return false;
		failed = true;
		return true;
	}
	void *track(void *p)
	{
		if (p)
			live.insert(p);
		return p;
	}
} watch;

} // namespace

extern "C" void *__wrap_calloc(size_t n, size_t size)
{
	if (!watch.armed)
		return __real_calloc(n, size);
	return watch.should_fail() ? nullptr : watch.track(__real_calloc(n, size));
}

extern "C" void *__wrap_realloc(void *p, size_t size)
{
	if (!watch.armed)
		return __real_realloc(p, size);
	// A failed realloc leaves p with the caller and still in live, so the reader must still free
	// it.
	if (watch.should_fail())
		return nullptr;
	void *q = __real_realloc(p, size);
	if (q) {
		watch.live.erase(p);
		watch.live.insert(q);
	}
	return q;
}

extern "C" char *__wrap_strdup(const char *s)
{
	if (!watch.armed)
		return __real_strdup(s);
	return watch.should_fail() ? nullptr : static_cast<char *>(watch.track(__real_strdup(s)));
}

extern "C" void __wrap_free(void *p)
{
	if (watch.armed)
		watch.live.erase(p);
	__real_free(p);
}

namespace {

TEST(ConfigAlloc, EveryFailedAllocationIsReleased)
{
	UciSandbox pkg(section("tcp_client", "1", kTcp) + section("instance", "a", instance("1")) +
		       section("instance", "b", instance("1")) + section("instance", "d", instance("2")) +
		       section("instance", "c", instance("1")) +
		       section("serial_client", "2", kSerial));
	long k;

	for (k = 1; k < 200; k++) {
		StderrCapture err(0);
		dnp3_config cfg{};
		// Each round starts with zero counts, an empty live set and fail_at k; reserving keeps the
		// set from rehashing during the read.
		watch = AllocWatch{ true, 0, k, false, {} };
		watch.live.reserve(64);

		int rc = uci_mtr_read_config(&cfg);
		size_t clients = cfg.client_count, reqs = 0;
		// A failed read must leave no client array and a zero count; on success, every kept
		// request needs an id.
		bool null_on_fail = rc == 0 || (!cfg.clients && !clients);
		for (size_t i = 0; i < clients; i++) {
			reqs += cfg.clients[i].request_count;
			for (size_t j = 0; j < cfg.clients[i].request_count; j++)
				null_on_fail &= cfg.clients[i].requests[j].id != nullptr;
		}
		// Freed while still armed so that each free erases from live; whatever remains after
		// disarming was leaked.
		uci_mtr_free_config(&cfg);
		watch.armed = false;
		size_t leaked = watch.live.size();

		// Only the client array makes the whole read fail.
		EXPECT_EQ(rc, k == 1 ? -1 : 0) << "allocation " << k;
		EXPECT_TRUE(null_on_fail) << "allocation " << k;
		EXPECT_EQ(leaked, 0u) << "allocation " << k;
		// No allocation failed this round, so k passed the reader's last allocation: the full two
		// clients and four requests must appear, and the loop stops.
		if (!watch.failed) {
			EXPECT_EQ(clients, 2u);
			EXPECT_EQ(reqs, 4u);
			EXPECT_EQ(err.text(), "");
			break;
		}
		EXPECT_LE(clients, 2u) << "allocation " << k;
		EXPECT_LE(reqs, 4u) << "allocation " << k;
	}
	EXPECT_LT(k, 200) << "the reader never finished without a failure";
	EXPECT_GT(k, 8) << "too few allocations seen: are the wrappers linked in?";
}

} // namespace
