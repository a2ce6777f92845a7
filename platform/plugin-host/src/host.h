#ifndef __PLUGIN_HOST_H
#define __PLUGIN_HOST_H

#include <libubus.h>

/* Loads every *.so of dir and publishes the objects their init returns; returns how many. */
int host_load_plugins(struct ubus_context *ctx, const char *dir);

#endif
