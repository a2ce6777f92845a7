/* The pid file through which a background logd is found and stopped. */
#ifndef PIDFILE_H
#define PIDFILE_H

#include <sys/types.h>

/* The pid in the file when it names a running logd, else 0. */
pid_t pidfile_running(const char *path);

/* 0 on success. */
int pidfile_write(const char *path, pid_t pid);

/* Sends SIGTERM to the logd named in the file and waits (up to timeout_ms)
 * until it has removed the file or is gone. 0 when nothing runs any more. */
int pidfile_stop(const char *path, int timeout_ms);

#endif
