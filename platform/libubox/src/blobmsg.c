/* blobmsg: named elements, validation and policy-driven parsing. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <libubox/blobmsg.h>

/* Raw blob type whose size rule each blobmsg type follows (0: unchecked). */
static const int blob_type[__BLOBMSG_TYPE_LAST] = {
	[BLOBMSG_TYPE_INT8] = BLOB_ATTR_INT8,
	[BLOBMSG_TYPE_INT16] = BLOB_ATTR_INT16,
	[BLOBMSG_TYPE_INT32] = BLOB_ATTR_INT32,
	[BLOBMSG_TYPE_INT64] = BLOB_ATTR_INT64,
	[BLOBMSG_TYPE_DOUBLE] = BLOB_ATTR_DOUBLE,
	[BLOBMSG_TYPE_STRING] = BLOB_ATTR_STRING,
	[BLOBMSG_TYPE_UNSPEC] = BLOB_ATTR_BINARY,
};

/* The attribute's own length is already known to lie within the caller's bound. */
static bool blobmsg_check_name(const struct blob_attr *attr, bool name)
{
	const struct blobmsg_hdr *hdr;
	uint16_t namelen;

	/* A plain attribute has no name header, so it passes only when the caller does not demand a
	   name. */
	if (!blob_is_extended(attr))
		return !name;

	/* The fixed header must lie inside the payload before its name length is read from it. */
	if (blob_len(attr) < sizeof(struct blobmsg_hdr))
		return false;

	hdr = (const struct blobmsg_hdr *) blob_data(attr);
	namelen = blobmsg_namelen(hdr);
	if (name && !namelen)
		return false;
	/* The whole padded header, name included, must fit in the payload before the byte after the
	   name is read. */
	if (blob_len(attr) < (size_t) blobmsg_hdrlen(namelen))
		return false;

	/* The name must end with a NUL at exactly namelen, so string functions on it stay inside the
	   element. */
	return hdr->name[namelen] == 0;
}

bool blobmsg_check_attr_len(const struct blob_attr *attr, bool name, size_t len)
{
	size_t raw;
	int id;

	/* len bounds the space the element may occupy; if less than a blob header is left, not even
	   the header can be read. */
	if (!attr || len < sizeof(struct blob_attr))
		return false;

	/* The raw length counts the blob header itself, so less than that is malformed and more than
	   len runs past the enclosing data. */
	raw = blob_raw_len(attr);
	if (raw < sizeof(struct blob_attr) || raw > len)
		return false;

	if (!blobmsg_check_name(attr, name))
		return false;

	id = blob_id(attr);
	/* Ids beyond the last blobmsg type would index past the end of blob_type. */
	if (id > BLOBMSG_TYPE_LAST)
		return false;
	/* Types with no entry in blob_type, table and array among them, pass without a payload length
	   check. */
	if (!blob_type[id])
		return true;

	/* Only the value bytes after the name header are checked against the raw type's length rule. */
	return blob_check_type(blobmsg_data(attr), blobmsg_data_len(attr), blob_type[id]);
}

bool blobmsg_check_attr(const struct blob_attr *attr, bool name)
{
	/* The element's own raw length is the bound, so this checks only that it is consistent with
	   itself, not that it fits any outer buffer. */
	return attr && blobmsg_check_attr_len(attr, name, blob_raw_len(attr));
}

int blobmsg_check_array_len(const struct blob_attr *attr, int type, size_t blob_len)
{
	struct blob_attr *cur;
	size_t rem;
	bool name;
	int size = 0;

	if (type > BLOBMSG_TYPE_LAST)
		return -1;
	/* The container is checked without requiring a name, since an outer element may be unnamed. */
	if (!blobmsg_check_attr_len(attr, false, blob_len))
		return -1;

	switch (blobmsg_type(attr)) {
	case BLOBMSG_TYPE_TABLE:
		/* Table members must carry a name; array members need not. */
		name = true;
		break;
	case BLOBMSG_TYPE_ARRAY:
		name = false;
		break;
	default:
		return -1;
	}

	/* rem shrinks after each child, so every child is bounded by what is left of the container's
	   payload. */
	blobmsg_for_each_attr(cur, attr, rem) {
		/* UNSPEC as the filter lets members of any type through. */
		if (type != BLOBMSG_TYPE_UNSPEC && blobmsg_type(cur) != type)
			return -1;
		if (!blobmsg_check_attr_len(cur, name, rem))
			return -1;
		/* The result is the member count: an array of three strings checked against STRING returns
		   3, an empty table returns 0. */
		size++;
	}

	return size;
}

int blobmsg_check_array(const struct blob_attr *attr, int type)
{
	if (!attr)
		return -1;
	/* A NULL attribute gets the same -1 as any other failure. */
	return blobmsg_check_array_len(attr, type, blob_raw_len(attr));
}

bool blobmsg_check_attr_list_len(const struct blob_attr *attr, int type, size_t len)
{
	/* The count is dropped, so an empty container still counts as valid. */
	return blobmsg_check_array_len(attr, type, len) >= 0;
}

bool blobmsg_check_attr_list(const struct blob_attr *attr, int type)
{
	return blobmsg_check_array(attr, type) >= 0;
}

static bool blobmsg_policy_accepts(const struct blobmsg_policy *policy, const struct blob_attr *attr)
{
	int type = blob_id(attr);

	switch ((int) policy->type) {
	case BLOBMSG_TYPE_UNSPEC:
		return true;
	/* A CAST_INT64 policy accepts any of the four integer widths, so one entry matches whatever
	   width the sender used. */
	case BLOBMSG_CAST_INT64:
		return type == BLOBMSG_TYPE_INT8 || type == BLOBMSG_TYPE_INT16 ||
		       type == BLOBMSG_TYPE_INT32 || type == BLOBMSG_TYPE_INT64;
	default:
		/* Any other policy type must match the element's type exactly. */
		return (int) policy->type == type;
	}
}

/* Every slot starts empty; no data at all (e.g. an empty table) is invalid. */
static bool blobmsg_parse_start(struct blob_attr **tb, int policy_len, const void *data, unsigned int len)
{
	/* The slots are cleared before the data check, so tb is empty even when -EINVAL is returned. */
	if (policy_len > 0)
		memset(tb, 0, policy_len * sizeof(*tb));
	return data && len;
}

int blobmsg_parse_array(const struct blobmsg_policy *policy, int policy_len,
			struct blob_attr **tb, void *data, unsigned int len)
{
	struct blob_attr *attr;
	size_t rem = len;
	int i = 0;

	/* Missing or empty data gives -EINVAL with every slot NULL. */
	if (!blobmsg_parse_start(tb, policy_len, data, len))
		return -EINVAL;
	/* With no policy entries there is nothing to fill, and the data is not walked. */
	if (policy_len <= 0)
		return 0;

	/* Matching is by position: an element policy[i] refuses is skipped and the next one is tried
	   against the same entry. With policy {STRING, INT32} and data [5, "a", 7], 5 is skipped, "a"
	   goes to tb[0] and 7 to tb[1]. */
	__blob_for_each_attr(attr, data, rem) {
		/* An invalid element ends parsing with -1, and the slots filled so far stay set. */
		if (!blobmsg_check_attr_len(attr, false, rem))
			return -1;
		if (!blobmsg_policy_accepts(&policy[i], attr))
			continue;

		tb[i++] = attr;
		/* Once every slot is filled the rest of the data is neither walked nor checked. */
		if (i == policy_len)
			break;
	}

	return 0;
}

int blobmsg_parse(const struct blobmsg_policy *policy, int policy_len,
		  struct blob_attr **tb, void *data, unsigned int len)
{
	const struct blobmsg_hdr *hdr;
	struct blob_attr *attr;
	size_t rem = len;
	int i;

	if (!blobmsg_parse_start(tb, policy_len, data, len))
		return -EINVAL;

	__blob_for_each_attr(attr, data, rem) {
		if (!blobmsg_check_attr_len(attr, false, rem))
			return -1;
		/* A plain attribute has no name, so no policy entry can match it. */
		if (!blob_is_extended(attr))
			continue;

		hdr = (const struct blobmsg_hdr *) blob_data(attr);
		for (i = 0; i < policy_len; i++) {
			const char *name = policy[i].name;

			/* A slot that is already filled keeps its first match, so a later element with the
			   same name is ignored; entries without a name are never filled. */
			if (!name || tb[i])
				continue;
			if (!blobmsg_policy_accepts(&policy[i], attr))
				continue;
			/* Comparing lengths first keeps memcmp inside the name and stops "ab" from matching
			   "abc". */
			if (strlen(name) != blobmsg_namelen(hdr) ||
			    memcmp(name, hdr->name, blobmsg_namelen(hdr)) != 0)
				continue;

			/* There is no break, so one element can fill several entries that share its name and
			   type. */
			tb[i] = attr;
		}
	}

	/* Slots that matched nothing stay NULL; success does not mean every entry was found. */
	return 0;
}

/* Append an element with room for "payload_len" value bytes; *data points at them. */
static struct blob_attr *blobmsg_new(struct blob_buf *buf, int type, const char *name,
				     unsigned int payload_len, void **data)
{
	struct blob_attr *attr;
	struct blobmsg_hdr *hdr;
	size_t namelen;
	int hdrlen;

	/* A NULL name is stored as an empty name, namelen 0. */
	if (!name)
		name = "";

	namelen = strlen(name);
	/* The name length must fit the 16-bit header field, and the payload must fit the blob length
	   field. */
	if (namelen > UINT16_MAX || payload_len > BLOB_ATTR_LEN_MASK)
		return NULL;

	hdrlen = blobmsg_hdrlen(namelen);
	attr = blob_new(buf, type, hdrlen + payload_len);
	if (!attr)
		return NULL;

	/* The extended flag marks that a name header follows, which blob_is_extended tests when
	   reading. */
	attr->id_len |= cpu_to_be32(BLOB_ATTR_EXTENDED);
	hdr = (struct blobmsg_hdr *) blob_data(attr);
	/* The name length is stored big-endian. */
	hdr->namelen = cpu_to_be16((uint16_t) namelen);
	memcpy(hdr->name, name, namelen);
	/* NUL and header padding */
	memset(hdr->name + namelen, 0, hdrlen - sizeof(*hdr) - namelen);

	*data = blobmsg_data(attr);
	return attr;
}

int blobmsg_add_field(struct blob_buf *buf, int type, const char *name,
		      const void *data, unsigned int len)
{
	struct blob_attr *attr;
	void *data_dest;

	/* Space for len bytes is reserved even when data is NULL. */
	attr = blobmsg_new(buf, type, name, len, &data_dest);
	if (!attr)
		return -1;

	/* With NULL data or len 0 only the header is written; JSON null uses this with len 0. */
	if (len > 0 && data)
		memcpy(data_dest, data, len);

	return 0;
}

void *blobmsg_open_nested(struct blob_buf *buf, const char *name, bool array)
{
	/* The cookie is an offset into the buffer rather than a pointer, so it keeps its meaning if
	   growing the buffer moves it. */
	unsigned long offset = (unsigned long) ((char *) buf->head - (char *) buf->buf) + BLOB_COOKIE;
	int type = array ? BLOBMSG_TYPE_ARRAY : BLOBMSG_TYPE_TABLE;
	struct blob_attr *head;
	void *data;

	if (!name)
		name = "";

	/* The payload starts empty; members added later are appended into it while it is the head. */
	head = blobmsg_new(buf, type, name, 0, &data);
	if (!head)
		return NULL;

	/* the parent counts only the nested header until blob_nest_end adds the contents */
	blob_set_raw_len(buf->head, blob_pad_len(buf->head) - blobmsg_hdrlen(strlen(name)));
	/* Later additions go into the nested element until it is closed with the returned cookie. */
	buf->head = head;
	return (void *) offset;
}

/*
 * String buffers: the element is written after the current head but not
 * counted in it until blobmsg_add_string_buffer commits it.
 */
void *blobmsg_alloc_string_buffer(struct blob_buf *buf, const char *name, unsigned int maxlen)
{
	struct blob_attr *attr;
	void *data_dest;

	/* maxlen bytes are reserved so the caller can write a string of up to maxlen bytes including
	   its NUL. */
	attr = blobmsg_new(buf, BLOBMSG_TYPE_STRING, name, maxlen, &data_dest);
	if (!attr)
		return NULL;

	/* The parent stops counting the new element, so it sits just past the parent's end until it is
	   committed. */
	blob_set_raw_len(buf->head, blob_pad_len(buf->head) - blob_pad_len(attr));
	/* The element's own length shrinks back to its header; the real string length is added on
	   commit. */
	blob_set_raw_len(attr, blob_raw_len(attr) - maxlen);
	return data_dest;
}

void *blobmsg_realloc_string_buffer(struct blob_buf *buf, unsigned int maxlen)
{
	/* The uncommitted element lies directly after the parent's counted end, where blob_next finds
	   it. */
	struct blob_attr *attr = blob_next(buf->head);
	/* The position is kept as an offset because growing the buffer may move it. */
	long offset = (char *) attr - (char *) buf->buf;
	long required;

	if (maxlen > BLOB_ATTR_LEN_MASK)
		return NULL;

	/* the committed string is padded in place, so reserve the padding too */
	required = BLOBMSG_PADDING(offset + (long) blob_raw_len(attr) + maxlen) - buf->buflen;
	if (required > 0) {
		if (!blob_buf_grow(buf, (int) required))
			return NULL;
		/* After a grow the old pointer may be stale, so the element is found again. */
		attr = blob_next(buf->head);
	}

	return blobmsg_data(attr);
}

void blobmsg_add_string_buffer(struct blob_buf *buf)
{
	struct blob_attr *attr = blob_next(buf->head);
	/* Only the written string and its NUL are committed: "abc" in a 64-byte buffer adds 4 bytes,
	   not 64. */
	size_t len = strlen((char *) blobmsg_data(attr)) + 1;

	blob_set_raw_len(attr, blob_raw_len(attr) + len);
	/* The padding after the string is written now that its length is known. */
	blob_fill_pad(attr);
	/* The parent now counts the padded element, which completes it. */
	blob_set_raw_len(buf->head, blob_raw_len(buf->head) + blob_pad_len(attr));
}

int blobmsg_vprintf(struct blob_buf *buf, const char *name, const char *format, va_list arg)
{
	va_list arg2;
	char cbuf;
	char *sbuf;
	int len, ret;

	/* vsnprintf consumes a va_list, so the measuring pass uses a copy and arg stays usable for the
	   second pass. */
	va_copy(arg2, arg);
	/* A one-byte target only measures: "%d" with 1234 returns 4, and 5 bytes are then reserved. */
	len = vsnprintf(&cbuf, sizeof(cbuf), format, arg2);
	va_end(arg2);
	if (len < 0)
		return -1;

	/* One more byte than the measured length holds the NUL. */
	sbuf = blobmsg_alloc_string_buffer(buf, name, len + 1);
	if (!sbuf)
		return -1;

	ret = vsnprintf(sbuf, len + 1, format, arg);
	/* On failure the string is never committed, so the parent does not count it. */
	if (ret < 0)
		return -1;

	blobmsg_add_string_buffer(buf);
	return ret;
}

int blobmsg_printf(struct blob_buf *buf, const char *name, const char *format, ...)
{
	va_list ap;
	int ret;

	va_start(ap, format);
	ret = blobmsg_vprintf(buf, name, format, ap);
	va_end(ap);

	return ret;
}
