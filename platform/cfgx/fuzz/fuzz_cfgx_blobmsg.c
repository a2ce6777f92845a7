/* A bus message is outside input: any bytes as the fields of one message. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <cfgx.h>
#include <libubox/blobmsg.h>

/* The names probed include the empty string, to hit lookups that match no field. */
static const char *const names[] = { "a", "name", "io", "timeout", "" };

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	struct blob_attr *msg;
	struct cfgx_context *ctx;
	struct cfgx_section *s;

	/* Keeps the payload plus header small enough for the length bits below BLOB_ATTR_ID_SHIFT in
	   id_len. */
	if (size > 0xfff000)
		return 0;
	if (!(msg = malloc(sizeof(*msg) + size)))
		return 0;
	/* The input bytes become the payload of one table attribute, whose length counts its own
	   header. The fields inside are not checked here; the section loader checks each one. */
	msg->id_len = cpu_to_be32((BLOBMSG_TYPE_TABLE << BLOB_ATTR_ID_SHIFT) |
				  (uint32_t)(sizeof(*msg) + size));
	memcpy(msg->data, data, size);

	ctx = cfgx_context_init_blobmsg();
	if (ctx && (s = cfgx_context_append_section_blobmsg(ctx, msg))) {
		for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); i++) {
			struct cfgx_string_list list;

			/* Every getter is run on every name and each result is released, so both the scalar
			   and the list paths are reached for whatever fields got in. */
			free(cfgx_section_get_string(ctx, s, names[i]));
			cfgx_section_get_i64(ctx, s, names[i], -5, 5, 0);
			cfgx_section_get_f64(ctx, s, names[i], -5, 5, 0);
			if (!cfgx_section_get_string_list(ctx, s, names[i], &list))
				cfgx_string_list_free(list);
		}
	}
	/* ctx may be NULL here when its allocation failed, and cfgx_context_free accepts that. */
	cfgx_context_free(ctx);
	free(msg);
	return 0;
}
