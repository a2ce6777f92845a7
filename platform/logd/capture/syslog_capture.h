/* Test helper: what the system-log collector (logd, fixture "syslog")
 * wrote, read back from its file so that tests assert on the real log.
 *
 * Typical use: syslog_capture_begin(&c, NULL) before the code under test
 * runs, then syslog_capture_wait(&c, pid, "pattern", 5000, &entry). To show
 * that a line was NOT written, log a marker after it from the same process,
 * wait for the marker (a process's lines arrive in order) and then expect
 * syslog_capture_count(...) == 0. */
#ifndef SYSLOG_CAPTURE_H
#define SYSLOG_CAPTURE_H

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

struct syslog_capture {
	char file[4096];
	long long start;	/* file offset where this capture begins */
};

struct syslog_entry {
	long long sec;
	long usec;
	int priority;		/* facility * 8 + severity */
	pid_t pid;		/* the sending process */
	char ident[64];
	char message[8192];	/* cut when longer */
};

/* Starts a capture at the current end of file (FB_SYSLOG_FILE when file
 * is NULL). 0 on success, -1 when no file is named. */
int syslog_capture_begin(struct syslog_capture *c, const char *file);

/* Calls fn for every line since the start from pid (0: any process) whose
 * message matches the extended regex pattern (NULL: any), in file order;
 * fn returns non-zero to stop. Returns the number of lines passed to fn,
 * or -1 for a bad pattern. */
int syslog_capture_foreach(const struct syslog_capture *c, pid_t pid, const char *pattern,
			   int (*fn)(const struct syslog_entry *e, void *arg), void *arg);

int syslog_capture_count(const struct syslog_capture *c, pid_t pid, const char *pattern);

/* Waits up to timeout_ms for a first such line and copies it to *out when
 * out is not NULL. 0 when found, -1 on time-out or a bad pattern. */
int syslog_capture_wait(const struct syslog_capture *c, pid_t pid, const char *pattern,
			int timeout_ms, struct syslog_entry *out);

/* Waits until at least n such lines have arrived; 0 or -1 as above. */
int syslog_capture_wait_count(const struct syslog_capture *c, pid_t pid, const char *pattern,
			      int n, int timeout_ms);

#ifdef __cplusplus
}
#endif

#endif
