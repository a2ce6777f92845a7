// The hand-over of a run's answer, in-process: results from several threads
// at once (the first wins, exactly once), a lost wake-up answered from the
// time-out, and the release that the run's owner waits for.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ubox.h"

#include "time_scale.h"
#include "ubus.h"

namespace {

struct Answer {
	int calls = 0;
	std::string json;
};

void record(struct ubus_pipe *pipe, struct blob_attr *reply)
{
	auto *a = static_cast<Answer *>(pipe->priv);
	a->calls++;
	if (reply) {
		char *s = blobmsg_format_json(reply, true);
		a->json = s ? s : "";
		free(s);
	}
}

class PipeTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_EQ(uloop_init(), 0);
		pipe = bollard::pipe_create(nullptr, record, &answer);
		ASSERT_NE(pipe, nullptr);
		pipe->released = &released;
		ASSERT_EQ(uloop_fd_add(&pipe->fd_watch, ULOOP_READ), 0);
	}
	void TearDown() override { uloop_done(); }

	// Runs the loop until the pipe has been released or the deadline passes.
	void run_until_released(int ms)
	{
		struct uloop_timeout deadline = {};
		deadline.cb = [](struct uloop_timeout *) { uloop_end(); };
		uloop_timeout_set(&deadline, fb_scaled(ms));
		while (!released && deadline.pending)
			uloop_run_timeout(100);
		uloop_timeout_cancel(&deadline);
	}

	bool released = false;
	Answer answer;
	struct ubus_pipe *pipe = nullptr;
};

TEST_F(PipeTest, FirstResultWinsAcrossThreads)
{
	std::atomic<int> won{ 0 };
	std::vector<std::thread> writers;
	for (int i = 0; i < 8; i++)
		writers.emplace_back([&, i] {
			if (pipe_write_error(pipe, ("error " + std::to_string(i)).c_str()) == 0)
				won++;
		});
	for (auto &t : writers)
		t.join();
	EXPECT_EQ(won.load(), 1);

	run_until_released(5000);
	ASSERT_TRUE(released);
	EXPECT_EQ(answer.calls, 1);
	EXPECT_EQ(answer.json.rfind("{\"error\":\"error ", 0), 0u) << answer.json;
}

TEST_F(PipeTest, LostWakeUpIsAnsweredFromTheTimeOut)
{
	// the wake-up cannot be written: the stored result must still be answered
	close(pipe->fds[1]);
	pipe->fds[1] = -1;
	EXPECT_EQ(pipe_write_error(pipe, "Connection closed"), -1);
	EXPECT_EQ(pipe_write_error(pipe, "Timeout"), -1);
	uloop_timeout_set(&pipe->timeout_timer, 10);

	run_until_released(5000);
	ASSERT_TRUE(released);
	EXPECT_EQ(answer.calls, 1);
	EXPECT_EQ(answer.json, "{\"error\":\"Connection closed\"}");
}

TEST_F(PipeTest, TimeOutAnswersARunWithoutResult)
{
	uloop_timeout_set(&pipe->timeout_timer, 0);
	run_until_released(5000);
	ASSERT_TRUE(released);
	EXPECT_EQ(answer.json, "{\"error\":\"Timeout\"}");
}

TEST_F(PipeTest, CollectedReplyIsHandedOverWhole)
{
	ASSERT_EQ(blob_buf_init(&pipe->reply, 0), 0);
	pipe->data_cookie = blobmsg_open_array(&pipe->reply, "data");
	void *entry = blobmsg_open_table(&pipe->reply, nullptr);
	blobmsg_add_u32(&pipe->reply, "ioa", 7);
	blobmsg_close_table(&pipe->reply, entry);
	EXPECT_EQ(bollard::blob_buf_used(&pipe->reply) % 4, 0u);
	EXPECT_EQ(bollard::pipe_write_reply(pipe), 0);
	EXPECT_EQ(pipe_write_error(pipe, "Timeout"), -1);

	run_until_released(5000);
	ASSERT_TRUE(released);
	EXPECT_EQ(answer.json, "{\"data\":[{\"ioa\":7}]}");
}

} // namespace
