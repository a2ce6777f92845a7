/* A plug-in whose init has no object to offer. */
#include <stddef.h>

#include "rpc_plugin.h"

static struct ubus_object *nullinit_init(void)
{
	return NULL;
}

struct rpc_plugin_desc rpc_plugin = {
	.init = nullinit_init,
	.name = "nullinit",
};
