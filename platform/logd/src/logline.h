/* One collected system-log line: the syslog datagram as received, and the
 * line that logd appends to its file for it.
 *
 * File line: "<sec>.<usec>\t<priority>\t<ident>\t<pid>\t<message>\n", with
 * the numeric priority (facility * 8 + severity), the pid of the sending
 * process, and control characters and backslashes in ident and message
 * written as "\ooo" so that a line stays a line. */
#ifndef LOGLINE_H
#define LOGLINE_H

#include <stdbool.h>
#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LOGLINE_IDENT_MAX 64

struct logline {
	long long sec;
	long usec;
	int priority;
	pid_t pid;
	char ident[LOGLINE_IDENT_MAX];
	const char *message;	/* points into the parsed buffer */
	size_t message_len;
};

/* Splits a datagram "<PRI>[Mmm dd hh:mm:ss ]ident[[pid]]: message" into
 * priority, ident and message; a part that is absent stays at its default
 * (user.notice, empty ident, the whole text as message). The claimed pid
 * is ignored: the receiver knows the real one. Trailing newlines and NULs
 * are dropped from the message. */
void logline_parse_datagram(struct logline *l, const char *buf, size_t len);

/* Writes the file line for l into out (size bytes incl. NUL, at least 64);
 * a message too long for out is cut. Returns the length written. */
size_t logline_format(const struct logline *l, char *out, size_t size);

/* Parses a file line in place (decoding the escapes); false when the line
 * is not one that logline_format writes. */
bool logline_parse_file(struct logline *l, char *line);

/* "daemon.err" style name of a priority, as logread prints it. */
void logline_priority_name(int priority, char *out, size_t size);

#ifdef __cplusplus
}
#endif

#endif
