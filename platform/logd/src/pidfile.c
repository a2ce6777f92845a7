/* The running logd holds a write lock on its pid file for as long as it
 * runs; the lock, not the program's name, tells that it is still there. A
 * name would not do: under an emulator (qemu-user) /proc shows the
 * emulator's, and a recycled pid must never be signalled. The kernel drops
 * the lock when the process ends, zombie or not. */
#include "pidfile.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int pidfile_fd = -1;	/* kept open: closing it would drop the lock */

static struct flock whole_file(short type)
{
	struct flock fl;

	memset(&fl, 0, sizeof(fl));
	fl.l_type = type;
	fl.l_whence = SEEK_SET;
	return fl;
}

pid_t pidfile_running(const char *path)
{
	struct flock fl = whole_file(F_WRLCK);
	int fd = open(path, O_RDONLY | O_CLOEXEC);

	if (fd < 0)
		return 0;
	if (fcntl(fd, F_GETLK, &fl) < 0)
		fl.l_type = F_UNLCK;
	close(fd);
	return fl.l_type == F_UNLCK ? 0 : fl.l_pid;
}

int pidfile_write(const char *path, pid_t pid)
{
	struct flock fl = whole_file(F_WRLCK);
	char tmp[4096], text[32];
	int fd, len;

	if (snprintf(tmp, sizeof(tmp), "%s.tmp", path) >= (int) sizeof(tmp))
		return -1;
	fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	if (fd < 0)
		return -1;
	len = snprintf(text, sizeof(text), "%d\n", (int) pid);
	if (fcntl(fd, F_SETLK, &fl) < 0 || write(fd, text, (size_t) len) != len || rename(tmp, path)) {
		close(fd);
		unlink(tmp);
		return -1;
	}
	if (pidfile_fd >= 0)
		close(pidfile_fd);
	pidfile_fd = fd;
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
	while (pidfile_running(path) == pid) {
		if (now_ms() > deadline)
			return -1;
		nanosleep(&tick, NULL);
	}
	return 0;
}
