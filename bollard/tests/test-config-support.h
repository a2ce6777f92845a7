// Client sections for engine tests: a bus message written as JSON, turned
// into a configuration section the way a "test" call does.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ubox.h"

#include "cfgx.h"
#include "config.h"

namespace bollard_test {

struct Section {
	blob_buf buf{};
	cfgx_context *ctx = nullptr;
	cfgx_section *section = nullptr;

	Section(const std::string &json, const char *id = "1")
	{
		blob_buf_init(&buf, 0);
		EXPECT_TRUE(blobmsg_add_json_from_string(&buf, json.c_str())) << json;
		ctx = cfgx_context_init_blobmsg();
		section = cfgx_context_append_section_blobmsg(ctx, buf.head);
		if (section && id)
			section->id = strdup(id);
	}
	~Section()
	{
		cfgx_context_free(ctx);
		blob_buf_free(&buf);
	}
	Section(const Section &) = delete;
	Section &operator=(const Section &) = delete;
};

// A client record the way the service keeps one: zero-filled, released once.
struct Client {
	iec_client c{};
	bool parsed = false;

	int parse(const std::string &json, const char *id = "1")
	{
		Section s(json, id);
		int rc = config_parse_client_section(s.ctx, s.section, &c);
		parsed = rc == 0;
		return rc;
	}
	~Client() { client_free(&c); }
};

// Event loop and a fresh channel pool per test; everything released after.
class EngineTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_EQ(uloop_init(), 0);
		ASSERT_EQ(config_init(), 0);
	}
	void TearDown() override
	{
		config_free(&g_cfg);
		uloop_done();
	}
};

} // namespace bollard_test
