/* The pid file through which a background logd is found and stopped. */
#ifndef PIDFILE_H
#define PIDFILE_H

#include <sys/types.h>

/* The pid of the logd that runs with this pid file (it holds the file's
 * lock), else 0. */
pid_t pidfile_running(const char *path);

/* Writes pid to the file and locks it for as long as this process runs.
 * 0 on success. */
int pidfile_write(const char *path, pid_t pid);

/* Sends SIGTERM to the logd that runs with the file and waits (up to
 * timeout_ms) until it has removed the file or is gone. 0 when nothing runs
 * any more. */
int pidfile_stop(const char *path, int timeout_ms);

#endif
