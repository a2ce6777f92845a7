/* ubus-test-server OBJECT...: serves test objects on the bus until SIGTERM. */
#include <stdbool.h>
#include <stdio.h>
#include <libubox/uloop.h>

#include "test_object.h"

/* objects stay reachable until exit */
static struct ubus_object *objects[16];
static bool lost;

static void server_lost(struct ubus_context *ctx)
{
	(void) ctx;
	lost = true;
	uloop_end();
}

int main(int argc, char **argv)
{
	struct ubus_context *ctx;
	int i, rc;

	if (argc < 2 || argc > 17) {
		fprintf(stderr, "Usage: %s <object>...\n", argv[0]);
		return 1;
	}
	uloop_init();
	ctx = ubus_connect(NULL);
	if (!ctx) {
		fprintf(stderr, "cannot connect\n");
		return 1;
	}
	ctx->connection_lost = server_lost;
	ubus_add_uloop(ctx);
	for (i = 1; i < argc; i++) {
		objects[i - 1] = test_object_create(argv[i]);
		rc = objects[i - 1] ? ubus_add_object(ctx, objects[i - 1]) : UBUS_STATUS_NO_MEMORY;
		if (rc) {
			fprintf(stderr, "cannot add %s: %s\n", argv[i], ubus_strerror(rc));
			return 1;
		}
	}
	/* a nested run ended by a handler also ends this one: go on until a signal */
	while (!lost && !(rc = uloop_run()))
		;
	ubus_free(ctx);
	uloop_done();
	return 0;
}
