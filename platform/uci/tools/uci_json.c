/* uci-json PACKAGE: print a UCI package as JSON, sections in file order. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <libubox/blobmsg_json.h>
#include <uci.h>

/* Each section becomes one JSON object keyed by its name. .type and .anonymous come first, then
   the options: strings as strings, lists as arrays of their item names. */
static void add_section(struct blob_buf *b, struct uci_section *s)
{
	struct uci_element *e, *i;
	void *tbl = blobmsg_open_table(b, s->e.name);

	blobmsg_add_string(b, ".type", s->type);
	blobmsg_add_u8(b, ".anonymous", s->anonymous);
	uci_foreach_element(&s->options, e) {
		struct uci_option *o = uci_to_option(e);

		if (o->type == UCI_TYPE_STRING) {
			blobmsg_add_string(b, o->e.name, o->v.string);
			continue;
		}
		void *arr = blobmsg_open_array(b, o->e.name);
		uci_foreach_element(&o->v.list, i)
			blobmsg_add_string(b, NULL, i->name);
		blobmsg_close_array(b, arr);
	}
	blobmsg_close_table(b, tbl);
}

int main(int argc, char **argv)
{
	struct uci_context *ctx;
	struct uci_package *p = NULL;
	struct uci_element *e;
	struct blob_buf b = {0};
	char *json;
	int rc = 1;

	if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
		printf("usage: %s PACKAGE\n"
		       "Prints the UCI package PACKAGE of $UCI_CONFIG_DIR (else " UCI_CONFDIR ") as JSON.\n",
		       argv[0]);
		return 0;
	}
	if (argc != 2) {
		fprintf(stderr, "usage: %s PACKAGE\n", argv[0]);
		return 2;
	}
	ctx = uci_alloc_context();
	if (!ctx)
		return 1;
	/* uci_perror prints the context's last error prefixed with the package argument. rc stays 1. */
	if (uci_load(ctx, argv[1], &p) != UCI_OK) {
		uci_perror(ctx, argv[1]);
		goto out;
	}
	blob_buf_init(&b, 0);
	uci_foreach_element(&p->sections, e)
		add_section(&b, uci_to_section(e));
	/* If formatting returns null, nothing is printed and the exit status stays 1. */
	json = blobmsg_format_json_indent(b.head, true, 0);
	if (json) {
		printf("%s\n", json);
		free(json);
		rc = 0;
	}
	blob_buf_free(&b);
out:
	uci_free_context(ctx);
	return rc;
}
