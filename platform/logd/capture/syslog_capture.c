/*
 * Reads back a log file written by the collector and visits or counts the lines appended after a
 * recorded offset. syslog_capture_begin stores the file name and its current size. Each
 * syslog_capture_foreach call reopens the file, seeks to that offset, parses each complete line,
 * filters it by pid and regex, and hands a copy to a callback. The wait functions call foreach
 * every 10 ms until enough lines match or a monotonic deadline passes, so no file stays open
 * between calls.
 */
#define _GNU_SOURCE
#include "syslog_capture.h"
#include "logline.h"

#include <regex.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

int syslog_capture_begin(struct syslog_capture *c, const char *file)
{
	struct stat st;

	if (!file)
		file = getenv("FB_SYSLOG_FILE");
	if (!file || snprintf(c->file, sizeof(c->file), "%s", file) >= (int) sizeof(c->file))
		return -1;
	/* A file that does not exist yet marks offset 0, so every line of a file created later is
	   read. */
	c->start = stat(file, &st) == 0 ? (long long) st.st_size : 0;
	return 0;
}

int syslog_capture_foreach(const struct syslog_capture *c, pid_t pid, const char *pattern,
			   int (*fn)(const struct syslog_entry *e, void *arg), void *arg)
{
	struct syslog_entry *e;
	struct logline l;
	char *line = NULL;
	size_t cap = 0;
	regex_t re;
	int n = 0;
	FILE *in;

	if (pattern && regcomp(&re, pattern, REG_EXTENDED | REG_NOSUB))
		return -1;
	in = fopen(c->file, "r");
	/* The entry is heap-allocated because its message buffer is 8192 bytes. If fopen or malloc
	   fails, the loop never runs and 0 is returned. */
	e = malloc(sizeof(*e));
	/* a file shorter than the mark was started afresh: read it all */
	if (in && e && fseeko(in, 0, SEEK_END) == 0 && ftello(in) >= c->start)
		fseeko(in, c->start, SEEK_SET);
	else if (in)
		rewind(in);

	while (in && e && getline(&line, &cap, in) > 0) {
		/* Nothing past a partial last line is read; the next call rereads from the same start
		   offset and picks the line up once it is complete. */
		if (line[strlen(line) - 1] != '\n')
			break;	/* still being written */
		/* Lines that do not parse are skipped rather than counted. */
		if (!logline_parse_file(&l, line) || (pid && l.pid != pid) ||
		    (pattern && regexec(&re, l.message, 0, NULL, 0)))
			continue;
		e->sec = l.sec;
		e->usec = l.usec;
		e->priority = l.priority;
		e->pid = l.pid;
		snprintf(e->ident, sizeof(e->ident), "%s", l.ident);
		snprintf(e->message, sizeof(e->message), "%s", l.message);
		n++;
		/* n is counted before fn is asked, so a line that makes fn stop is still included. */
		if (fn && fn(e, arg))
			break;
	}
	free(line);
	free(e);
	if (in)
		fclose(in);
	if (pattern)
		regfree(&re);
	return n;
}

int syslog_capture_count(const struct syslog_capture *c, pid_t pid, const char *pattern)
{
	return syslog_capture_foreach(c, pid, pattern, NULL, NULL);
}

static int copy_first(const struct syslog_entry *e, void *arg)
{
	/* Returning 1 stops foreach at the earliest match, so *out holds the first matching line in
	   file order. */
	if (arg)
		memcpy(arg, e, sizeof(*e));
	return 1;
}

static long long now_ms(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

/* Polls the file until the condition holds or the deadline passes. */
static int wait_for(const struct syslog_capture *c, pid_t pid, const char *pattern, int n,
		    int timeout_ms, struct syslog_entry *out)
{
	long long deadline = now_ms() + timeout_ms;
	struct timespec tick = { 0, 10 * 1000000 };

	for (;;) {
		/* Only the single-line wait copies an entry; for larger n, counting is enough. */
		int got = n == 1 ? syslog_capture_foreach(c, pid, pattern, copy_first, out)
				 : syslog_capture_count(c, pid, pattern);

		if (got < 0)
			return -1;
		if (got >= n)
			return 0;
		if (now_ms() >= deadline)
			return -1;
		nanosleep(&tick, NULL);
	}
}

int syslog_capture_wait(const struct syslog_capture *c, pid_t pid, const char *pattern,
			int timeout_ms, struct syslog_entry *out)
{
	return wait_for(c, pid, pattern, 1, timeout_ms, out);
}

int syslog_capture_wait_count(const struct syslog_capture *c, pid_t pid, const char *pattern,
			      int n, int timeout_ms)
{
	return wait_for(c, pid, pattern, n, timeout_ms, NULL);
}
