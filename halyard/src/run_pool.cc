#include "run_pool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <chrono>
#include <deque>
#include <exception>
#include <list>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

extern "C" {
#include <libubox/uloop.h>
}

#include <opendnp3/channel/ChannelRetry.h>

#include "debug.h"

namespace halyard {

namespace {

class RunPool {
public:
	RunPool();
	// At the host's exit, after its loop and bus connection are gone: runs
	// still going are cancelled and joined, their requests dropped unanswered.
	~RunPool();
	RunPool(const RunPool &) = delete;
	RunPool &operator=(const RunPool &) = delete;

	void submit(std::unique_ptr<Run> run);

private:
	struct Active {
		std::unique_ptr<Run> run;
		std::thread thread;
	};

	void pump();
	void start(std::unique_ptr<Run> run);
	void worker(Run *run);
	void reap();
	void arm_timer();

	static void on_wake(struct uloop_fd *fd, unsigned int events);
	static void on_deadline(struct uloop_timeout *t);

	// Loop thread only.
	int pipe_[2] = { -1, -1 };
	struct uloop_fd wake_ = {};
	struct uloop_timeout timer_ = {};
	std::deque<std::unique_ptr<Run>> waiting_;
	std::list<Active> active_;
	std::set<std::string> busy_;

	// Runs whose work is done, handed over by their worker threads.
	std::mutex mutex_;
	std::vector<Run *> finished_;
};

RunPool &pool();

RunPool::RunPool()
{
	// Built before the pool, so the library's retry strategy is destroyed
	// after the pool has joined the runs that use it.
	opendnp3::ChannelRetry::Default();

	if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK)) {
		debug_trace(TRACE_ERROR, "run_submit", "%s -> Cannot create the run pipe");
		pipe_[0] = pipe_[1] = -1;
		return;
	}
	wake_.fd = pipe_[0];
	wake_.cb = on_wake;
	uloop_fd_add(&wake_, ULOOP_READ);
	timer_.cb = on_deadline;
}

RunPool::~RunPool()
{
	// The loop is gone: nothing here may call uloop or libubus any more.
	for (auto &a : active_)
		a.run->signal->cancel();
	for (auto &a : active_)
		if (a.thread.joinable())
			a.thread.join();
	for (int fd : pipe_)
		if (fd >= 0)
			close(fd);
}

void RunPool::submit(std::unique_ptr<Run> run)
{
	if (pipe_[0] < 0) {
		run->refuse(kTooManyRuns);
		return;
	}
	if (waiting_.size() >= kMaxWaiting) {
		debug_trace(TRACE_WARNING, "run_submit", "%s -> %zu runs waiting: refused", waiting_.size());
		run->refuse(kTooManyRuns);
		return;
	}
	waiting_.push_back(std::move(run));
	pump();
}

// Starts waiting runs in their order where limit and endpoint allow, and
// refuses the ones whose deadline passed meanwhile.
void RunPool::pump()
{
	auto now = Run::clock::now();

	for (auto it = waiting_.begin(); it != waiting_.end();) {
		Run &r = **it;
		if (active_.size() < kMaxRuns && !busy_.count(r.endpoint)) {
			auto run = std::move(*it);
			it = waiting_.erase(it);
			start(std::move(run));
		} else if (r.deadline <= now) {
			auto run = std::move(*it);
			it = waiting_.erase(it);
			debug_trace(TRACE_WARNING, "run_submit", "%s -> No turn for a run on %s", run->endpoint.c_str());
			run->refuse(kBusyEndpoint);
		} else {
			++it;
		}
	}
	arm_timer();
}

void RunPool::start(std::unique_ptr<Run> run)
{
	Run *r = run.get();

	active_.push_back({ std::move(run), std::thread() });
	try {
		active_.back().thread = std::thread(&RunPool::worker, this, r);
	} catch (const std::exception &e) {
		debug_trace(TRACE_ERROR, "run_submit", "%s -> Cannot start a run: %s", e.what());
		auto failed = std::move(active_.back().run);
		active_.pop_back();
		failed->refuse(kTooManyRuns);
		return;
	}
	busy_.insert(r->endpoint);
}

void RunPool::worker(Run *run)
{
	try {
		run->work();
	} catch (...) {
		debug_trace(TRACE_ERROR, "run_submit", "%s -> unexpected exception in a run");
	}
	{
		std::lock_guard<std::mutex> lock(mutex_);
		finished_.push_back(run);
	}
	// A full pipe already holds a wake-up: the loop takes every finished run.
	char c = 0;
	if (write(pipe_[1], &c, 1) < 0) {
	}
}

void RunPool::reap()
{
	char buf[64];
	while (read(pipe_[0], buf, sizeof(buf)) > 0) {
	}

	std::vector<Run *> done;
	{
		std::lock_guard<std::mutex> lock(mutex_);
		done.swap(finished_);
	}
	for (Run *r : done) {
		auto it = std::find_if(active_.begin(), active_.end(), [r](const Active &a) { return a.run.get() == r; });
		if (it == active_.end())
			continue;
		// The worker has only its return left: the thread is gone before the answer.
		it->thread.join();
		auto run = std::move(it->run);
		active_.erase(it);
		busy_.erase(run->endpoint);
		run->finish();
	}
	pump();
}

void RunPool::arm_timer()
{
	if (waiting_.empty()) {
		uloop_timeout_cancel(&timer_);
		return;
	}
	auto first = std::min_element(waiting_.begin(), waiting_.end(), [](const auto &a, const auto &b) {
				     return a->deadline < b->deadline;
			     })->get()->deadline;
	auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(first - Run::clock::now()).count();
	uloop_timeout_set(&timer_, static_cast<int>(std::max<long long>(0, std::min<long long>(ms + 1, 3600000))));
}

void RunPool::on_wake(struct uloop_fd *, unsigned int)
{
	pool().reap();
}

void RunPool::on_deadline(struct uloop_timeout *)
{
	pool().pump();
}

RunPool &pool()
{
	static RunPool p;
	return p;
}

} // namespace

std::string tcp_endpoint(const char *ip, int port)
{
	return std::string("tcp ") + ip + ":" + std::to_string(static_cast<uint16_t>(port));
}

std::string serial_endpoint(const char *device)
{
	char *real = realpath(device, nullptr);
	std::string name = std::string("serial ") + (real ? real : device);
	free(real);
	return name;
}

void run_submit(std::unique_ptr<Run> run)
{
	pool().submit(std::move(run));
}

} // namespace halyard
