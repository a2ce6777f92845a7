// The event loop: fd events, timer order and remaining time, one-shot runs,
// nested runs ended from inside, signals, child processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libubox/uloop.h>
}

#include "time_scale.h"

namespace {

class Uloop : public ::testing::Test {
protected:
	void SetUp() override { ASSERT_EQ(0, uloop_init()); }
	void TearDown() override
	{
		for (int fd : fds)
			close(fd);
		uloop_done();
	}
	void make_pipe(int p[2])
	{
		ASSERT_EQ(0, pipe(p));
		fds.push_back(p[0]);
		fds.push_back(p[1]);
	}
	std::vector<int> fds;
};

std::vector<std::string> trace;

// A safety net: a test whose loop does not end as expected fails instead of hanging.
struct Watchdog {
	struct uloop_timeout t = {};
	bool fired = false;
	explicit Watchdog(int ms = fb_scaled(10000))
	{
		t.cb = [](struct uloop_timeout *tm) {
			container_of(tm, Watchdog, t)->fired = true;
			uloop_end();
		};
		uloop_timeout_set(&t, ms);
	}
	~Watchdog() { uloop_timeout_cancel(&t); }
};

struct Reader {
	struct uloop_fd fd = {};
	unsigned int events = 0;
	std::string data;
	int calls = 0;
};

void read_and_end(struct uloop_fd *u, unsigned int events)
{
	Reader *r = container_of(u, Reader, fd);
	char buf[64];
	ssize_t n;

	r->calls++;
	r->events |= events;
	while ((n = read(u->fd, buf, sizeof(buf))) > 0)
		r->data.append(buf, n);
	uloop_end();
}

TEST_F(Uloop, PipeReadEvent)
{
	int p[2];
	make_pipe(p);
	Reader r;
	r.fd.fd = p[0];
	r.fd.cb = read_and_end;
	ASSERT_EQ(0, uloop_fd_add(&r.fd, ULOOP_READ));
	EXPECT_TRUE(r.fd.registered);
	EXPECT_TRUE(fcntl(p[0], F_GETFL) & O_NONBLOCK);

	ASSERT_EQ(3, write(p[1], "abc", 3));
	Watchdog w;
	EXPECT_EQ(0, uloop_run());
	EXPECT_FALSE(w.fired);
	EXPECT_EQ(1, r.calls);
	EXPECT_EQ((unsigned) ULOOP_READ, r.events);
	EXPECT_EQ("abc", r.data);

	EXPECT_EQ(0, uloop_fd_delete(&r.fd));
	EXPECT_FALSE(r.fd.registered);
	EXPECT_EQ(0, uloop_fd_delete(&r.fd));
}

TEST_F(Uloop, BlockingFlagKeepsFdBlockingAndWriteEvent)
{
	int p[2];
	make_pipe(p);
	Reader r;
	r.fd.fd = p[1];
	r.fd.cb = read_and_end;
	ASSERT_EQ(0, uloop_fd_add(&r.fd, ULOOP_WRITE | ULOOP_BLOCKING));
	EXPECT_FALSE(fcntl(p[1], F_GETFL) & O_NONBLOCK);
	EXPECT_EQ((unsigned) (ULOOP_WRITE | ULOOP_BLOCKING), r.fd.flags);
	Watchdog w;
	uloop_run();
	EXPECT_EQ((unsigned) ULOOP_WRITE, r.events);

	/* flags without READ or WRITE unregister */
	EXPECT_EQ(0, uloop_fd_add(&r.fd, ULOOP_BLOCKING));
	EXPECT_FALSE(r.fd.registered);
}

// Peer shutdown shows as eof; a full hang-up is an error that unregisters the fd
// unless ULOOP_ERROR_CB asks to keep it.
TEST_F(Uloop, PeerHangupSetsEofAndError)
{
	for (unsigned int extra : { 0u, (unsigned) ULOOP_ERROR_CB }) {
		int sv[2];
		ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
		fds.push_back(sv[0]);
		Reader r;
		r.fd.fd = sv[0];
		r.fd.cb = read_and_end;
		ASSERT_EQ(0, uloop_fd_add(&r.fd, ULOOP_READ | extra));
		close(sv[1]);
		Watchdog w;
		uloop_run();
		EXPECT_FALSE(w.fired);
		EXPECT_TRUE(r.fd.eof);
		EXPECT_TRUE(r.fd.error);
		EXPECT_EQ(extra != 0, r.fd.registered) << "flags " << extra;
		uloop_fd_delete(&r.fd);
	}
}

struct Named {
	struct uloop_timeout t = {};
	std::string name;
	bool end = false;
};

void record_timeout(struct uloop_timeout *t)
{
	Named *n = container_of(t, Named, t);
	trace.push_back(n->name);
	if (n->end)
		uloop_end();
}

TEST_F(Uloop, TimeoutsRunInExpiryThenInsertionOrder)
{
	trace.clear();
	Named a, b, c, d, e;
	struct { Named *n; const char *name; int ms; } setup[] = {
		{ &a, "a30", 30 }, { &b, "b10", 10 }, { &c, "c20", 20 }, { &d, "d10", 10 }, { &e, "e0", 0 },
	};
	for (auto &s : setup) {
		s.n->name = s.name;
		s.n->t.cb = record_timeout;
		ASSERT_EQ(0, uloop_timeout_set(&s.n->t, s.ms));
		EXPECT_TRUE(s.n->t.pending);
	}
	a.end = true;
	/* re-arming moves a timer to its new place */
	ASSERT_EQ(0, uloop_timeout_set(&e.t, 25));
	EXPECT_EQ(-1, uloop_timeout_add(&e.t));

	Watchdog w;
	uloop_run();
	EXPECT_EQ((std::vector<std::string>{ "b10", "d10", "c20", "e0", "a30" }), trace);
	for (auto &s : setup)
		EXPECT_FALSE(s.n->t.pending);
}

TEST_F(Uloop, RemainingTimeAndCancel)
{
	struct uloop_timeout t = {};
	EXPECT_EQ(-1, uloop_timeout_remaining64(&t));
	EXPECT_EQ(-1, uloop_timeout_remaining(&t));
	EXPECT_EQ(-1, uloop_timeout_cancel(&t));
	EXPECT_EQ(-1, uloop_get_next_timeout());

	ASSERT_EQ(0, uloop_timeout_set(&t, 100000));
	int64_t left = uloop_timeout_remaining64(&t);
	EXPECT_GT(left, 0);
	EXPECT_LE(left, 100000);
	EXPECT_LE(uloop_timeout_remaining(&t), 100000);
	EXPECT_GT(uloop_get_next_timeout(), 0);

	/* an absolute time in the past is overdue: negative remaining, next timeout 0 */
	struct uloop_timeout past = {};
	past.time.tv_sec = t.time.tv_sec - 200;
	past.time.tv_usec = t.time.tv_usec;
	ASSERT_EQ(0, uloop_timeout_add(&past));
	EXPECT_LT(uloop_timeout_remaining64(&past), -99000);
	EXPECT_EQ(0, uloop_get_next_timeout());

	EXPECT_EQ(0, uloop_timeout_cancel(&t));
	EXPECT_EQ(0, uloop_timeout_cancel(&past));
	EXPECT_FALSE(t.pending);
	EXPECT_EQ(-1, uloop_timeout_remaining64(&t));
}

// A timer may re-arm itself from its own callback.
TEST_F(Uloop, TimerRearmsItself)
{
	struct Rep {
		struct uloop_timeout t = {};
		int n = 0;
	} r;
	r.t.cb = [](struct uloop_timeout *t) {
		Rep *rep = container_of(t, Rep, t);
		if (++rep->n == 3)
			uloop_end();
		else
			uloop_timeout_set(t, 1);
	};
	uloop_timeout_set(&r.t, 1);
	Watchdog w;
	uloop_run();
	EXPECT_EQ(3, r.n);
	EXPECT_FALSE(w.fired);
}

// uloop_run_timeout(t >= 0) is one iteration: due timers, one wait, at most one fd callback.
TEST_F(Uloop, RunTimeoutIsOneIteration)
{
	EXPECT_EQ(0, uloop_run_timeout(0));

	int p[2];
	make_pipe(p);
	Reader r;
	r.fd.fd = p[0];
	r.fd.cb = [](struct uloop_fd *u, unsigned int) { container_of(u, Reader, fd)->calls++; };
	uloop_fd_add(&r.fd, ULOOP_READ);
	ASSERT_EQ(1, write(p[1], "x", 1));
	/* level-triggered and never read: one callback per call */
	EXPECT_EQ(0, uloop_run_timeout(fb_scaled(10000)));
	EXPECT_EQ(1, r.calls);
	uloop_run_timeout(fb_scaled(10000));
	EXPECT_EQ(2, r.calls);
	uloop_fd_delete(&r.fd);

	/* a timer that becomes due during the wait runs on the next call */
	Named t;
	t.name = "t";
	t.t.cb = record_timeout;
	trace.clear();
	uloop_timeout_set(&t.t, 20);
	uloop_run_timeout(fb_scaled(10000));
	EXPECT_TRUE(trace.empty());
	/* short waits: once the timer has run, a call waits its full timeout */
	for (int i = 0; i < 2000 && trace.empty(); i++)
		uloop_run_timeout(5);
	EXPECT_EQ(std::vector<std::string>{ "t" }, trace);
}

// Nested runs: end inside the inner run stops the outer one too, unless the
// caller clears uloop_cancelled after the inner run returns.
struct Nest {
	struct uloop_timeout outer_tick = {}, inner_end = {}, after = {};
	bool clear_after_inner = false;
	bool cancelled_after_inner = false;
	bool cancelling_inside = false;
	bool after_ran = false;
	int depth_seen = 0;
};
Nest *nest;

TEST_F(Uloop, NestedRunEndsEnclosingRunsUnlessCleared)
{
	for (bool clear : { false, true }) {
		Nest n;
		nest = &n;
		n.clear_after_inner = clear;
		n.outer_tick.cb = [](struct uloop_timeout *) {
			uloop_timeout_set(&nest->inner_end, 1);
			uloop_run();	/* nested: ended by inner_end */
			nest->cancelled_after_inner = uloop_cancelled;
			if (nest->clear_after_inner)
				uloop_cancelled = false;
			uloop_timeout_set(&nest->after, 1);
		};
		n.inner_end.cb = [](struct uloop_timeout *) {
			uloop_end();
			nest->cancelling_inside = uloop_cancelling();
		};
		n.after.cb = [](struct uloop_timeout *) {
			nest->after_ran = true;
			uloop_end();
		};
		uloop_timeout_set(&n.outer_tick, 1);
		Watchdog w;
		EXPECT_EQ(0, uloop_run());
		EXPECT_FALSE(w.fired);
		EXPECT_TRUE(n.cancelled_after_inner);
		EXPECT_TRUE(n.cancelling_inside);
		EXPECT_EQ(clear, n.after_ran) << "clear " << clear;
		uloop_timeout_cancel(&n.after);
	}
	EXPECT_FALSE(uloop_cancelling());	/* set, but outside any run */
}

// Starting a nested run clears an end request made just before it.
TEST_F(Uloop, NestedRunForgetsEarlierEnd)
{
	static bool after_ran;
	static struct uloop_timeout first, after;
	after_ran = false;
	first = {};
	after = {};
	first.cb = [](struct uloop_timeout *) {
		uloop_end();
		uloop_run_timeout(0);
		uloop_timeout_set(&after, 1);
	};
	after.cb = [](struct uloop_timeout *) {
		after_ran = true;
		uloop_end();
	};
	uloop_timeout_set(&first, 0);
	Watchdog w;
	uloop_run();
	EXPECT_TRUE(after_ran);
	EXPECT_FALSE(w.fired);
}

// Re-entry while a callback runs: a level-triggered fd is dispatched again
// inside the nested run, an edge-triggered one is buffered and re-run afterwards.
TEST_F(Uloop, ReentrantFdDispatch)
{
	struct Re {
		struct uloop_fd fd = {};
		int wfd = -1;
		int depth = 0;
		int calls = 0;
		std::vector<std::string> log;
	};
	for (unsigned int mode : { 0u, (unsigned) ULOOP_EDGE_TRIGGER }) {
		int p[2];
		make_pipe(p);
		Re re;
		re.wfd = p[1];
		re.fd.fd = p[0];
		re.fd.cb = [](struct uloop_fd *u, unsigned int) {
			Re *r = container_of(u, Re, fd);
			int call = ++r->calls;
			r->log.push_back("enter" + std::to_string(call) + "@" + std::to_string(++r->depth));
			if (call == 1) {
				/* a fresh edge for the edge-triggered case */
				if (write(r->wfd, "y", 1) != 1)
					abort();
				uloop_run_timeout(0);
			} else {
				char buf[8];
				while (read(u->fd, buf, sizeof(buf)) > 0)
					;
			}
			r->log.push_back("leave" + std::to_string(call));
			r->depth--;
		};
		ASSERT_EQ(0, uloop_fd_add(&re.fd, ULOOP_READ | mode));
		ASSERT_EQ(1, write(p[1], "x", 1));
		uloop_run_timeout(fb_scaled(10000));
		if (mode == 0)
			EXPECT_EQ((std::vector<std::string>{ "enter1@1", "enter2@2", "leave2", "leave1" }), re.log);
		else
			EXPECT_EQ((std::vector<std::string>{ "enter1@1", "leave1", "enter2@1", "leave2" }), re.log);
		uloop_fd_delete(&re.fd);
	}
}

// Events already fetched for an fd are dropped when that fd is deleted.
TEST_F(Uloop, DeleteDropsFetchedEvents)
{
	struct Pair {
		struct uloop_fd a = {}, b = {};
		int calls = 0;
	} pr;
	static Pair *cur;
	cur = &pr;
	int p1[2], p2[2];
	make_pipe(p1);
	make_pipe(p2);
	pr.a.fd = p1[0];
	pr.b.fd = p2[0];
	auto cb = [](struct uloop_fd *u, unsigned int) {
		cur->calls++;
		uloop_fd_delete(u == &cur->a ? &cur->b : &cur->a);
		uloop_fd_delete(u);
	};
	pr.a.cb = cb;
	pr.b.cb = cb;
	uloop_fd_add(&pr.a, ULOOP_READ);
	uloop_fd_add(&pr.b, ULOOP_READ);
	ASSERT_EQ(1, write(p1[1], "x", 1));
	ASSERT_EQ(1, write(p2[1], "x", 1));
	for (int i = 0; i < 3; i++)
		uloop_run_timeout(0);
	EXPECT_EQ(1, pr.calls);
}

TEST_F(Uloop, TerminationSignalEndsRunWithItsNumber)
{
	struct uloop_timeout t = {};
	t.cb = [](struct uloop_timeout *) { kill(getpid(), SIGTERM); };
	uloop_timeout_set(&t, 0);
	Watchdog w;
	EXPECT_EQ(SIGTERM, uloop_run());
	EXPECT_FALSE(w.fired);
	EXPECT_TRUE(uloop_cancelled);
}

TEST_F(Uloop, ChildProcessExitIsReported)
{
	struct Child {
		struct uloop_process p = {};
		int status = -1;
	} c;
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0)
		_exit(7);
	c.p.pid = pid;
	c.p.cb = [](struct uloop_process *p, int ret) {
		container_of(p, Child, p)->status = ret;
		uloop_end();
	};
	ASSERT_EQ(0, uloop_process_add(&c.p));
	EXPECT_EQ(-1, uloop_process_add(&c.p));
	Watchdog w;
	uloop_run();
	EXPECT_FALSE(w.fired);
	ASSERT_TRUE(WIFEXITED(c.status));
	EXPECT_EQ(7, WEXITSTATUS(c.status));
	EXPECT_FALSE(c.p.pending);
}

// Other threads hand data to the loop through a pipe; the callback runs on the loop's thread.
TEST_F(Uloop, ThreadHandsOverThroughPipe)
{
	int p[2];
	make_pipe(p);
	Reader r;
	r.fd.fd = p[0];
	r.fd.cb = [](struct uloop_fd *u, unsigned int) {
		Reader *rd = container_of(u, Reader, fd);
		char buf[64];
		ssize_t n;
		while ((n = read(u->fd, buf, sizeof(buf))) > 0)
			rd->data.append(buf, n);
		if (rd->data.size() >= 100)
			uloop_end();
	};
	uloop_fd_add(&r.fd, ULOOP_READ);
	std::thread producer([&] {
		for (int i = 0; i < 100; i++)
			if (write(p[1], "z", 1) != 1)
				abort();
	});
	Watchdog w;
	uloop_run();
	producer.join();
	EXPECT_FALSE(w.fired);
	EXPECT_EQ(std::string(100, 'z'), r.data);
}

TEST(UloopDone, CancelsTimersAndAllowsReinit)
{
	ASSERT_EQ(0, uloop_init());
	EXPECT_EQ(0, uloop_init());
	struct uloop_timeout t = {};
	uloop_timeout_set(&t, 1000);
	uloop_done();
	EXPECT_FALSE(t.pending);

	int p[2];
	ASSERT_EQ(0, pipe(p));
	struct uloop_fd fd = {};
	fd.fd = p[0];
	EXPECT_EQ(-1, uloop_fd_add(&fd, ULOOP_READ));	/* no loop */

	/* an fd left registered across uloop_done is taken up by the next loop */
	ASSERT_EQ(0, uloop_init());
	ASSERT_EQ(0, uloop_fd_add(&fd, ULOOP_READ));
	uloop_done();
	ASSERT_EQ(0, uloop_init());
	EXPECT_EQ(0, uloop_fd_add(&fd, ULOOP_READ | ULOOP_WRITE));
	uloop_fd_delete(&fd);
	uloop_done();
	close(p[0]);
	close(p[1]);
}

} // namespace
