/* Allocation and release of packages, sections, options and list items. */
#include "uci_internal.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* Builds the tree that parsing fills: a package holds sections, a section holds options, and a
   list option holds item elements whose names are the values. Each node begins with a uci_element,
   so element_new calloc's the larger struct and element_free unlinks and frees it. The *_free
   helpers release children before their parent. uci_section_new names anonymous sections from a
   per-package counter. The two option setters switch an option between string and list form in
   place. */
static struct uci_element *element_new(size_t size, enum uci_type type, const char *name)
{
	struct uci_element *e = calloc(1, size);

	if (!e)
		return NULL;
	uci_list_init(&e->list);
	e->type = type;
	if (name && !(e->name = strdup(name))) {
		free(e);
		return NULL;
	}
	return e;
}

static void element_free(struct uci_element *e)
{
	/* The element is unlinked first so that the list holding it stays consistent after the free. */
	uci_list_del(&e->list);
	free(e->name);
	free(e);
}

static void option_clear(struct uci_option *o)
{
	struct uci_element *e, *tmp;

	if (o->type == UCI_TYPE_LIST) {
		uci_foreach_element_safe(&o->v.list, tmp, e)
			element_free(e);
	} else {
		free(o->v.string);
	}
	/* The option is reset to an empty string form so uci_option_set_string can refill it. */
	o->type = UCI_TYPE_STRING;
	o->v.string = NULL;
}

static void option_free(struct uci_option *o)
{
	option_clear(o);
	element_free(&o->e);
}

static void section_free(struct uci_section *s)
{
	struct uci_element *e, *tmp;

	uci_foreach_element_safe(&s->options, tmp, e)
		option_free(uci_to_option(e));
	free(s->type);
	element_free(&s->e);
}

struct uci_package *uci_package_new(struct uci_context *ctx, const char *name)
{
	struct uci_package *p;

	p = (struct uci_package *) element_new(sizeof(*p), UCI_TYPE_PACKAGE, name);
	if (!p)
		return NULL;
	uci_list_init(&p->sections);
	uci_list_init(&p->delta);
	uci_list_init(&p->saved_delta);
	p->ctx = ctx;
	return p;
}

void uci_package_free(struct uci_package *p)
{
	struct uci_element *e, *tmp;

	uci_foreach_element_safe(&p->sections, tmp, e)
		section_free(uci_to_section(e));
	free(p->path);
	element_free(&p->e);
}

/* Upstream naming: "cfg", the section's ordinal in the package and the low
 * 16 bits of a DJB hash of its type, so names are stable across loads. */
static void anonymous_name(char *buf, size_t size, int ordinal, const char *type)
{
	uint32_t h = 5381;

	for (const unsigned char *c = (const unsigned char *) type; *c; c++)
		h = h * 33 + *c;
	/* Type "a" hashes to 5381*33+97 = 177670, and its low 16 bits are 0xb606. The first section
	   would then be "cfg01b606". An ordinal above 255 prints three or more hex digits. */
	snprintf(buf, size, "cfg%02x%04x", (unsigned) ordinal, (unsigned) (h & 0x7fffffff & 0xffff));
}

struct uci_section *uci_section_new(struct uci_package *p, const char *type, const char *name)
{
	char generated[32];
	struct uci_section *s;
	bool anonymous = !name || !*name;

	if (anonymous) {
		/* The ordinal is n_section+1. The counter grows only after success, so a failed allocation
		   does not use up a number. */
		anonymous_name(generated, sizeof(generated), p->n_section + 1, type);
		name = generated;
	}
	s = (struct uci_section *) element_new(sizeof(*s), UCI_TYPE_SECTION, name);
	if (!s)
		return NULL;
	/* On failure element_free also releases the name strdup'd by element_new. */
	if (!(s->type = strdup(type))) {
		element_free(&s->e);
		return NULL;
	}
	uci_list_init(&s->options);
	s->package = p;
	s->anonymous = anonymous;
	p->n_section++;
	uci_list_add_tail(&p->sections, &s->e.list);
	return s;
}

static struct uci_option *option_new(struct uci_section *s, const char *name)
{
	struct uci_option *o;

	o = (struct uci_option *) element_new(sizeof(*o), UCI_TYPE_OPTION, name);
	if (!o)
		return NULL;
	o->section = s;
	o->type = UCI_TYPE_STRING;
	uci_list_add_tail(&s->options, &o->e.list);
	return o;
}

static int list_append(struct uci_option *o, const char *value)
{
	struct uci_element *item = element_new(sizeof(*item), UCI_TYPE_ITEM, value);

	if (!item)
		return UCI_ERR_MEM;
	uci_list_add_tail(&o->v.list, &item->list);
	return UCI_OK;
}

/* A repeated option keeps its place and drops the old value or list. */
int uci_option_set_string(struct uci_section *s, const char *name, const char *value)
{
	struct uci_option *o = uci_lookup_option(NULL, s, name);
	/* The value is copied before the option is created, so running out of memory leaves no empty
	   option behind. */
	char *copy = strdup(value);

	if (!copy)
		return UCI_ERR_MEM;
	if (!o && !(o = option_new(s, name))) {
		free(copy);
		return UCI_ERR_MEM;
	}
	/* Clearing drops an earlier string or every item of an earlier list before the new value goes
	   in. */
	option_clear(o);
	o->v.string = copy;
	return UCI_OK;
}

/* A string option of the same name turns into a list led by its value. */
int uci_option_add_item(struct uci_section *s, const char *name, const char *value)
{
	struct uci_option *o = uci_lookup_option(NULL, s, name);

	if (!o && !(o = option_new(s, name)))
		return UCI_ERR_MEM;
	if (o->type == UCI_TYPE_STRING) {
		char *old = o->v.string;

		/* "option a x" followed by "list a y" yields the list [x, y]. If moving x fails, the
		   string form is restored from old. */
		o->type = UCI_TYPE_LIST;
		uci_list_init(&o->v.list);
		/* old is NULL for an option just created, so the list then starts with value alone. */
		if (old) {
			int ret = list_append(o, old);

			if (ret) {
				o->type = UCI_TYPE_STRING;
				o->v.string = old;
				return ret;
			}
			free(old);
		}
	}
	return list_append(o, value);
}
