/* blob buffers: building, nesting and walking attributes. */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <libubox/blob.h>

/* Rounds up to a multiple of BLOB_ATTR_ALIGN. The mask works only if the alignment is a power of
   two. */
#define BLOB_PAD(len) (((len) + BLOB_ATTR_ALIGN - 1) & ~(BLOB_ATTR_ALIGN - 1))
/* largest buffer whose every attribute, padding included, a length field can describe */
#define BLOB_BUF_MAX (BLOB_ATTR_LEN_MASK & ~(BLOB_ATTR_ALIGN - 1))

/* Offsets survive reallocation; the cookie bias keeps offset 0 distinct from NULL. */
static inline unsigned long attr_to_offset(struct blob_buf *buf, struct blob_attr *attr)
{
	/* A NULL buffer also gives a valid cookie, which is how the first blob_buf_init works before
	   anything is allocated. */
	return (unsigned long) ((char *) attr - (char *) buf->buf) + BLOB_COOKIE;
}

static inline struct blob_attr *offset_to_attr(struct blob_buf *buf, unsigned long offset)
{
	return (struct blob_attr *) ((char *) buf->buf + offset - BLOB_COOKIE);
}

static bool blob_buffer_grow(struct blob_buf *buf, int minlen)
{
	/* The request is rounded up to whole 256-byte steps: minlen 10 gives 256, and minlen 300 gives
	   512. */
	int delta = ((minlen / 256) + 1) * 256;
	char *mem;

	/* grow at least by half the buffer so big messages cost amortised O(n) */
	if (delta < buf->buflen / 2)
		delta = (buf->buflen / 2 + 255) & ~255;
	/* Growth is clamped so the buffer never exceeds what a length field can hold. If the clamped
	   step cannot cover minlen, growth fails. */
	if ((long) buf->buflen + delta > BLOB_BUF_MAX)
		delta = BLOB_BUF_MAX - buf->buflen;
	if (delta < minlen)
		return false;

	mem = realloc(buf->buf, buf->buflen + delta);
	if (!mem)
		return false;

	/* New space is zeroed, so padding and reserved payloads start out cleared. */
	memset(mem + buf->buflen, 0, delta);
	buf->buf = mem;
	buf->buflen += delta;
	return true;
}

bool blob_buf_grow(struct blob_buf *buf, int required)
{
	/* The head is saved as an offset because growing may move the buffer. */
	unsigned long head = attr_to_offset(buf, buf->head);

	if (required <= 0 || (long) buf->buflen + required > BLOB_BUF_MAX)
		return false;
	/* A custom grow callback replaces the default. Without one, every attempt to grow fails. */
	if (!buf->grow || !buf->grow(buf, required))
		return false;

	buf->head = offset_to_attr(buf, head);
	return true;
}

/* The id and the length share one big-endian word. Bits of either that fall outside their mask are
   dropped. */
static void blob_init(struct blob_attr *attr, int id, unsigned int len)
{
	len &= BLOB_ATTR_LEN_MASK;
	len |= ((unsigned int) id << BLOB_ATTR_ID_SHIFT) & BLOB_ATTR_ID_MASK;
	attr->id_len = cpu_to_be32(len);
}

/* Place a fresh attribute at "pos" (growing the buffer as needed); parents are not touched. */
static struct blob_attr *blob_add(struct blob_buf *buf, struct blob_attr *pos, int id, int payload)
{
	/* The offset is taken first because pos may point into memory that growing the buffer frees. */
	unsigned long offset = attr_to_offset(buf, pos);
	long end;
	struct blob_attr *attr = pos;

	if (payload < 0 || payload > BLOB_ATTR_LEN_MASK)
		return NULL;

	/* room for the padding too, which blob_fill_pad writes */
	end = BLOB_PAD((long) (offset - BLOB_COOKIE) + (long) sizeof(struct blob_attr) + payload);
	if (end > BLOB_ATTR_LEN_MASK)
		return NULL;
	if (end > buf->buflen) {
		if (!blob_buf_grow(buf, (int) (end - buf->buflen)))
			return NULL;
		attr = offset_to_attr(buf, offset);
	}

	/* The stored length counts the header plus the payload, not the padding. */
	blob_init(attr, id, payload + sizeof(struct blob_attr));
	blob_fill_pad(attr);
	return attr;
}

/* The root attribute sits at the start of the buffer and becomes the head, discarding anything
   built before. */
int blob_buf_init(struct blob_buf *buf, int id)
{
	if (!buf->grow)
		buf->grow = blob_buffer_grow;

	buf->head = buf->buf;
	if (!blob_add(buf, buf->buf, id, 0))
		return -ENOMEM;

	return 0;
}

/* The buffer can be used again with blob_buf_init, which allocates anew from NULL. */
void blob_buf_free(struct blob_buf *buf)
{
	free(buf->buf);
	buf->buf = NULL;
	buf->head = NULL;
	buf->buflen = 0;
}

void blob_fill_pad(struct blob_attr *attr)
{
	/* Padding is zeroed so that blob_attr_equal, which compares padded bytes, gives the same
	   answer for equal content. */
	size_t len = blob_raw_len(attr);
	size_t pad = BLOB_PAD(len) - len;

	if (pad)
		memset((char *) attr + len, 0, pad);
}

/* Only the length bits change; the id bits are kept. */
void blob_set_raw_len(struct blob_attr *attr, unsigned int len)
{
	uint32_t id_len = be32_to_cpu(attr->id_len);

	id_len &= ~BLOB_ATTR_LEN_MASK;
	id_len |= len & BLOB_ATTR_LEN_MASK;
	attr->id_len = cpu_to_be32(id_len);
}

struct blob_attr *blob_new(struct blob_buf *buf, int id, int payload)
{
	struct blob_attr *attr;

	/* The new attribute goes right after the head's current padded extent, which is the end of the
	   open container. */
	attr = blob_add(buf, blob_next(buf->head), id, payload);
	if (!attr)
		return NULL;

	/* Example: a head of padded length 8 plus a child with a 4-byte header and a 5-byte payload,
	   padded to 12, gives a new head length of 20. */
	blob_set_raw_len(buf->head, blob_pad_len(buf->head) + blob_pad_len(attr));
	return attr;
}

struct blob_attr *blob_put_raw(struct blob_buf *buf, const void *ptr, unsigned int len)
{
	struct blob_attr *attr;

	/* len counts the caller's whole attribute, header included. */
	if (len < sizeof(struct blob_attr) || !ptr || len > BLOB_ATTR_LEN_MASK)
		return NULL;

	attr = blob_add(buf, blob_next(buf->head), 0, len - sizeof(struct blob_attr));
	if (!attr)
		return NULL;

	blob_set_raw_len(buf->head, blob_pad_len(buf->head) + BLOB_PAD(len));
	/* The caller's header, id included, overwrites the one blob_add wrote. */
	memcpy(attr, ptr, len);
	return attr;
}

struct blob_attr *blob_put(struct blob_buf *buf, int id, const void *ptr, unsigned int len)
{
	struct blob_attr *attr;

	if (len > BLOB_ATTR_LEN_MASK)
		return NULL;

	attr = blob_new(buf, id, len);
	if (!attr)
		return NULL;

	/* With a NULL ptr the payload is reserved and left for the caller to fill. */
	if (ptr)
		memcpy(blob_data(attr), ptr, len);
	return attr;
}

void *blob_nest_start(struct blob_buf *buf, int id)
{
	/* The returned cookie is the offset of the enclosing container, not of the new nest.
	   blob_nest_end uses it to return to that container. */
	unsigned long offset = attr_to_offset(buf, buf->head);
	struct blob_attr *head = blob_new(buf, id, 0);

	if (!head)
		return NULL;

	/* Until blob_nest_end runs, new attributes go into the nest. */
	buf->head = head;
	return (void *) offset;
}

void blob_nest_end(struct blob_buf *buf, void *cookie)
{
	struct blob_attr *attr = offset_to_attr(buf, (unsigned long) cookie);

	/* blob_new already counted the nest's header, so only the nest's payload is added to the
	   parent here. */
	blob_set_raw_len(attr, blob_pad_len(attr) + blob_len(buf->head));
	buf->head = attr;
}

/* Types not listed here have 0 as their minimum length. */
static const size_t blob_type_minlen[BLOB_ATTR_LAST] = {
	[BLOB_ATTR_STRING] = 1,
	[BLOB_ATTR_INT8] = sizeof(uint8_t),
	[BLOB_ATTR_INT16] = sizeof(uint16_t),
	[BLOB_ATTR_INT32] = sizeof(uint32_t),
	[BLOB_ATTR_INT64] = sizeof(uint64_t),
	[BLOB_ATTR_DOUBLE] = sizeof(double),
};

bool blob_check_type(const void *ptr, unsigned int len, int type)
{
	const char *data = ptr;

	/* Ids outside the known type range are accepted without a check. */
	if (type < 0 || type >= BLOB_ATTR_LAST)
		return true;

	switch (type) {
	case BLOB_ATTR_INT8:
	case BLOB_ATTR_INT16:
	case BLOB_ATTR_INT32:
	case BLOB_ATTR_INT64:
		/* Integers must match their size exactly, while a double may be longer. */
		return len == blob_type_minlen[type];
	case BLOB_ATTR_DOUBLE:
		return len >= blob_type_minlen[type];
	case BLOB_ATTR_STRING:
		/* A string needs at least one byte, and its last byte must be NUL. */
		return len >= 1 && data[len - 1] == 0;
	default:
		return true;
	}
}

static bool blob_check_attr(const struct blob_attr *attr, const struct blob_attr_info *info)
{
	size_t len = blob_len(attr);

	/* Each limit applies only when its field is non-zero. */
	if (info->type && !blob_check_type(blob_data(attr), len, info->type))
		return false;
	if (info->minlen && len < info->minlen)
		return false;
	if (info->maxlen && len > info->maxlen)
		return false;
	if (info->validate && !info->validate(info, (struct blob_attr *) attr))
		return false;
	return true;
}

static int blob_parse_range(struct blob_attr *first, size_t rem, struct blob_attr **data,
			    const struct blob_attr_info *info, int max)
{
	struct blob_attr *pos;
	int found = 0;

	if (max <= 0)
		return 0;

	memset(data, 0, sizeof(struct blob_attr *) * max);
	__blob_for_each_attr(pos, first, rem) {
		unsigned int id = blob_id(pos);

		/* Ids at or beyond max are skipped, not rejected. */
		if (id >= (unsigned int) max)
			continue;
		if (info && !blob_check_attr(pos, &info[id]))
			continue;
		/* For a repeated id the last occurrence wins, but it is counted only once. */
		if (!data[id])
			found++;
		data[id] = pos;
	}

	return found;
}

int blob_parse(struct blob_attr *attr, struct blob_attr **data,
	       const struct blob_attr_info *info, int max)
{
	if (!attr || blob_raw_len(attr) < sizeof(struct blob_attr)) {
		if (max > 0)
			memset(data, 0, sizeof(struct blob_attr *) * max);
		return 0;
	}

	return blob_parse_range(blob_data(attr), blob_len(attr), data, info, max);
}

int blob_parse_untrusted(struct blob_attr *attr, size_t attr_len, struct blob_attr **data,
			 const struct blob_attr_info *info, int max)
{
	size_t len;

	/* The declared length must fit inside the bytes the caller actually supplied. */
	if (!attr || attr_len < sizeof(struct blob_attr) ||
	    (len = blob_raw_len(attr)) < sizeof(struct blob_attr) || len > attr_len) {
		if (max > 0)
			memset(data, 0, sizeof(struct blob_attr *) * max);
		return 0;
	}

	return blob_parse_range(blob_data(attr), len - sizeof(struct blob_attr), data, info, max);
}

bool blob_attr_equal(const struct blob_attr *a1, const struct blob_attr *a2)
{
	/* Two NULLs count as equal; a NULL and a non-NULL do not. */
	if (!a1 || !a2)
		return a1 == a2;
	if (blob_pad_len(a1) != blob_pad_len(a2))
		return false;

	/* The comparison covers the header and the padding as well as the payload. */
	return !memcmp(a1, a2, blob_pad_len(a1));
}

struct blob_attr *blob_memdup(const struct blob_attr *attr)
{
	/* The copy includes the padding. The caller frees it, and it is NULL if allocation fails. */
	size_t size = blob_pad_len(attr);
	struct blob_attr *ret = malloc(size);

	if (ret)
		memcpy(ret, attr, size);
	return ret;
}
