/* A well-formed plug-in: its init returns the test object named TEST_OBJECT. */
#include <rpc_plugin.h>
#include "test_object.h"

static struct ubus_object *test_plugin_init(void)
{
	return test_object_create(TEST_OBJECT);
}

struct rpc_plugin_desc rpc_plugin = {
	.init = test_plugin_init,
	.name = TEST_OBJECT,
	.timeout_ms = 1000,
};
