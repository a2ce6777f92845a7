#include "pidfile.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* Running and a logd: a recycled pid must never be signalled. A zombie
 * awaiting its reaper counts as gone. */
static int is_logd(pid_t pid)
{
	char path[64], stat[256];
	FILE *f;
	int ok = 0;

	snprintf(path, sizeof(path), "/proc/%d/stat", (int) pid);
	if (!(f = fopen(path, "r")))
		return 0;
	if (fgets(stat, sizeof(stat), f)) {
		const char *name = strchr(stat, '('), *close = strrchr(stat, ')');

		ok = name && close && !strncmp(name, "(logd)", 6) && close[1] == ' ' &&
		     close[2] != 'Z' && close[2] != 'X';
	}
	fclose(f);
	return ok;
}

pid_t pidfile_running(const char *path)
{
	FILE *f = fopen(path, "r");
	int pid = 0;

	if (!f)
		return 0;
	if (fscanf(f, "%d", &pid) != 1)
		pid = 0;
	fclose(f);
	return pid > 0 && is_logd(pid) ? pid : 0;
}

int pidfile_write(const char *path, pid_t pid)
{
	char tmp[4096];
	FILE *f;

	if (snprintf(tmp, sizeof(tmp), "%s.tmp", path) >= (int) sizeof(tmp) || !(f = fopen(tmp, "w")))
		return -1;
	fprintf(f, "%d\n", (int) pid);
	if (fclose(f) || rename(tmp, path)) {
		unlink(tmp);
		return -1;
	}
	return 0;
}

static long long now_ms(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

int pidfile_stop(const char *path, int timeout_ms)
{
	pid_t pid = pidfile_running(path);
	long long deadline = now_ms() + timeout_ms;
	struct timespec tick = { 0, 10 * 1000000 };

	if (!pid)
		return 0;
	if (kill(pid, SIGTERM) && errno != ESRCH)
		return -1;
	while (access(path, F_OK) == 0 && is_logd(pid)) {
		if (now_ms() > deadline)
			return -1;
		nanosleep(&tick, NULL);
	}
	return 0;
}
