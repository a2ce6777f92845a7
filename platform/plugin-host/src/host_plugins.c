/* Finding, loading and publishing plug-ins. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include "host.h"
#include <rpc_plugin.h>

/* Plug-ins on the bus; they stay loaded and their objects live as long as the host. */
struct host_plugin {
	struct list_head list;
	void *dl;
	const struct rpc_plugin_desc *desc;
	struct ubus_object *obj;
};

static LIST_HEAD(host_plugins);

static int host_is_library(const struct dirent *d)
{
	size_t len = strlen(d->d_name);

	return len > 3 && !strcmp(d->d_name + len - 3, ".so");
}

/* Returns true when the library's object went onto the bus. */
static bool host_load_one(struct ubus_context *ctx, const char *path)
{
	struct rpc_plugin_desc *desc;
	struct host_plugin *plugin;
	struct ubus_object *obj;
	void *dl;
	int ret;

	dl = dlopen(path, RTLD_NOW | RTLD_LOCAL);
	if (!dl) {
		syslog(LOG_ERR, "cannot load %s: %s", path, dlerror());
		return false;
	}

	desc = dlsym(dl, RPC_PLUGIN_SYMBOL);
	if (!desc || !desc->init) {
		syslog(LOG_ERR, "%s has no plug-in descriptor, skipped", path);
		dlclose(dl);
		return false;
	}

	/* from here on the library has run code: it stays loaded whatever happens */
	obj = desc->init();
	if (!obj) {
		syslog(LOG_ERR, "plug-in %s (%s) offers no object, skipped",
		       desc->name ? desc->name : "?", path);
		return false;
	}

	ret = ubus_add_object(ctx, obj);
	if (ret) {
		syslog(LOG_ERR, "plug-in %s: cannot publish %s: %s",
		       desc->name ? desc->name : path, obj->name ? obj->name : "?",
		       ubus_strerror(ret));
		return false;
	}
	syslog(LOG_INFO, "plug-in %s: published %s", desc->name ? desc->name : path, obj->name);

	plugin = calloc(1, sizeof(*plugin));
	if (plugin) {
		plugin->dl = dl;
		plugin->desc = desc;
		plugin->obj = obj;
		list_add_tail(&plugin->list, &host_plugins);
	}
	return true;
}

int host_load_plugins(struct ubus_context *ctx, const char *dir)
{
	struct dirent **names;
	int i, n, loaded = 0;

	n = scandir(dir, &names, host_is_library, alphasort);
	if (n < 0) {
		syslog(LOG_ERR, "cannot read plug-in folder %s: %m", dir);
		return -1;
	}
	for (i = 0; i < n; i++) {
		char *path;

		if (asprintf(&path, "%s/%s", dir, names[i]->d_name) >= 0) {
			loaded += host_load_one(ctx, path);
			free(path);
		}
		free(names[i]);
	}
	free(names);
	return loaded;
}
