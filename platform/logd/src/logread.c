/* logread: prints what logd collected, device style:
 *   "Wed Dec 16 09:00:00 2026 daemon.err ident[pid]: message" */
#include "logline.h"

#include <getopt.h>
#include <regex.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static const char usage[] =
	"usage: logread [-F file] [-p pid] [-e regex] [-l count]\n"
	"  -F  collected file (default $FB_SYSLOG_FILE)\n"
	"  -p  only lines sent by this process\n"
	"  -e  only lines whose message matches this extended regex\n"
	"  -l  only the last count lines\n"
	"  -h, --help  this help\n";

/* A pid of 0 and has_re of 0 each switch that test off, so the zeroed filter in main keeps every
   line. */
struct filter {
	pid_t pid;
	regex_t re;
	int has_re;
};

static int keep(const struct filter *f, const struct logline *l)
{
	return (!f->pid || l->pid == f->pid) && (!f->has_re || !regexec(&f->re, l->message, 0, NULL, 0));
}

static void print(const struct logline *l)
{
	time_t t = (time_t) l->sec;
	char when[64], pri[32];
	struct tm tm;

	localtime_r(&t, &tm);
	strftime(when, sizeof(when), "%a %b %e %H:%M:%S %Y", &tm);
	logline_priority_name(l->priority, pri, sizeof(pri));
	/* An empty ident is shown as "-". */
	printf("%s %s %s[%d]: %s\n", when, pri, l->ident[0] ? l->ident : "-", (int) l->pid, l->message);
}

int main(int argc, char **argv)
{
	const char *file = getenv("FB_SYSLOG_FILE");
	struct filter f = { 0 };
	/* A count of -1 means no -l was given. total counts the lines that pass the filter in the
	   first pass. */
	long count = -1, total = 0, skip;
	char *line = NULL;
	size_t cap = 0;
	struct logline l;
	FILE *in;
	int opt;
	static const struct option long_options[] = {
		{ "help", no_argument, NULL, 'h' },
		{ NULL, 0, NULL, 0 },
	};

	while ((opt = getopt_long(argc, argv, "F:p:e:l:h", long_options, NULL)) != -1) {
		switch (opt) {
		case 'h': fputs(usage, stdout); return 0;
		case 'F': file = optarg; break;
		case 'p': f.pid = (pid_t) atoi(optarg); break;
		case 'l': count = atol(optarg); break;
		case 'e':
			/* A repeated -e replaces the earlier pattern; the old one is freed first, so only one
			   compiled regex is held. */
			if (f.has_re)
				regfree(&f.re);
			if (regcomp(&f.re, optarg, REG_EXTENDED | REG_NOSUB)) {
				fprintf(stderr, "logread: bad pattern %s\n", optarg);
				return 2;
			}
			f.has_re = 1;
			break;
		default: fputs(usage, stderr); return 2;
		}
	}
	/* The file must come from -F or FB_SYSLOG_FILE, and no operands may follow the options. Both
	   mistakes exit 2, like an unknown option. */
	if (!file || optind != argc) {
		fputs(usage, stderr);
		return 2;
	}
	if (!(in = fopen(file, "r"))) {
		perror(file);
		return 1;
	}

	/* two passes when only the last lines are wanted: count, then print */
	if (count >= 0) {
		while (getline(&line, &cap, in) > 0)
			total += logline_parse_file(&l, line) && keep(&f, &l);
		rewind(in);
	}
	/* For example, with 3 kept lines and -l 1, skip is 2, so only the last kept line prints. With
	   -l 0 every kept line is skipped; without -l nothing is. */
	skip = count >= 0 && total > count ? total - count : 0;
	while (getline(&line, &cap, in) > 0) {
		/* The second pass uses the same parse and filter, so skipping lines up with what the first
		   pass counted. */
		if (!logline_parse_file(&l, line) || !keep(&f, &l))
			continue;
		if (skip > 0) {
			skip--;
			continue;
		}
		print(&l);
	}
	free(line);
	fclose(in);
	if (f.has_re)
		regfree(&f.re);
	return 0;
}
