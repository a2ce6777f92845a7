/*
 * Descriptor a plug-in exports as the data symbol "rpc_plugin". Natural C
 * layout: pointer-sized words for list, init and name, then two 32-bit words.
 * The host reads only init and name; the plug-ins leave list to the host.
 */
#ifndef __RPC_PLUGIN_H
#define __RPC_PLUGIN_H

#include <assert.h>
#include <stddef.h>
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

/*
 * Hosts and plug-ins built apart must agree on this layout: four pointer
 * words and two 32-bit words on every target, six 32-bit words (24 bytes)
 * on the 32-bit device.
 */
#define RPC_PLUGIN_WORD sizeof(void *)
static_assert(offsetof(struct rpc_plugin_desc, init) == 2 * RPC_PLUGIN_WORD, "rpc_plugin: init is word 2");
static_assert(offsetof(struct rpc_plugin_desc, name) == 3 * RPC_PLUGIN_WORD, "rpc_plugin: name is word 3");
static_assert(offsetof(struct rpc_plugin_desc, reserved) == 4 * RPC_PLUGIN_WORD, "rpc_plugin: reserved follows name");
static_assert(offsetof(struct rpc_plugin_desc, timeout_ms) == 4 * RPC_PLUGIN_WORD + 4,
	      "rpc_plugin: timeout_ms follows reserved");
static_assert(sizeof(struct rpc_plugin_desc) == 4 * RPC_PLUGIN_WORD + 8, "rpc_plugin: no tail padding");
static_assert(sizeof(void *) != 4 || sizeof(struct rpc_plugin_desc) == 24, "rpc_plugin: 24 bytes on 32-bit targets");
#undef RPC_PLUGIN_WORD

#endif
