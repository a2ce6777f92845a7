/* Shared state of the ubus command's parts. */
#ifndef __UBUS_CLI_H
#define __UBUS_CLI_H

#include <stdbool.h>
#include <stdint.h>
#include "libubus.h"

/* Exit codes for a usage error (-2 as a process status) and a failure already reported (-1). */
#define UBUS_CLI_USAGE		254
#define UBUS_CLI_FAILED		255

struct ubus_cli_opts {
	const char *socket;
	int timeout;		/* seconds */
	bool timeout_set;	/* -t given: also bounds listen and subscribe */
	bool simple;
	bool verbose;
	uint32_t monitor_types;	/* bit per message type; 0: all */
	int monitor_dir;	/* -1 both, 0 received by the daemon, 1 sent by it */
};

extern struct ubus_cli_opts opt;

/* Compact (indent < 0) or indented JSON of a message's members; free() it. */
char *ubus_cli_json(struct blob_attr *msg, int indent);

/* Runs the loop until a signal, a lost connection or the -t time. */
void ubus_cli_run(struct ubus_context *ctx);

int ubus_cli_listen(struct ubus_context *ctx, int argc, char **argv);
int ubus_cli_send(struct ubus_context *ctx, int argc, char **argv);
int ubus_cli_subscribe(struct ubus_context *ctx, int argc, char **argv);
int ubus_cli_wait_for(struct ubus_context *ctx, int argc, char **argv);
int ubus_cli_monitor(struct ubus_context *ctx, int argc, char **argv);
void ubus_cli_events_free(void);

/* The message type named by a -m argument, or -1. */
int ubus_cli_monitor_type(const char *name);

#endif
