/* Datagram and file-line codec shared by logd, logread and the test helper. */
#include "logline.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Kept when the datagram has no valid "<pri>" prefix. */
#define DEFAULT_PRIORITY (1 * 8 + 5)	/* user.notice, as syslog(3) assumes */

static const char *const facilities[24] = {
	"kern", "user", "mail", "daemon", "auth", "syslog", "lpr", "news",
	"uucp", "cron", "authpriv", "ftp", "ntp", "security", "console", "cron2",
	"local0", "local1", "local2", "local3", "local4", "local5", "local6", "local7",
};

static const char *const severities[8] = {
	"emerg", "alert", "crit", "err", "warn", "notice", "info", "debug",
};

/* "Mmm dd hh:mm:ss " as RFC 3164 senders put it before the tag. */
static bool is_timestamp(const char *p, size_t len)
{
	return len >= 16 && isalpha((unsigned char) p[0]) && p[3] == ' ' &&
	       p[6] == ' ' && p[9] == ':' && p[12] == ':' && p[15] == ' ';
}

void logline_parse_datagram(struct logline *l, const char *buf, size_t len)
{
	const char *p = buf, *end = buf + len, *tag;
	size_t n;

	memset(l, 0, sizeof(*l));
	l->priority = DEFAULT_PRIORITY;

	if (p < end && *p == '<') {
		const char *q = p + 1;
		int pri = 0;

		/* Reads at most three digits, because the loop stops once q is three past '<'. For
		   example, "<13>" gives 13, while "<1234>" finds '4' instead of '>' and keeps the default.
		   pri < 192 limits the value to the 24 facilities times 8 severities. */
		while (q < end && isdigit((unsigned char) *q) && q - p <= 3)
			pri = pri * 10 + (*q++ - '0');
		if (q < end && *q == '>' && q > p + 1 && pri < 192) {
			l->priority = pri;
			p = q + 1;
		}
	}
	if (is_timestamp(p, (size_t) (end - p)))
		p += 16;

	/* tag up to '[' or ':', then an optional "[pid]", then ':' */
	tag = p;
	/* Besides '[', ':', space and '<', a NUL byte also stops the tag, because strchr matches the
	   string's terminator. */
	while (p < end && !strchr("[: <", *p) && p - tag < LOGLINE_IDENT_MAX)
		p++;
	n = (size_t) (p - tag);
	if (p < end && *p == '[') {
		const char *q = p + 1;

		while (q < end && isdigit((unsigned char) *q))
			q++;
		/* A '[' that is not closed by ']' after digits sends p to the end, so no ':' can follow
		   and no ident is set. */
		p = q < end && *q == ']' ? q + 1 : end;
	}
	/* Only "tag:" or "tag[digits]:" sets ident, and the bracketed number is not kept. Otherwise
	   the message restarts at the tag, so "hello world" stays whole. */
	if (n && n < LOGLINE_IDENT_MAX && p < end && *p == ':') {
		memcpy(l->ident, tag, n);
		p++;
		if (p < end && *p == ' ')
			p++;
	} else {
		p = tag;
	}

	/* The message points into buf and is not copied, so it is valid only while buf is unchanged. */
	while (end > p && (end[-1] == '\n' || end[-1] == '\0'))
		end--;
	l->message = p;
	l->message_len = (size_t) (end - p);
}

/* Escapes into out; stops before a character that would not fit. */
static size_t put_escaped(char *out, size_t room, const char *s, size_t len)
{
	size_t o = 0;

	for (size_t i = 0; i < len; i++) {
		unsigned char c = (unsigned char) s[i];

		/* Control bytes, DEL and backslash become four-character octal, so a written line never
		   contains a tab or newline; a tab, for example, becomes "\011". */
		if (c < 0x20 || c == 0x7f || c == '\\') {
			if (o + 4 >= room)
				break;
			snprintf(out + o, 5, "\\%03o", c);
			o += 4;
		} else {
			if (o + 1 >= room)
				break;
			out[o++] = (char) c;
		}
	}
	out[o] = 0;
	return o;
}

size_t logline_format(const struct logline *l, char *out, size_t size)
{
	int head = snprintf(out, size, "%lld.%06ld\t%d\t", l->sec, l->usec, l->priority);
	size_t o;

	if (head < 0 || (size_t) head >= size)
		return 0;
	o = (size_t) head;
	/* One byte is held back from room so the newline always fits after the message. */
	o += put_escaped(out + o, size - o - 1, l->ident, strlen(l->ident));
	o += (size_t) snprintf(out + o, size - o - 1, "\t%d\t", (int) l->pid);
	/* snprintf returns the length it wanted, so o is clamped to leave space for '\n' and the
	   terminator. */
	if (o >= size - 2)
		o = size - 2;
	o += put_escaped(out + o, size - o - 1, l->message, l->message_len);
	out[o++] = '\n';
	out[o] = 0;
	return o;
}

/* Decodes "\ooo" escapes in place. */
static void unescape(char *s)
{
	char *w = s;

	for (; *s; s++) {
		/* Only \000 to \377 is decoded, the range put_escaped produces. */
		if (s[0] == '\\' && s[1] >= '0' && s[1] <= '3' && s[2] >= '0' && s[2] <= '7' &&
		    s[3] >= '0' && s[3] <= '7') {
			*w++ = (char) ((s[1] - '0') * 64 + (s[2] - '0') * 8 + (s[3] - '0'));
			s += 3;
		} else {
			*w++ = *s;
		}
	}
	*w = 0;
}

bool logline_parse_file(struct logline *l, char *line)
{
	char *field[5], *end;
	size_t len = strlen(line);

	memset(l, 0, sizeof(*l));
	if (len && line[len - 1] == '\n')
		line[--len] = 0;
	/* The fields are split on the first four tabs; the message cannot contain a tab because the
	   formatter escapes it. */
	for (int i = 0; i < 5; i++) {
		field[i] = line;
		if (i < 4) {
			if (!(line = strchr(line, '\t')))
				return false;
			*line++ = 0;
		}
	}

	l->sec = strtoll(field[0], &end, 10);
	if (*end != '.')
		return false;
	l->usec = strtol(end + 1, &end, 10);
	if (*end)
		return false;
	l->priority = (int) strtol(field[1], &end, 10);
	/* An empty field would pass the *end check with value 0, so it is rejected separately. */
	if (*end || !*field[1])
		return false;
	l->pid = (pid_t) strtol(field[3], &end, 10);
	if (*end || !*field[3])
		return false;
	unescape(field[2]);
	snprintf(l->ident, sizeof(l->ident), "%s", field[2]);
	unescape(field[4]);
	/* The message points into line, which must outlive l. */
	l->message = field[4];
	l->message_len = strlen(field[4]);
	return true;
}

void logline_priority_name(int priority, char *out, size_t size)
{
	/* The facility is priority/8 and the severity is the low three bits, so 13 gives
	   "user.notice". Negative or out-of-range values print as a plain number. */
	int facility = priority >> 3;

	if (priority >= 0 && facility < 24)
		snprintf(out, size, "%s.%s", facilities[facility], severities[priority & 7]);
	else
		snprintf(out, size, "%d", priority);
}
