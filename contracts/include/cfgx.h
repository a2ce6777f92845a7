/*
 * Configuration library: a UCI package, or bus messages, seen as a context of
 * sections with typed options.
 *
 * Every option is held as text (or a list of texts), whatever its source:
 * a message's STRING fields are taken as they are, its integers (INT8 to
 * INT64, booleans as 0/1) become signed decimal text, DOUBLEs the shortest
 * text that reads back to the same double, and ARRAYs string lists of their
 * scalar elements (nested tables and arrays are left out). TABLE fields and
 * malformed fields are not options. When a name repeats, the later field wins.
 *
 * Integer and double reads: an absent option gives the default. A present
 * option that is not a number in full (decimal for integers, trailing text
 * refused) or lies outside [min, max] also gives the default: a value the
 * section cannot mean is treated like a missing one rather than bent to the
 * nearest bound. A list option is not a number and gives the default.
 */
#ifndef CFGX_H
#define CFGX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct blob_attr;
struct cfgx_context;
struct cfgx_options;

struct cfgx_section {
	/*
	 * Both texts are heap-owned by the section and freed with it. A section
	 * made from a message starts with a NULL id and the type "blobmsg"; the
	 * caller may store its own allocated id.
	 */
	char *id;
	char *type;
	struct cfgx_options *options;	/* private to the library */
};

struct cfgx_section_list {
	struct cfgx_section **sections;	/* owned by the context; the array is not */
	size_t count;
};

struct cfgx_string_list {
	char **items;
	size_t count;
};

/* All sections of a UCI package in file order; NULL when it cannot be loaded. */
struct cfgx_context *cfgx_context_init_uci(const char *package);
struct cfgx_context *cfgx_context_init_blobmsg(void);
/* Appends a section whose options are the fields of msg (a table or a bus message). */
struct cfgx_section *cfgx_context_append_section_blobmsg(struct cfgx_context *ctx,
							 const struct blob_attr *msg);
void cfgx_context_free(struct cfgx_context *ctx);

struct cfgx_section *cfgx_context_find_by_id(struct cfgx_context *ctx, const char *id);
size_t cfgx_context_count_by_type(struct cfgx_context *ctx, const char *type);
struct cfgx_section_list cfgx_context_list_sections(struct cfgx_context *ctx);
void cfgx_section_list_free(struct cfgx_section_list list);

int64_t cfgx_section_get_i64(struct cfgx_context *ctx, const struct cfgx_section *section,
			     const char *name, int64_t min, int64_t max, int64_t def);
double cfgx_section_get_f64(struct cfgx_context *ctx, const struct cfgx_section *section,
			    const char *name, double min, double max, double def);
/* Allocated copy of a text option (caller frees), NULL when absent or a list. */
char *cfgx_section_get_string(struct cfgx_context *ctx, const struct cfgx_section *section,
			      const char *name);
/*
 * 0 and a list the caller frees with cfgx_string_list_free() when the option
 * exists (a plain text option reads as a list of one); -1 and an empty list
 * when it is absent or memory runs out.
 */
int cfgx_section_get_string_list(struct cfgx_context *ctx, const struct cfgx_section *section,
				 const char *name, struct cfgx_string_list *list);
void cfgx_string_list_free(struct cfgx_string_list list);

#ifdef __cplusplus
}
#endif

#endif
