/*
 * Event loop on epoll. Not thread-safe: everything runs on the thread that
 * calls uloop_run*; other threads hand work over through a pipe watched here.
 */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <sys/epoll.h>
#include <sys/wait.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <libubox/uloop.h>

/* At most this many events are fetched per epoll_wait. */
#define ULOOP_MAX_EVENTS 10

struct uloop_fd_event {
	/* Set to NULL when the fd is removed before its event is handed out. */
	struct uloop_fd *fd;
	unsigned int events;
};

/* Callbacks currently running, innermost first: lets a nested run see re-entry. */
struct uloop_fd_stack {
	struct uloop_fd_stack *next;
	/* Cleared when the fd is removed during its own callback, which stops any re-run. */
	struct uloop_fd *fd;
	/* Events that arrived for this fd while its callback was running. */
	unsigned int events;
};

bool uloop_cancelled = false;
/* Read by uloop_init to decide whether to install a SIGCHLD handler. */
bool uloop_handle_sigchld = true;
/* Told about each registration change with the new flags, 0 on removal. */
uloop_fd_handler uloop_fd_set_cb = NULL;

/* -1 outside uloop_init and uloop_done. */
static int poll_fd = -1;
static int waker_pipe[2] = { -1, -1 };
static struct uloop_fd waker_fd;
static int uloop_status;
/* How many uloop_run_timeout calls are currently active, counting nested ones. */
static int uloop_run_depth;
/* Set from the SIGCHLD handler; children are reaped later on the loop thread. */
static volatile sig_atomic_t do_sigchld;
static volatile sig_atomic_t pending_signal;

static struct uloop_fd_stack *fd_stack;
/* Fetched events not yet handed out: cur_fd indexes the next one and cur_nfds counts those left. */
static struct uloop_fd_event cur_fds[ULOOP_MAX_EVENTS];
static int cur_fd, cur_nfds;

/* Sorted by expiry time, earliest first. */
static LIST_HEAD(timeouts);
/* Sorted by ascending pid. */
static LIST_HEAD(processes);

static struct sigaction orig_sigint, orig_sigterm, orig_sigchld, orig_sigpipe;
/* Only handlers that were actually replaced are restored. */
static bool installed_sigint, installed_sigterm, installed_sigchld, installed_sigpipe;

/* ---- time ---- */

static void uloop_gettime(struct timeval *tv)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	tv->tv_sec = ts.tv_sec;
	tv->tv_usec = ts.tv_nsec / 1000;
}

static int64_t tv_diff(const struct timeval *t1, const struct timeval *t2)
{
	/* Milliseconds from t2 to t1, truncated: t1 = {5 s, 200000 us} and t2 = {3 s, 900000 us} give
	   2000 - 700 = 1300. */
	return (int64_t) (t1->tv_sec - t2->tv_sec) * 1000 +
	       (t1->tv_usec - t2->tv_usec) / 1000;
}

/* ---- fds ---- */

static int uloop_epoll_register(struct uloop_fd *fd, unsigned int flags)
{
	struct epoll_event ev = { 0 };
	int op = fd->registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;

	/* EPOLLRDHUP is always requested so a peer shutdown sets eof. */
	ev.events = EPOLLRDHUP;
	if (flags & ULOOP_READ)
		ev.events |= EPOLLIN;
	if (flags & ULOOP_WRITE)
		ev.events |= EPOLLOUT;
	if (flags & ULOOP_EDGE_TRIGGER)
		ev.events |= EPOLLET;
	/* epoll hands this pointer back to identify the uloop_fd. */
	ev.data.ptr = fd;

	/* still marked registered from before a uloop_done/uloop_init cycle */
	if (epoll_ctl(poll_fd, op, fd->fd, &ev) == 0)
		return 0;
	/* An fd marked registered that epoll no longer knows is added again. */
	if (op == EPOLL_CTL_MOD && errno == ENOENT)
		return epoll_ctl(poll_fd, EPOLL_CTL_ADD, fd->fd, &ev);
	return -1;
}

static void uloop_fd_unregister(struct uloop_fd *fd)
{
	struct uloop_fd_stack *cur;
	int i;

	/* drop fetched events not yet handed out, and stop a re-run of its callback */
	for (i = cur_fd; i < cur_fd + cur_nfds && i < ULOOP_MAX_EVENTS; i++) {
		if (cur_fds[i].fd == fd)
			cur_fds[i].fd = NULL;
	}
	for (cur = fd_stack; cur; cur = cur->next) {
		if (cur->fd == fd)
			cur->fd = NULL;
	}

	/* After uloop_done the epoll fd is gone, but the fd is still marked unregistered. */
	if (poll_fd >= 0)
		epoll_ctl(poll_fd, EPOLL_CTL_DEL, fd->fd, NULL);
	fd->registered = false;
	fd->flags = 0;
	if (uloop_fd_set_cb)
		uloop_fd_set_cb(fd, 0);
}

int uloop_fd_delete(struct uloop_fd *fd)
{
	/* Removing an fd that is not registered succeeds and does nothing. */
	if (!fd->registered)
		return 0;

	uloop_fd_unregister(fd);
	return 0;
}

int uloop_fd_add(struct uloop_fd *fd, unsigned int flags)
{
	int fl, ret;

	/* Flags with no event bits mean removal. */
	if (!(flags & ULOOP_EVENT_MASK))
		return uloop_fd_delete(fd);
	/* Registering needs uloop_init first. */
	if (poll_fd < 0)
		return -1;

	/* The fd is made nonblocking only on first registration, unless ULOOP_BLOCKING is given. */
	if (!fd->registered && !(flags & ULOOP_BLOCKING)) {
		fl = fcntl(fd->fd, F_GETFL, 0);
		if (fl >= 0 && !(fl & O_NONBLOCK))
			fcntl(fd->fd, F_SETFL, fl | O_NONBLOCK);
	}

	ret = uloop_epoll_register(fd, flags);
	if (ret < 0)
		return ret;

	if (uloop_fd_set_cb)
		uloop_fd_set_cb(fd, flags);

	fd->flags = flags;
	fd->registered = true;
	/* Re-adding clears eof and error left from earlier events. */
	fd->eof = false;
	fd->error = false;
	return 0;
}

static int uloop_fetch_events(int timeout)
{
	struct epoll_event events[ULOOP_MAX_EVENTS];
	int n, i;

	/* without uloop_init only timers can fire: just wait for the next one */
	if (poll_fd < 0)
		return poll(NULL, 0, timeout) < 0 ? -1 : 0;

	/* A negative timeout blocks until an event or a signal arrives. */
	n = epoll_wait(poll_fd, events, ULOOP_MAX_EVENTS, timeout);
	for (i = 0; i < n; i++) {
		struct uloop_fd *u = events[i].data.ptr;
		unsigned int ev = 0;

		if (events[i].events & (EPOLLERR | EPOLLHUP)) {
			u->error = true;
			/* Without ULOOP_ERROR_CB the fd is removed from epoll at once, so it cannot report the
			   error again. */
			if (!(u->flags & ULOOP_ERROR_CB)) {
				/* the handout below still reaches the callback once */
				epoll_ctl(poll_fd, EPOLL_CTL_DEL, u->fd, NULL);
				u->registered = false;
				u->flags = 0;
				if (uloop_fd_set_cb)
					uloop_fd_set_cb(u, 0);
			}
		}

		/* An event with none of these bits leaves its slot empty. */
		if (!(events[i].events & (EPOLLRDHUP | EPOLLIN | EPOLLOUT | EPOLLERR | EPOLLHUP))) {
			cur_fds[i].fd = NULL;
			continue;
		}

		if (events[i].events & EPOLLRDHUP)
			u->eof = true;
		if (events[i].events & EPOLLIN)
			ev |= ULOOP_READ;
		if (events[i].events & EPOLLOUT)
			ev |= ULOOP_WRITE;

		/* Slot i matches epoll's event i; run_events starts handing out from slot 0. */
		cur_fds[i].fd = u;
		cur_fds[i].events = ev;
	}

	/* A negative result, e.g. from EINTR, is treated as no events by the caller. */
	return n;
}

/* An edge-triggered fd whose callback is still on the stack gets its event buffered. */
static bool uloop_fd_stack_event(struct uloop_fd *fd, unsigned int events)
{
	struct uloop_fd_stack *cur;

	/* A level-triggered fd will report again on the next wait, so nothing is buffered. */
	if (!(fd->flags & ULOOP_EDGE_TRIGGER))
		return false;

	for (cur = fd_stack; cur; cur = cur->next) {
		if (cur->fd != fd)
			continue;
		/* The running callback is re-run with these events once it returns. */
		cur->events |= events | ULOOP_EVENT_BUFFERED;
		return true;
	}

	return false;
}

/* Hand out at most one fetched event; fetch a new batch only when none is left. */
static void uloop_run_events(int timeout)
{
	/* A new batch is fetched only when the previous one is used up, so nested runs take from the
	   same batch. */
	if (!cur_nfds) {
		cur_fd = 0;
		cur_nfds = uloop_fetch_events(timeout);
		if (cur_nfds < 0)
			cur_nfds = 0;
	}

	while (cur_nfds > 0) {
		struct uloop_fd_stack stack_cur;
		/* cur_fd advances before the callback, so a nested run resumes at the next event. */
		struct uloop_fd_event *ev = &cur_fds[cur_fd++];
		struct uloop_fd *fd = ev->fd;
		unsigned int events = ev->events;

		cur_nfds--;
		/* Entries dropped by removal or lacking a callback are skipped. */
		if (!fd || !fd->cb)
			continue;
		if (uloop_fd_stack_event(fd, events))
			continue;

		/* The frame lives on this stack and is pushed onto fd_stack so nested runs can detect
		   re-entry and buffer events. */
		stack_cur.next = fd_stack;
		stack_cur.fd = fd;
		fd_stack = &stack_cur;
		/* The callback re-runs while events were buffered during it and the fd was not removed. */
		do {
			stack_cur.events = 0;
			fd->cb(fd, events);
			events = stack_cur.events & ULOOP_EVENT_MASK;
		} while (stack_cur.fd && events);
		fd_stack = stack_cur.next;
		/* Only one callback runs per call, so timers and signals are checked between events. */
		return;
	}
}

/* ---- timeouts ---- */

int uloop_timeout_add(struct uloop_timeout *timeout)
{
	struct uloop_timeout *tmp;
	struct list_head *h = &timeouts;

	/* A timer already pending is refused, not moved. */
	if (timeout->pending)
		return -1;

	/* after every timer due no later: equal expiry keeps insertion order */
	list_for_each_entry(tmp, &timeouts, list) {
		/* The insert point is the first timer due strictly later: with timers at 100, 200, 200, a
		   new one at 200 goes last. */
		if (tv_diff(&tmp->time, &timeout->time) > 0) {
			h = &tmp->list;
			break;
		}
	}

	/* Adding before the list head appends at the end when no later timer exists. */
	list_add_tail(&timeout->list, h);
	timeout->pending = true;
	return 0;
}

int uloop_timeout_set(struct uloop_timeout *timeout, int msecs)
{
	struct timeval *time = &timeout->time;

	/* Setting a pending timer re-arms it from now. */
	if (timeout->pending)
		uloop_timeout_cancel(timeout);

	uloop_gettime(time);
	/* 1500 ms adds 1 s and 500000 us; a carry past one second is folded into tv_sec below. */
	time->tv_sec += msecs / 1000;
	time->tv_usec += (msecs % 1000) * 1000;
	if (time->tv_usec >= 1000000) {
		time->tv_sec++;
		time->tv_usec -= 1000000;
	} else if (time->tv_usec < 0) {
		time->tv_sec--;
		time->tv_usec += 1000000;
	}

	return uloop_timeout_add(timeout);
}

int uloop_timeout_cancel(struct uloop_timeout *timeout)
{
	if (!timeout->pending)
		return -1;

	list_del(&timeout->list);
	timeout->pending = false;
	return 0;
}

int64_t uloop_timeout_remaining64(struct uloop_timeout *timeout)
{
	struct timeval now;

	/* A timer that is not pending reports -1. */
	if (!timeout->pending)
		return -1;

	uloop_gettime(&now);
	return tv_diff(&timeout->time, &now);
}

int uloop_timeout_remaining(struct uloop_timeout *timeout)
{
	int64_t td = uloop_timeout_remaining64(timeout);

	/* The 64-bit difference is clamped to the int range. */
	if (td > INT_MAX)
		return INT_MAX;
	if (td < INT_MIN)
		return INT_MIN;
	return (int) td;
}

int uloop_get_next_timeout(void)
{
	struct uloop_timeout *timeout;
	struct timeval now;
	int64_t diff;

	/* -1 means there is no timer, so the wait has no limit. */
	if (list_empty(&timeouts))
		return -1;

	uloop_gettime(&now);
	timeout = list_first_entry(&timeouts, struct uloop_timeout, list);
	diff = tv_diff(&timeout->time, &now);
	/* An overdue timer gives 0 so the wait returns at once. */
	if (diff < 0)
		return 0;
	if (diff > INT_MAX)
		return INT_MAX;
	return (int) diff;
}

static void uloop_process_timeouts(void)
{
	struct uloop_timeout *t;
	struct timeval now;

	if (list_empty(&timeouts))
		return;

	uloop_gettime(&now);
	while (!list_empty(&timeouts)) {
		t = list_first_entry(&timeouts, struct uloop_timeout, list);
		/* The list is sorted, so the first timer not yet due ends the pass. */
		if (tv_diff(&t->time, &now) > 0)
			break;

		/* un-pended first so the callback may re-arm it */
		uloop_timeout_cancel(t);
		if (t->cb)
			t->cb(t);
	}
}

static void uloop_clear_timeouts(void)
{
	struct uloop_timeout *t, *tmp;

	/* Timers are only unlinked; their callbacks are not called. */
	list_for_each_entry_safe(t, tmp, &timeouts, list)
		uloop_timeout_cancel(t);
}

/* ---- processes ---- */

int uloop_process_add(struct uloop_process *p)
{
	struct uloop_process *tmp;
	struct list_head *h = &processes;

	if (p->pending)
		return -1;

	/* Ascending pid order lets reaping stop early. */
	list_for_each_entry(tmp, &processes, list) {
		if (tmp->pid > p->pid) {
			h = &tmp->list;
			break;
		}
	}

	list_add_tail(&p->list, h);
	p->pending = true;
	return 0;
}

int uloop_process_delete(struct uloop_process *p)
{
	if (!p->pending)
		return -1;

	list_del(&p->list);
	p->pending = false;
	return 0;
}

static void uloop_handle_processes(void)
{
	struct uloop_process *p, *tmp;
	pid_t pid;
	int ret;

	/* Cleared before reaping, so a SIGCHLD arriving during it sets the flag again. */
	do_sigchld = 0;
	for (;;) {
		/* WNOHANG reaps every exited child without blocking. */
		pid = waitpid(-1, &ret, WNOHANG);
		if (pid < 0 && errno == EINTR)
			continue;
		/* 0 means no more exited children, and a negative value means none are left to wait for. */
		if (pid <= 0)
			return;

		list_for_each_entry_safe(p, tmp, &processes, list) {
			/* The list is sorted, so lower pids are skipped and the first higher pid ends the
			   search. */
			if (p->pid < pid)
				continue;
			if (p->pid > pid)
				break;

			/* Removed before the callback so the callback may add it again. */
			uloop_process_delete(p);
			p->cb(p, ret);
		}
	}
}

static void uloop_clear_processes(void)
{
	struct uloop_process *p, *tmp;

	list_for_each_entry_safe(p, tmp, &processes, list)
		uloop_process_delete(p);
}

/* ---- signals and the wake-up pipe ---- */

static void uloop_wake(void)
{
	/* errno is saved and restored so the handler does not disturb the code it interrupted. */
	int saved = errno;
	char c = 'w';

	/* The write end is nonblocking, so a full pipe makes the write fail instead of blocking the
	   handler. */
	if (waker_pipe[1] >= 0 && write(waker_pipe[1], &c, 1) < 0) {
		/* pipe full: a wake-up is already pending */
	}
	errno = saved;
}

static void uloop_handle_sigint(int signo)
{
	/* The signal number becomes the run's return status. */
	pending_signal = signo;
	uloop_wake();
}

static void uloop_sigchld(int signo)
{
	(void) signo;
	do_sigchld = 1;
	uloop_wake();
}

/*
 * Signal handlers only set flags and wake the loop; the loop converts a
 * termination signal into status + uloop_cancelled on its own thread.
 */
static void uloop_take_signal(void)
{
	if (!pending_signal)
		return;

	/* The run returns the signal number, and the cancelled flag ends it. */
	uloop_status = pending_signal;
	pending_signal = 0;
	uloop_cancelled = true;
}

static void waker_consume(struct uloop_fd *fd, unsigned int events)
{
	char buf[16];

	(void) events;
	/* The pipe is drained completely, so several wake-ups collapse into one. */
	while (read(fd->fd, buf, sizeof(buf)) > 0)
		;
	uloop_take_signal();
}

static void uloop_install_handler(int signum, void (*handler)(int), struct sigaction *old,
				  bool *installed, bool only_default)
{
	struct sigaction s;

	/* The old action is saved whether or not a new one is installed. */
	if (sigaction(signum, NULL, old) < 0)
		return;
	/* With only_default set, a handler the application installed is left alone. */
	if (only_default && old->sa_handler != SIG_DFL)
		return;

	memset(&s, 0, sizeof(s));
	s.sa_handler = handler;
	/* SA_RESTART restarts system calls interrupted by these signals. */
	s.sa_flags = SA_RESTART;
	sigemptyset(&s.sa_mask);
	/* The handler counts as installed only if sigaction succeeded, so restore touches only what
	   was changed. */
	if (sigaction(signum, &s, NULL) == 0)
		*installed = true;
}

static void uloop_restore_handler(int signum, struct sigaction *old, bool *installed)
{
	if (!*installed)
		return;
	sigaction(signum, old, NULL);
	*installed = false;
}

static void uloop_setup_signals(bool add)
{
	if (add) {
		uloop_install_handler(SIGINT, uloop_handle_sigint, &orig_sigint, &installed_sigint, true);
		uloop_install_handler(SIGTERM, uloop_handle_sigint, &orig_sigterm, &installed_sigterm, true);
		/* SIGCHLD replaces any existing handler, not only the default one. */
		if (uloop_handle_sigchld)
			uloop_install_handler(SIGCHLD, uloop_sigchld, &orig_sigchld, &installed_sigchld, false);
		/* Ignoring SIGPIPE makes writes to a closed pipe or socket return an error instead of
		   ending the process. */
		uloop_install_handler(SIGPIPE, SIG_IGN, &orig_sigpipe, &installed_sigpipe, true);
	} else {
		uloop_restore_handler(SIGINT, &orig_sigint, &installed_sigint);
		uloop_restore_handler(SIGTERM, &orig_sigterm, &installed_sigterm);
		uloop_restore_handler(SIGCHLD, &orig_sigchld, &installed_sigchld);
		uloop_restore_handler(SIGPIPE, &orig_sigpipe, &installed_sigpipe);
	}
}

/* ---- init, run, done ---- */

int uloop_init(void)
{
	/* Calling it again after a successful init does nothing. */
	if (poll_fd >= 0)
		return 0;

	poll_fd = epoll_create1(EPOLL_CLOEXEC);
	if (poll_fd < 0)
		return -1;

	/* Both ends are nonblocking: the handler's write cannot block, and draining stops when the
	   pipe is empty. */
	if (pipe2(waker_pipe, O_CLOEXEC | O_NONBLOCK) < 0) {
		close(poll_fd);
		poll_fd = -1;
		return -1;
	}

	memset(&waker_fd, 0, sizeof(waker_fd));
	waker_fd.fd = waker_pipe[0];
	waker_fd.cb = waker_consume;
	/* The wake-up pipe is watched like any other fd. */
	if (uloop_fd_add(&waker_fd, ULOOP_READ) < 0) {
		close(waker_pipe[0]);
		close(waker_pipe[1]);
		waker_pipe[0] = waker_pipe[1] = -1;
		close(poll_fd);
		poll_fd = -1;
		return -1;
	}

	/* Handlers are installed only after the pipe exists, so they can wake the loop. */
	uloop_setup_signals(true);
	return 0;
}

bool uloop_cancelling(void)
{
	return uloop_run_depth > 0 && uloop_cancelled;
}

int uloop_run_timeout(int timeout)
{
	int next_time;

	uloop_run_depth++;
	/* Each run starts with status 0 and no cancellation. */
	uloop_status = 0;
	uloop_cancelled = false;

	do {
		/* On each pass timers run first, then children are reaped, then signals are checked, and
		   only then does the loop wait. */
		uloop_process_timeouts();
		if (do_sigchld)
			uloop_handle_processes();
		uloop_take_signal();
		if (uloop_cancelled)
			break;

		next_time = uloop_get_next_timeout();
		/* A finite timeout caps the wait: with 50 and the next timer in 200 the loop waits 50, and
		   with no timer at all it also waits 50. */
		if (timeout >= 0 && (next_time < 0 || timeout < next_time))
			next_time = timeout;
		uloop_run_events(next_time);
	} while (!uloop_cancelled && timeout < 0);

	uloop_run_depth--;
	/* Returns the number of the signal that ended the run, or 0. */
	return uloop_status;
}

void uloop_done(void)
{
	uloop_setup_signals(false);

	if (waker_fd.registered)
		uloop_fd_delete(&waker_fd);
	if (poll_fd >= 0) {
		close(poll_fd);
		poll_fd = -1;
	}
	if (waker_pipe[0] >= 0) {
		close(waker_pipe[0]);
		close(waker_pipe[1]);
		waker_pipe[0] = waker_pipe[1] = -1;
	}
	/* Events fetched but not yet handed out are discarded. */
	cur_nfds = 0;
	cur_fd = 0;

	/* Pending timers and processes are unlinked without calling their callbacks. */
	uloop_clear_timeouts();
	uloop_clear_processes();
}
