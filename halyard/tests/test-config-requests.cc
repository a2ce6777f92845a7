// Requests spread over many clients: each client gets exactly its own, and a
// read with debug traces off gives what the per-client walk of the package
// gives with them on (the same records, the same error traces in order).
#include <memory>

#include <gtest/gtest.h>

#include "config.h"
#include "package_text.h"
#include "trace_capture.h"
#include "uci_sandbox.h"

namespace {

using Lines = std::vector<std::string>;

struct Read {
	int rc = 0;
	dnp3_config cfg{};
	Lines lines;

	~Read() { uci_mtr_free_config(&cfg); }
};

std::unique_ptr<Read> read_package(const std::string &text, int level)
{
	UciSandbox pkg(text);
	StderrCapture err(level);
	auto r = std::make_unique<Read>();

	r->rc = uci_mtr_read_config(&r->cfg);
	r->lines = err.lines();
	return r;
}

// Lines that only debug traces write.
bool debug_only(const std::string &line)
{
	for (const char *p : { "uci_mtr_read_client_config -> uci->type: ",
			       "uci_mtr_parse_requests -> s->type ",
			       "uci_mtr_parse_requests -> client_id " })
		if (line.rfind(p, 0) == 0)
			return true;
	return false;
}

// Clients 1 to 3 (2 is serial), interleaved with their requests, requests of
// no client, refused requests and a disabled client.
std::string mixed_package()
{
	std::string t;
	for (int c = 1; c <= 3; c++) {
		std::string id = std::to_string(c);
		t += c == 2 ? section("serial_client", id, kSerial) : section("tcp_client", id, kTcp);
		t += section("instance", "a" + id, with(instance(id), { { "index", id }, { "count", "40" } }));
		t += section("instance", "x" + id, instance("9"));
		t += section("instance", "bad" + id, with(instance(id), { { "count", "-1" } }));
		t += section("instance", "", with(instance("3"), { { "name", std::nullopt } }));
	}
	t += section("tcp_client", "4", with(kTcp, { { "enabled", "0" } }));
	t += section("instance", "b1", with(instance("1"), { { "data_type", "1" } }));
	t += section("instance", "late", with(instance("1"), { { "client_id", "one" } }));
	return t;
}

TEST(ConfigRequests, EachClientGetsItsOwnInPackageOrder)
{
	auto r = read_package(mixed_package(), 0);

	ASSERT_EQ(r->rc, 0);
	ASSERT_EQ(r->cfg.client_count, 3u);
	const struct {
		const char *id;
		std::vector<std::string> requests;
	} want[] = {
		{ "1", { "a1", "b1" } },
		{ "2", { "a2" } },
		{ "3", { "cfg0521da", "cfg0a21da", "a3", "cfg0f21da" } },
	};
	for (size_t i = 0; i < 3; i++) {
		const dnp3_client &c = r->cfg.clients[i];
		EXPECT_STREQ(c.id, want[i].id);
		ASSERT_EQ(c.request_count, want[i].requests.size()) << c.id;
		for (size_t j = 0; j < c.request_count; j++) {
			EXPECT_EQ(c.requests[j].id, want[i].requests[j]) << c.id;
			EXPECT_EQ(c.requests[j].master_id, c.is_tcp ? c.tcp.master.master_id
								    : c.serial.master.master_id);
		}
		EXPECT_EQ(c.requests[c.request_count].id, nullptr) << "no zeroed slot after the last";
	}
	EXPECT_EQ(r->cfg.clients[0].requests[0].index, 1);
	EXPECT_EQ(r->cfg.clients[0].requests[1].data_type, 1);
	EXPECT_STREQ(r->cfg.clients[0].requests[1].name, "temp");
	EXPECT_EQ(r->cfg.clients[2].requests[1].name, nullptr);
	EXPECT_STREQ(r->cfg.clients[2].requests[2].name, "temp");
}

// Every client's pass reports every refused request, as the walk does.
TEST(ConfigRequests, RefusedRequestsAreReportedForEveryClient)
{
	auto r = read_package(section("tcp_client", "1", kTcp) + section("tcp_client", "2", kTcp) +
			      section("instance", "q", with(instance("2"), { { "index", "x" } })),
			      0);
	const Lines once = { "uci_mtr_parse_inst_opts -> Failed to parse option index",
			     "uci_mtr_parse_requests -> Failed to parse options" };
	Lines twice = once;
	twice.insert(twice.end(), once.begin(), once.end());

	ASSERT_EQ(r->cfg.client_count, 2u);
	EXPECT_EQ(r->lines, twice);
}

TEST(ConfigRequests, SameResultWithAndWithoutDebugTraces)
{
	auto quiet = read_package(mixed_package(), 2);
	auto traced = read_package(mixed_package(), 3);
	Lines filtered;

	for (const auto &l : traced->lines)
		if (!debug_only(l))
			filtered.push_back(l);
	EXPECT_GT(traced->lines.size(), filtered.size() + 30) << "debug traces missing: not the walk";
	EXPECT_EQ(quiet->lines, filtered);
	ASSERT_EQ(quiet->rc, traced->rc);
	ASSERT_EQ(quiet->cfg.client_count, traced->cfg.client_count);
	for (size_t i = 0; i < quiet->cfg.client_count; i++) {
		const dnp3_client &a = quiet->cfg.clients[i], &b = traced->cfg.clients[i];
		EXPECT_STREQ(a.id, b.id);
		ASSERT_EQ(a.request_count, b.request_count) << a.id;
		for (size_t j = 0; j < a.request_count; j++) {
			const dnp3_request &x = a.requests[j], &y = b.requests[j];
			EXPECT_STREQ(x.id, y.id);
			EXPECT_STREQ(x.name, y.name);
			EXPECT_EQ(x.data_type, y.data_type);
			EXPECT_EQ(x.enable, y.enable);
			EXPECT_EQ(x.index, y.index);
			EXPECT_EQ(x.index_count, y.index_count);
			EXPECT_EQ(x.master_id, y.master_id);
		}
	}
}

// A named section may carry the name UCI generates for a later anonymous one
// ("cfg" + ordinal + hash of the type): each still reads its own options.
TEST(ConfigRequests, AnonymousSectionReadsItsOwnOptions)
{
	for (int level : { 0, 3 }) {
		auto r = read_package(section("tcp_client", "1", kTcp) +
				      section("instance", "cfg0321da", instance("1")) +
				      section("instance", "", with(instance("1"), { { "index", "5" },
										    { "count", "6" } })),
				      level);

		ASSERT_EQ(r->cfg.client_count, 1u);
		const dnp3_client &c = r->cfg.clients[0];
		ASSERT_EQ(c.request_count, 2u) << level;
		EXPECT_STREQ(c.requests[0].id, "cfg0321da");
		EXPECT_STREQ(c.requests[1].id, "cfg0321da");
		EXPECT_EQ(c.requests[0].index, 0) << level;
		EXPECT_EQ(c.requests[1].index, 5) << level;
		EXPECT_EQ(c.requests[1].index_count, 6) << level;
	}
}

} // namespace
