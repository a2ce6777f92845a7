/*
 * Loads a UCI package by name and copies each of its sections, in package order, into a new cfgx
 * context. The section name becomes the id and the section type the type; string options become
 * single texts and list options become lists of copied items. Any copy failure frees the partial
 * context and returns NULL, and once the UCI context exists it is freed on every path, so nothing
 * returned points into it.
 */
#include <stdlib.h>
#include <string.h>

#include <uci.h>

#include "cfgx_internal.h"

static int cfgx_uci_copy_option(struct cfgx_section *s, struct uci_option *uo)
{
	/* Resetting by name makes a repeated option replace the earlier one. */
	struct cfgx_option *o = cfgx_option_reset(s, uo->e.name);
	struct uci_element *e;

	if (!o)
		return -1;
	if (uo->type == UCI_TYPE_STRING)
		return cfgx_option_set_text(o, strdup(uo->v.string));
	o->is_list = true;
	uci_foreach_element(&uo->v.list, e)
		if (cfgx_option_add_item(o, strdup(e->name)))
			return -1;
	return 0;
}

static int cfgx_uci_copy_section(struct cfgx_context *ctx, struct uci_section *us)
{
	struct cfgx_section *s = cfgx_section_new(ctx, us->e.name, us->type);
	struct uci_element *e;

	if (!s)
		return -1;
	uci_foreach_element(&us->options, e)
		if (cfgx_uci_copy_option(s, uci_to_option(e)))
			return -1;
	return 0;
}

/* The package is copied whole, so the UCI context lives only for this call. */
struct cfgx_context *cfgx_context_init_uci(const char *package)
{
	struct uci_context *uci;
	struct uci_package *pkg = NULL;
	struct cfgx_context *ctx = NULL;
	struct uci_element *e;

	if (!package || !(uci = uci_alloc_context()))
		return NULL;
	/* A missing package or one that fails to parse gives NULL. */
	if (uci_load(uci, package, &pkg) != UCI_OK || !pkg)
		goto out;
	if (!(ctx = cfgx_context_init_blobmsg()))
		goto out;
	uci_foreach_element(&pkg->sections, e) {
		if (cfgx_uci_copy_section(ctx, uci_to_section(e))) {
			cfgx_context_free(ctx);
			ctx = NULL;
			break;
		}
	}
out:
	uci_free_context(uci);
	return ctx;
}
