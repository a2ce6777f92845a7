/* Random text as JSON: convert to blobmsg, then render the result back. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <libubox/blobmsg_json.h>

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	struct blob_buf b = { 0 };
	char *text, *json;

	text = malloc(size + 1);
	if (!text)
		return 0;
	memcpy(text, data, size);
	text[size] = 0;

	blobmsg_buf_init(&b);
	if (blobmsg_add_json_from_string(&b, text)) {
		json = blobmsg_format_json(b.head, true);
		/* what was built must parse back */
		if (!json)
			abort();
		free(json);
		json = blobmsg_format_json_indent(b.head, true, 2);
		free(json);
	}

	blob_buf_free(&b);
	free(text);
	return 0;
}
