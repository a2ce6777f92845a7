/* Lines reach the system log as syslog(3) would send them: one datagram
 * "<PRI>Mmm dd hh:mm:ss ident[pid]: text" to /dev/log, but over a socket of
 * the library's own. openlog is never called, so the identity and options
 * that the program gave syslog(3) (a plug-in host's, say) stay its own.
 *
 * Settings belong to modules: the program and each shared object it loaded.
 * logger_init sets those of the module its ident lies in, else of the
 * module it is called from; a line takes the settings of the module its
 * format lies in, else of the module _log is called from, else the
 * defaults. A literal lives in the read-only data of the module whose code
 * wrote it, and unlike a return address it survives a caller's tail call.
 * So two plug-ins in one host keep their own names and thresholds. Module
 * records are never freed: an unloaded module leaves a few bytes behind. */
#define _GNU_SOURCE
#include "logger.h"

#include <errno.h>
#include <link.h>
#include <paths.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

struct logger_module {
	struct logger_module *next;
	uintptr_t lo, hi;	/* mapped span */
	int own;		/* logger_init was called for it; else the defaults apply */
	int level;
	int flag;
	char *ident;		/* NULL: the program's name */
};

static pthread_mutex_t logger_lock = PTHREAD_MUTEX_INITIALIZER;
static struct logger_module logger_defaults = {
	.own = 1,
	.level = LOGGER_DEFAULT_LEVEL,
	.flag = LOGGER_FLAG_SYSLOG,
};
static struct logger_module *logger_modules;
static int logger_fd = -1;

static const int logger_priority[] = {
	[LOGGER_TRACE] = LOG_DEBUG,
	[LOGGER_INFO] = LOG_INFO,
	[LOGGER_NOTICE] = LOG_NOTICE,
	[LOGGER_WARNING] = LOG_WARNING,
	[LOGGER_ERROR] = LOG_ERR,
	[LOGGER_ASSERT] = LOG_CRIT,
};

static const char logger_month[12][4] = {
	"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
};

static inline int logger_clamp(int level)
{
	return level < LOGGER_TRACE ? LOGGER_TRACE :
	       level > LOGGER_ASSERT ? LOGGER_ASSERT : level;
}

static inline const char *logger_ident(const struct logger_module *m)
{
	return m->ident ? m->ident : program_invocation_short_name;
}

struct logger_span {
	uintptr_t addr, lo, hi;
	int found;
};

static int logger_span_cb(struct dl_phdr_info *info, size_t size, void *arg)
{
	struct logger_span *s = arg;
	uintptr_t lo = UINTPTR_MAX, hi = 0;
	int i;

	(void) size;
	for (i = 0; i < info->dlpi_phnum; i++) {
		const ElfW(Phdr) *ph = &info->dlpi_phdr[i];
		uintptr_t start = info->dlpi_addr + ph->p_vaddr;

		if (ph->p_type != PT_LOAD)
			continue;
		if (start < lo)
			lo = start;
		if (start + ph->p_memsz > hi)
			hi = start + ph->p_memsz;
	}
	if (s->addr < lo || s->addr >= hi)
		return 0;
	s->lo = lo;
	s->hi = hi;
	s->found = 1;
	return 1;
}

/* Caller holds logger_lock. */
static struct logger_module *logger_find(uintptr_t addr)
{
	struct logger_module *m;

	for (m = logger_modules; m && (addr < m->lo || addr >= m->hi); m = m->next)
		;
	return m;
}

/* The record of the module that addr lies in, made on first sight from the
 * loader's list. NULL when addr lies in no module, or (with *failed set)
 * when there is no memory for a record. */
static struct logger_module *logger_module_at(const void *addr, int *failed)
{
	struct logger_span span = { .addr = (uintptr_t) addr };
	struct logger_module *m;

	pthread_mutex_lock(&logger_lock);
	m = logger_find(span.addr);
	pthread_mutex_unlock(&logger_lock);
	if (m)
		return m;
	/* outside our lock: this takes the loader's */
	dl_iterate_phdr(logger_span_cb, &span);
	if (!span.found)
		return NULL;

	pthread_mutex_lock(&logger_lock);
	m = logger_find(span.addr);
	if (!m && (m = calloc(1, sizeof(*m)))) {
		m->lo = span.lo;
		m->hi = span.hi;
		m->next = logger_modules;
		logger_modules = m;
	}
	pthread_mutex_unlock(&logger_lock);
	if (!m && failed)
		*failed = 1;
	return m;
}

/* Caller holds logger_lock. */
static inline struct logger_module *logger_settings(struct logger_module *m)
{
	return m->own ? m : &logger_defaults;
}

int logger_init(int level, int flag, const char *ident)
{
	const void *caller = __builtin_return_address(0);
	struct logger_module *m;
	char *old = NULL;
	int failed = 0;

	if (!ident || !*ident || (flag != 0 && flag != LOGGER_FLAG_SYSLOG))
		return -1;
	m = logger_module_at(ident, &failed);
	if (!m && !failed)
		m = logger_module_at(caller, &failed);
	if (failed)
		return -1;
	if (!m)
		m = &logger_defaults;

	pthread_mutex_lock(&logger_lock);
	if (!m->ident || strcmp(m->ident, ident)) {
		char *copy = strdup(ident);

		if (!copy) {
			pthread_mutex_unlock(&logger_lock);
			return -1;
		}
		old = m->ident;
		m->ident = copy;
	}
	m->level = logger_clamp(level);
	m->flag = flag;
	m->own = 1;
	pthread_mutex_unlock(&logger_lock);

	free(old);
	return 0;
}

static int logger_connect(void)
{
	struct sockaddr_un sun = { .sun_family = AF_UNIX };
	int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);

	if (fd < 0)
		return -1;
	snprintf(sun.sun_path, sizeof(sun.sun_path), "%s", _PATH_LOG);
	if (connect(fd, (struct sockaddr *) &sun, sizeof(sun))) {
		close(fd);
		return -1;
	}
	return fd;
}

/* Caller holds logger_lock. Without a collector the line is dropped, as
 * syslog(3) drops it. */
static void logger_send(const struct logger_module *m, int level, const char *line, size_t len)
{
	char head[320];
	struct tm tm;
	time_t now = time(NULL);
	int n, attempt;

	localtime_r(&now, &tm);
	n = snprintf(head, sizeof(head), "<%d>%s %2d %02d:%02d:%02d %.255s[%d]: ",
		     LOG_DAEMON | logger_priority[level], logger_month[tm.tm_mon], tm.tm_mday,
		     tm.tm_hour, tm.tm_min, tm.tm_sec, logger_ident(m), (int) getpid());
	if (n < 0)
		return;
	if ((size_t) n >= sizeof(head))
		n = sizeof(head) - 1;

	struct iovec iov[2] = {
		{ .iov_base = head, .iov_len = (size_t) n },
		{ .iov_base = (void *) line, .iov_len = len },
	};
	struct msghdr msg = { .msg_iov = iov, .msg_iovlen = 2 };

	/* a collector that was restarted needs a fresh connection */
	for (attempt = 0; attempt < 2; attempt++) {
		if (logger_fd < 0 && (logger_fd = logger_connect()) < 0)
			return;
		if (sendmsg(logger_fd, &msg, MSG_NOSIGNAL) >= 0)
			return;
		close(logger_fd);
		logger_fd = -1;
	}
}

static void logger_write(struct logger_module *m, int level, const char *line, size_t len)
{
	pthread_mutex_lock(&logger_lock);
	m = logger_settings(m);
	if (level < m->level) {
		/* threshold raised while the line was being formatted */
	} else if (m->flag & LOGGER_FLAG_SYSLOG) {
		logger_send(m, level, line, len);
	} else {
		fprintf(stderr, "%s: %s\n", logger_ident(m), line);
		fflush(stderr);
	}
	pthread_mutex_unlock(&logger_lock);
}

void _log(int level, const char *fmt, ...)
{
	const void *caller = __builtin_return_address(0);
	struct logger_module *m;
	char stack[512], *line = stack;
	va_list ap;
	int len, threshold;

	if (!fmt)
		return;
	level = logger_clamp(level);
	if (!(m = logger_module_at(fmt, NULL)) && !(m = logger_module_at(caller, NULL)))
		m = &logger_defaults;
	pthread_mutex_lock(&logger_lock);
	threshold = logger_settings(m)->level;
	pthread_mutex_unlock(&logger_lock);
	if (level < threshold)
		return;

	va_start(ap, fmt);
	len = vsnprintf(stack, sizeof(stack), fmt, ap);
	va_end(ap);
	if (len < 0)
		return;
	if ((size_t) len >= sizeof(stack)) {
		line = malloc((size_t) len + 1);
		if (!line)
			return;
		va_start(ap, fmt);
		vsnprintf(line, (size_t) len + 1, fmt, ap);
		va_end(ap);
	}

	while (len > 0 && line[len - 1] == '\n')
		line[--len] = 0;
	logger_write(m, level, line, (size_t) len);

	if (line != stack)
		free(line);
}
