/* Private helpers shared by the libuci sources. */
#ifndef UCI_INTERNAL_H
#define UCI_INTERNAL_H

#include "uci.h"

/* Where and why the last parse failed; line and byte count from 1. */
struct uci_parse_context {
	const char *reason;
	int line;
	int byte;
};

static inline void uci_list_init(struct uci_list *l)
{
	l->next = l->prev = l;
}

static inline void uci_list_add_tail(struct uci_list *head, struct uci_list *l)
{
	l->prev = head->prev;
	l->next = head;
	head->prev->next = l;
	head->prev = l;
}

static inline void uci_list_del(struct uci_list *l)
{
	l->prev->next = l->next;
	l->next->prev = l->prev;
	uci_list_init(l);
}

/* Records err as the context's last error and returns it. */
static inline int uci_status(struct uci_context *ctx, const char *func, int err)
{
	ctx->err = err;
	ctx->func = func;
	return err;
}

/* element.c: constructors return NULL only when out of memory. */
struct uci_package *uci_package_new(struct uci_context *ctx, const char *name);
void uci_package_free(struct uci_package *p);
struct uci_section *uci_section_new(struct uci_package *p, const char *type, const char *name);
int uci_option_set_string(struct uci_section *s, const char *name, const char *value);
int uci_option_add_item(struct uci_section *s, const char *name, const char *value);

/* parse.c: UCI_OK, UCI_ERR_PARSE (details in ctx->pctx) or UCI_ERR_MEM. */
int uci_parse_buffer(struct uci_context *ctx, struct uci_package *p, const char *buf, size_t len);

/* Name rules of the file syntax. */
bool uci_name_valid(const char *s);		/* sections and options */
bool uci_package_name_valid(const char *s);
bool uci_type_valid(const char *s);

#endif
