/* Feeds arbitrary bytes to the UCI file parser through uci_load, then walks
 * the result so that an inconsistent tree surfaces too. The input sits in
 * a memory file, loaded by its /proc path. */
#define _GNU_SOURCE
#include <uci.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

static size_t walk(struct uci_package *p)
{
	struct uci_element *se, *oe, *ie;
	size_t n = 0;

	uci_foreach_element(&p->sections, se) {
		struct uci_section *s = uci_to_section(se);

		n += strlen(s->type) + strlen(se->name);
		uci_foreach_element(&s->options, oe) {
			struct uci_option *o = uci_to_option(oe);

			if (o->type == UCI_TYPE_STRING) {
				n += strlen(o->v.string);
			} else {
				uci_foreach_element(&o->v.list, ie)
					n += strlen(ie->name);
			}
		}
	}
	return n;
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static int fd = -1;
	static char path[64];
	struct uci_context *ctx;
	struct uci_package *p = NULL;

	if (fd < 0) {
		if ((fd = memfd_create("uci", 0)) < 0)
			abort();
		snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
	}
	if (ftruncate(fd, 0) || pwrite(fd, data, size, 0) != (ssize_t) size)
		abort();

	if (!(ctx = uci_alloc_context()))
		return 0;
	if (uci_load(ctx, path, &p) == UCI_OK) {
		if (walk(p) == SIZE_MAX)
			abort();
	} else {
		char *err = NULL;

		uci_get_errorstr(ctx, &err, "fuzz");
		free(err);
	}
	uci_free_context(ctx);
	return 0;
}
