/*
 * Tag library: named arrays of typed values that the plug-ins publish and
 * read on demand.
 *
 * A manager owns its tags. tag_register() copies everything it is given
 * (texts and priv_size bytes of priv), so the caller's description may live
 * on its stack. Each tag holds `count` values in 8-byte slots; a narrower
 * value occupies the first bytes of its slot. Text values are owned by the
 * tag: tag_set_value_at() stores a copy and frees the text it replaces.
 *
 * Blob layouts (appended at the current nesting level of the buffer):
 *
 *   tag_manager_to_blob:
 *     "tags": [ { "id": STRING, "name": STRING,
 *                 "description": STRING (when set), "source": STRING (when set),
 *                 "type": INT32 value type, "count": INT32 number of values,
 *                 "flags": INT32 }, ... ]            in registration order
 *
 *   tag_values_to_blob(tag, index, count):
 *     "id": STRING, "type": INT32, "index": INT32 first value written,
 *     "values": [ value, ... ]
 *   with one element per value, typed by the tag's value type:
 *     BOOL -> INT8 (0/1); INT8..INT32, UINT8, UINT16 -> INT32;
 *     UINT32, INT64 -> INT64; UINT64 -> INT64 carrying the same 64 bits;
 *     FLOAT, DOUBLE -> DOUBLE; STRING -> STRING ("" when never set).
 *   `count` is cut to the values that exist from `index` on; an `index` past
 *   the last value is TAG_ERR_RANGE (a tag without values answers index 0
 *   with an empty list). On TAG_ERR_BLOB the buffer may hold part of the
 *   output.
 */
#ifndef TAG_H
#define TAG_H

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct blob_buf;
struct tag;
struct tag_manager;

enum tag_type {
	TAG_TYPE_NONE   = 0,
	TAG_TYPE_BOOL   = 1,	/* one byte, 0 or 1 */
	TAG_TYPE_INT8   = 2,
	TAG_TYPE_UINT8  = 3,
	TAG_TYPE_INT16  = 4,
	TAG_TYPE_UINT16 = 5,
	TAG_TYPE_INT32  = 6,
	TAG_TYPE_UINT32 = 7,
	TAG_TYPE_INT64  = 8,
	TAG_TYPE_UINT64 = 9,
	TAG_TYPE_FLOAT  = 10,	/* 32-bit float */
	TAG_TYPE_DOUBLE = 11,
	TAG_TYPE_STRING = 12,	/* text owned by the tag */
	__TAG_TYPE_MAX
};

enum tag_error {
	TAG_OK            = 0,
	TAG_ERR_INVALID   = -1,	/* null or malformed argument */
	TAG_ERR_NOMEM     = -2,
	TAG_ERR_EXISTS    = -3,	/* a tag with this id is registered */
	TAG_ERR_NOT_FOUND = -4,
	TAG_ERR_RANGE     = -5,	/* value position or count out of range */
	TAG_ERR_TYPE      = -6,	/* unknown or unusable value type */
	TAG_ERR_BLOB      = -7,	/* the blob buffer could not take the data */
};

/* Most values one tag may hold (DNP3 point indexes are 16-bit). */
#define TAG_MAX_VALUES 65536

/* One value slot; also the form in which a value is passed around. */
typedef union tag_value {
	uint8_t b;
	int8_t i8;
	uint8_t u8;
	int16_t i16;
	uint16_t u16;
	int32_t i32;
	uint32_t u32;
	int64_t i64;
	uint64_t u64;
	float f32;
	double f64;
	char *str;
	uint64_t raw;
} tag_value;

typedef int (*tag_read_cb)(struct tag *tag, void *user);
typedef int (*tag_write_cb)(struct tag *tag, void *user);
typedef void (*tag_priv_free_cb)(void *priv);

/* What the caller hands to tag_register(); fields in their fixed order. */
struct tag_description {
	const char *name;
	const char *id;
	uintptr_t reserved2;		/* 0 */
	const char *description;
	const char *source;
	uintptr_t reserved5;		/* 0 */
	int type;			/* enum tag_type */
	size_t count;			/* number of values */
	size_t type_size;		/* 0, or tag_type_size(type) */
	uint8_t flags;
	tag_read_cb read_cb;
	tag_write_cb write_cb;		/* kept with the tag; this library never calls it */
	const void *priv;		/* copied: priv_size bytes */
	size_t priv_size;
	tag_priv_free_cb priv_free;	/* called on the copy before it is freed */
};

/*
 * One pointer-sized word per field on every target (int and flags padded),
 * fifteen 32-bit words on the 32-bit device: code built against another
 * copy of this header hands the same record.
 */
#define TAG_DESC_WORD(field, word) \
	static_assert(offsetof(struct tag_description, field) == (word) * sizeof(void *), \
		      "tag_description: " #field " is word " #word)
TAG_DESC_WORD(name, 0);
TAG_DESC_WORD(id, 1);
TAG_DESC_WORD(reserved2, 2);
TAG_DESC_WORD(description, 3);
TAG_DESC_WORD(source, 4);
TAG_DESC_WORD(reserved5, 5);
TAG_DESC_WORD(type, 6);
TAG_DESC_WORD(count, 7);
TAG_DESC_WORD(type_size, 8);
TAG_DESC_WORD(flags, 9);
TAG_DESC_WORD(read_cb, 10);
TAG_DESC_WORD(write_cb, 11);
TAG_DESC_WORD(priv, 12);
TAG_DESC_WORD(priv_size, 13);
TAG_DESC_WORD(priv_free, 14);
#undef TAG_DESC_WORD
static_assert(sizeof(struct tag_description) == 15 * sizeof(void *), "tag_description: fifteen words");
static_assert(sizeof(void *) != 4 || sizeof(struct tag_description) == 60,
	      "tag_description: 60 bytes on 32-bit targets");
/* Values sit in 8-byte slots whatever the width of a pointer. */
static_assert(sizeof(tag_value) == 8, "tag_value: one 8-byte slot");

struct tag {
	char *name;
	char *id;
	char *description;
	char *source;
	int type;
	size_t count;
	size_t type_size;
	uint8_t flags;
	tag_read_cb read_cb;
	tag_write_cb write_cb;
	void *priv;			/* the library's copy, or NULL when priv_size was 0 */
	size_t priv_size;
	tag_priv_free_cb priv_free;
	tag_value *values;		/* count slots, zero at registration */
};

struct tag_manager *tag_manager_init(void);
/* Releases every tag (priv_free on each private copy) and the manager. */
void tag_manager_cleanup(struct tag_manager *manager);

/*
 * 0, or an error code. Whatever the private record owns passes to the tag:
 * when registration fails, priv_free is called on the caller's record.
 */
int tag_register(struct tag_manager *manager, const struct tag_description *desc);

struct tag *tag_get_by_id(struct tag_manager *manager, const char *id);
/* Calls read_cb(tag, user); the tag only when it returned 0 (or has no read_cb). */
struct tag *tag_read_by_id(struct tag_manager *manager, const char *id, void *user);

/* Bytes of one value; 0 for TAG_TYPE_NONE and unknown types. */
size_t tag_type_size(int type);

/* Stores value at position; a text is copied and the caller keeps its own. */
int tag_set_value_at(struct tag *tag, size_t position, tag_value value);
/* Frees what a value of this type owns (the text of TAG_TYPE_STRING). */
void tag_value_free(tag_value *value, int type);

int tag_manager_to_blob(struct tag_manager *manager, struct blob_buf *buf);
int tag_values_to_blob(struct tag *tag, size_t index, size_t count, struct blob_buf *buf);

const char *tag_error_to_string(int code);

#ifdef __cplusplus
}
#endif

#endif
