/*
 * Descriptor a plug-in exports as the data symbol "rpc_plugin". Natural C
 * layout: pointer-sized words for list, init and name, then two 32-bit words.
 * The host reads only init and name; the plug-ins leave list to the host.
 */
#ifndef __RPC_PLUGIN_H
#define __RPC_PLUGIN_H

#include <stdint.h>
#include <libubox/list.h>

struct ubus_object;

struct rpc_plugin_desc {
	struct list_head list;
	struct ubus_object *(*init)(void);
	const char *name;
	uint32_t reserved;
	uint32_t timeout_ms;
};

#define RPC_PLUGIN_SYMBOL "rpc_plugin"

#endif
