/* JSON text <-> blobmsg: parsing through json-c, formatting by hand. */
#include <inttypes.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <json-c/json.h>

#include <libubox/blobmsg_json.h>

/* Deeper nesting than this is refused rather than risking the stack. */
#define JSON_MAX_DEPTH 256
/* Also the length of the tab array used for indentation. */
#define JSON_MAX_INDENT 16

/* ---- JSON -> blobmsg ---- */

static bool blobmsg_add_array(struct blob_buf *b, struct json_object *obj)
{
	/* Array members are added without names, giving unnamed elements. */
	size_t i, len = json_object_array_length(obj);

	for (i = 0; i < len; i++) {
		/* Adding stops at the first failure; members added before it stay in the buffer. */
		if (!blobmsg_add_json_element(b, NULL, json_object_array_get_idx(obj, i)))
			return false;
	}

	return true;
}

bool blobmsg_add_object(struct blob_buf *b, struct json_object *obj)
{
	/* A value that is not an object is refused before anything is added. */
	if (json_object_get_type(obj) != json_type_object)
		return false;

	/* Each key becomes the element's name. */
	json_object_object_foreach(obj, key, val) {
		if (!blobmsg_add_json_element(b, key, val))
			return false;
	}

	return true;
}

bool blobmsg_add_json_element(struct blob_buf *b, const char *name, struct json_object *obj)
{
	bool ret = true;
	void *c;
	int64_t i64;

	switch (json_object_get_type(obj)) {
	case json_type_object:
		/* The table is opened before the members are added and closed even when adding fails, so
		   the head returns to the parent. */
		c = blobmsg_open_table(b, name);
		if (!c)
			return false;
		ret = blobmsg_add_object(b, obj);
		blobmsg_close_table(b, c);
		break;
	case json_type_array:
		c = blobmsg_open_array(b, name);
		if (!c)
			return false;
		ret = blobmsg_add_array(b, obj);
		blobmsg_close_array(b, c);
		break;
	case json_type_string:
		/* The add functions return 0 on success, so negating the result gives true for success. */
		ret = !blobmsg_add_string(b, name, json_object_get_string(obj));
		break;
	case json_type_boolean:
		/* Booleans are stored as a one-byte 0 or 1. */
		ret = !blobmsg_add_u8(b, name, json_object_get_boolean(obj));
		break;
	case json_type_int:
		i64 = json_object_get_int64(obj);
		/* Integers that fit 32 bits are stored as INT32 and others as INT64: 5000000000 is above
		   INT32_MAX and goes to u64, while -1 is stored as 0xffffffff and read back as signed. */
		if (i64 >= INT32_MIN && i64 <= INT32_MAX)
			ret = !blobmsg_add_u32(b, name, (uint32_t) (int32_t) i64);
		else
			ret = !blobmsg_add_u64(b, name, (uint64_t) i64);
		break;
	case json_type_double:
		ret = !blobmsg_add_double(b, name, json_object_get_double(obj));
		break;
	case json_type_null:
		/* null becomes an UNSPEC element with no payload. */
		ret = !blobmsg_add_field(b, BLOBMSG_TYPE_UNSPEC, name, NULL, 0);
		break;
	default:
		return false;
	}

	return ret;
}

static inline bool is_json_space(char c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/* Only an object is accepted, and nothing but whitespace may follow it. */
static bool blobmsg_add_json_text(struct blob_buf *b, const char *str, size_t len)
{
	struct json_tokener *tok;
	struct json_object *obj;
	bool ret = false;
	size_t end;

	/* The json-c parser takes an int length, so longer text is refused. */
	if (len > INT32_MAX)
		return false;

	tok = json_tokener_new();
	if (!tok)
		return false;

	obj = json_tokener_parse_ex(tok, str, (int) len);
	if (obj && json_tokener_get_error(tok) == json_tokener_success) {
		/* The parse end marks where the value stopped. With "{} x" (length 4) it is 2, the space
		   is skipped, and 'x' leaves end at 3, so the text is refused. */
		for (end = json_tokener_get_parse_end(tok); end < len && is_json_space(str[end]); end++)
			;
		if (end == len && json_object_get_type(obj) == json_type_object)
			ret = blobmsg_add_object(b, obj);
	}

	/* The parsed object is released whether or not it was added. */
	json_object_put(obj);
	json_tokener_free(tok);
	return ret;
}

bool blobmsg_add_json_from_string(struct blob_buf *b, const char *str)
{
	if (!str)
		return false;
	return blobmsg_add_json_text(b, str, strlen(str));
}

bool blobmsg_add_json_from_file(struct blob_buf *b, const char *file)
{
	char *text = NULL;
	size_t len = 0, size = 0, n;
	bool ret = false;
	FILE *f;

	f = fopen(file, "r");
	if (!f)
		return false;

	for (;;) {
		/* Before each read at least 4096 bytes are kept free, growing the buffer by 64 KiB at a
		   time. */
		if (size - len < 4096) {
			char *tmp = realloc(text, size + 65536);

			if (!tmp)
				goto out;
			text = tmp;
			size += 65536;
		}
		/* Each read fills the free space minus one byte. */
		n = fread(text + len, 1, size - len - 1, f);
		len += n;
		/* A zero-byte read means end of file or an error; ferror below tells which. */
		if (n == 0)
			break;
	}

	/* A read error or a NUL byte inside the text refuses the file. */
	if (!ferror(f) && !memchr(text, 0, len))
		ret = blobmsg_add_json_text(b, text, len);
out:
	free(text);
	fclose(f);
	return ret;
}

/* ---- blobmsg -> JSON ---- */

struct strbuf {
	/* Output text, grown with realloc; it is not NUL-terminated until strbuf_finish. */
	char *buf;
	/* Allocated capacity in bytes. */
	size_t len;
	/* Bytes written so far. */
	size_t pos;
	/* Once set, every later write is skipped and strbuf_finish returns NULL. */
	bool failed;

	blobmsg_json_format_t custom_format;
	void *priv;
	bool indent;
	/* Number of tabs written after each line break. */
	int indent_level;
	/* Current list nesting, compared with JSON_MAX_DEPTH. */
	int depth;
};

static bool strbuf_reserve(struct strbuf *s, size_t extra)
{
	/* One extra byte is always reserved for the terminating NUL. */
	size_t need = s->pos + extra + 1;
	char *tmp;

	if (s->failed)
		return false;
	if (need <= s->len)
		return true;

	/* Capacity doubles from 256: pos 300 plus 10 extra needs 311, so len goes 0, 256, 512. */
	while (s->len < need)
		s->len = s->len ? s->len * 2 : 256;
	tmp = realloc(s->buf, s->len);
	/* On failure the old buffer stays in s->buf so strbuf_finish can free it. */
	if (!tmp) {
		s->failed = true;
		return false;
	}

	s->buf = tmp;
	return true;
}

static void strbuf_put(struct strbuf *s, const char *str, size_t len)
{
	if (!strbuf_reserve(s, len))
		return;
	memcpy(s->buf + s->pos, str, len);
	s->pos += len;
}

static inline void strbuf_puts(struct strbuf *s, const char *str)
{
	strbuf_put(s, str, strlen(str));
}

static void strbuf_printf(struct strbuf *s, const char *fmt, ...)
	__attribute__((format(printf, 2, 3)));

/* Numbers fit the stack buffer; only huge doubles (%lf of 1e308) take the second pass. */
static void strbuf_printf(struct strbuf *s, const char *fmt, ...)
{
	char local[64];
	va_list ap;
	int n;

	va_start(ap, fmt);
	n = vsnprintf(local, sizeof(local), fmt, ap);
	va_end(ap);
	if (n < 0) {
		s->failed = true;
		return;
	}
	if ((size_t) n < sizeof(local)) {
		strbuf_put(s, local, n);
		return;
	}
	/* n plus the byte strbuf_reserve always adds lets the second vsnprintf write its NUL inside
	   the buffer. */
	if (!strbuf_reserve(s, n))
		return;

	/* The first pass consumed the va_list, so it is restarted. */
	va_start(ap, fmt);
	vsnprintf(s->buf + s->pos, n + 1, fmt, ap);
	va_end(ap);
	/* pos advances past the text but not the NUL, so the next write overwrites it. */
	s->pos += n;
}

/* With indentation: a newline and one tab per level (capped). */
static void add_separator(struct strbuf *s)
{
	/* Sixteen tabs with no NUL; strbuf_put copies by length. */
	static const char tabs[JSON_MAX_INDENT] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
	int level = s->indent_level;

	if (!s->indent)
		return;

	/* Beyond 16 levels the indentation stops getting deeper. */
	if (level > JSON_MAX_INDENT)
		level = JSON_MAX_INDENT;
	strbuf_put(s, "\n", 1);
	strbuf_put(s, tabs, level);
}

static void format_string(struct strbuf *s, const char *str)
{
	const unsigned char *p, *run;
	char esc[8];

	strbuf_put(s, "\"", 1);
	/* run marks the first byte not yet copied to the output. */
	for (p = run = (const unsigned char *) str; *p; p++) {
		const char *e;

		switch (*p) {
		case '\b': e = "\\b"; break;
		case '\n': e = "\\n"; break;
		case '\t': e = "\\t"; break;
		case '\r': e = "\\r"; break;
		case '"':  e = "\\\""; break;
		case '\\': e = "\\\\"; break;
		default:
			/* Printable bytes and bytes of 0x80 and above, such as UTF-8 sequences, pass through
			   unchanged. */
			if (*p >= 0x20)
				continue;
			snprintf(esc, sizeof(esc), "\\u%04x", *p);
			e = esc;
			break;
		}

		/* copy the plain run before the escape in one go */
		strbuf_put(s, (const char *) run, p - run);
		strbuf_puts(s, e);
		run = p + 1;
	}
	/* Copies whatever follows the last escape. */
	strbuf_put(s, (const char *) run, p - run);
	strbuf_put(s, "\"", 1);
}

static void format_list(struct strbuf *s, struct blob_attr *attr, size_t len, bool array);

static void format_element(struct strbuf *s, struct blob_attr *attr, bool without_name)
{
	const char *data_str;
	void *data;
	size_t len;

	/* a plain (non-extended) attribute has no name header to print */
	if (!without_name && blob_is_extended(attr) && blobmsg_name(attr)[0]) {
		format_string(s, blobmsg_name(attr));
		/* Both cases use the same literal: 2 bytes give ": " and 1 byte gives ":". */
		strbuf_put(s, ": ", s->indent ? 2 : 1);
	}

	if (s->custom_format) {
		/* The callback may render any element itself; returning NULL falls back to the built-in
		   formatting. */
		data_str = s->custom_format(s->priv, attr);
		if (data_str) {
			strbuf_puts(s, data_str);
			return;
		}
	}

	data = blobmsg_data(attr);
	len = blobmsg_data_len(attr);

	switch (blob_id(attr)) {
	case BLOBMSG_TYPE_UNSPEC:
		strbuf_puts(s, "null");
		break;
	case BLOBMSG_TYPE_BOOL:
		/* Any nonzero byte prints as true. */
		strbuf_puts(s, *(uint8_t *) data ? "true" : "false");
		break;
	case BLOBMSG_TYPE_INT16:
		/* The stored bits are cast back to signed, so 0xffff prints as -1. */
		strbuf_printf(s, "%d", (int16_t) blobmsg_get_u16(attr));
		break;
	case BLOBMSG_TYPE_INT32:
		strbuf_printf(s, "%" PRId32, (int32_t) blobmsg_get_u32(attr));
		break;
	case BLOBMSG_TYPE_INT64:
		strbuf_printf(s, "%" PRId64, (int64_t) blobmsg_get_u64(attr));
		break;
	case BLOBMSG_TYPE_DOUBLE:
		/* %lf always prints six decimals: 1.5 becomes 1.500000. */
		strbuf_printf(s, "%lf", blobmsg_get_double(attr));
		break;
	case BLOBMSG_TYPE_STRING:
		format_string(s, data);
		break;
	case BLOBMSG_TYPE_ARRAY:
		/* Array members are printed without names and table members with them. */
		format_list(s, data, len, true);
		break;
	case BLOBMSG_TYPE_TABLE:
		format_list(s, data, len, false);
		break;
	}
}

static void format_list(struct strbuf *s, struct blob_attr *attr, size_t len, bool array)
{
	struct blob_attr *pos;
	bool first = true;
	size_t rem = len;

	/* Exceeding the depth fails the whole output rather than recursing further; the counter still
	   drops on the normal path. */
	if (++s->depth > JSON_MAX_DEPTH) {
		s->failed = true;
		return;
	}

	strbuf_put(s, array ? "[" : "{", 1);
	/* The level rises before the first line break, so members are indented one step deeper than
	   the bracket. */
	s->indent_level++;
	add_separator(s);
	__blob_for_each_attr(pos, attr, rem) {
		/* an invalid element is left out, separator included */
		if (!blobmsg_check_attr_len(pos, false, rem))
			continue;
		/* Every member but the first is preceded by a comma and a line break. */
		if (!first) {
			strbuf_put(s, ",", 1);
			add_separator(s);
		}
		format_element(s, pos, array);
		first = false;
	}
	/* The level drops before the closing bracket's line break, putting it back at the parent's
	   indentation. */
	s->indent_level--;
	add_separator(s);
	strbuf_put(s, array ? "]" : "}", 1);
	s->depth--;
}

static char *strbuf_finish(struct strbuf *s)
{
	/* Reserving 0 makes room for the NUL even when nothing was written and the buffer is still
	   unallocated. */
	if (s->failed || !strbuf_reserve(s, 0)) {
		free(s->buf);
		return NULL;
	}

	s->buf[s->pos] = 0;
	return s->buf;
}

static void strbuf_setup(struct strbuf *s, blobmsg_json_format_t cb, void *priv, int indent)
{
	memset(s, 0, sizeof(*s));
	s->custom_format = cb;
	s->priv = priv;
	/* A negative indent gives compact output with no line breaks. */
	if (indent >= 0) {
		s->indent = true;
		s->indent_level = indent;
	}
}

char *blobmsg_format_json_with_cb(struct blob_attr *attr, bool list,
				  blobmsg_json_format_t cb, void *priv, int indent)
{
	struct strbuf s;
	bool array;

	/*
	 * In list mode only the payload is rendered, and the head may be a
	 * plain attribute such as a bus message's data field; each member is
	 * still checked as it is walked.
	 */
	if (!attr || ((!list || blob_is_extended(attr)) && !blobmsg_check_attr(attr, false)))
		return NULL;

	strbuf_setup(&s, cb, priv, indent);
	/* Only an extended ARRAY head prints with brackets; anything else prints as an object. */
	array = blob_is_extended(attr) && blobmsg_type(attr) == BLOBMSG_TYPE_ARRAY;
	if (list)
		format_list(&s, blobmsg_data(attr), blobmsg_data_len(attr), array);
	else
		format_element(&s, attr, false);

	return strbuf_finish(&s);
}

char *blobmsg_format_json_value_with_cb(struct blob_attr *attr, blobmsg_json_format_t cb,
					void *priv, int indent)
{
	struct strbuf s;

	if (!attr || !blobmsg_check_attr(attr, false))
		return NULL;

	strbuf_setup(&s, cb, priv, indent);
	/* Only the value is printed: a string named "a" holding "x" gives "x" in quotes, with no name. */
	format_element(&s, attr, true);
	return strbuf_finish(&s);
}
