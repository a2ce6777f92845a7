// Plug-in entry: the descriptor the host looks up, and the bus object
// "dnp3_client.rpc" with its four methods.
#include <cstdlib>

#include <rpc_plugin.h>
#include <uci.h>
#include <ucix.h>

#include "debug.h"
#include "rpc.h"

namespace halyard {

// blobmsg_parse fills its result array by position in this table, so the entry order must match
// the TAG_VALUE_* indexes the handler reads; reordering entries would hand the handler the wrong
// argument.
const struct blobmsg_policy tag_value_policy[TAG_VALUE_MAX] = {
	{ "id", BLOBMSG_TYPE_STRING },
	{ "index", BLOBMSG_TYPE_INT32 },
	{ "count", BLOBMSG_TYPE_INT32 },
};

// The arguments both test methods take first, at TEST_NAME..TEST_COUNT.
#define TEST_COMMON_POLICY \
	{ "name", BLOBMSG_TYPE_STRING }, \
	{ "local_addr", BLOBMSG_TYPE_INT32 }, \
	{ "remote_addr", BLOBMSG_TYPE_INT32 }, \
	{ "timeout", BLOBMSG_TYPE_INT32 }, \
	{ "data_type", BLOBMSG_TYPE_INT32 }, \
	{ "index", BLOBMSG_TYPE_INT32 }, \
	{ "count", BLOBMSG_TYPE_INT32 }

// The seven common entries come first in both test tables, so TEST_NAME..TEST_COUNT address the
// same slots for either method; that is what lets common_args and rpc_parse_app_layer_ops work on
// a TCP or a serial array alike.
const struct blobmsg_policy tcp_test_policy[TCP_TEST_MAX] = {
	TEST_COMMON_POLICY,
	{ "ip", BLOBMSG_TYPE_STRING },
	{ "port", BLOBMSG_TYPE_INT32 },
};

const struct blobmsg_policy serial_test_policy[SERIAL_TEST_MAX] = {
	TEST_COMMON_POLICY,
	{ "device", BLOBMSG_TYPE_STRING },
	{ "baudrate", BLOBMSG_TYPE_INT32 },
	{ "databits", BLOBMSG_TYPE_INT32 },
	{ "flowcontrol", BLOBMSG_TYPE_STRING },
	{ "parity", BLOBMSG_TYPE_STRING },
	{ "stopbits", BLOBMSG_TYPE_INT32 },
	{ "time_duration", BLOBMSG_TYPE_INT32 },
};

#undef TEST_COMMON_POLICY

namespace {

// Both test methods share ubus_dnp3_test_cb, which tells them apart by the method name the bus
// passes in. get_tags has no policy, so any arguments it is sent are not checked.
const struct ubus_method dnp3_methods[] = {
	{ "get_tags", ubus_dnp3_get_tags_cb, 0, 0, nullptr, 0 },
	{ "get_tag_value", ubus_dnp3_get_tag_value_cb, 0, 0, tag_value_policy, TAG_VALUE_MAX },
	{ "tcp.test", ubus_dnp3_test_cb, 0, 0, tcp_test_policy, TCP_TEST_MAX },
	{ "serial.test", ubus_dnp3_test_cb, 0, 0, serial_test_policy, SERIAL_TEST_MAX },
};

constexpr int kMethods = sizeof(dnp3_methods) / sizeof(dnp3_methods[0]);

struct ubus_object_type dnp3_object_type = { kDefaultMasterName, 0, dnp3_methods, kMethods };

} // namespace

} // namespace halyard

using namespace halyard;

// Reads dnp3_client.global.rpc_debug_level from UCI (0 when unset) before anything is logged, then
// builds the bus object on the heap. Returns null when either the UCI context or the object cannot
// be allocated. The object points at the static name, type and method tables, which live for the
// whole process.
extern "C" struct ubus_object *rpc_init_dnp_test_functions(void)
{
	struct uci_context *ctx = uci_alloc_context();

	if (!ctx)
		return nullptr;
	g_debug_level = ucix_get_option_int(ctx, "dnp3_client", "global", "rpc_debug_level", 0);
	g_debug_syslog = 1;
	uci_free_context(ctx);

	debug_trace(TRACE_DEBUG, __func__, "%s -> Initializing DNP3 RPC functions");
	auto *obj = static_cast<struct ubus_object *>(calloc(1, sizeof(struct ubus_object)));
	if (!obj) {
		debug_trace(TRACE_ERROR, __func__, "%s -> ubus_object allocation failed");
		return nullptr;
	}
	obj->name = kDefaultMasterName;
	obj->type = &dnp3_object_type;
	obj->methods = dnp3_methods;
	obj->n_methods = kMethods;
	return obj;
}

extern "C" {
// The second field is the init function the host calls to obtain the bus object; "dnp3_client" is
// the plug-in's name.
struct rpc_plugin_desc rpc_plugin = { {}, rpc_init_dnp_test_functions, "dnp3_client", 0, 0 };
}
