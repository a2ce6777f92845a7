/* Open-addressing hash table with keys held by pointer.
 *
 * Keys and values stay owned by the caller; a key pointer must stay valid and
 * unchanged while its entry is in the table (callers point it into the value).
 * The default key is eight bytes read as one little-endian 64-bit value.
 */
#ifndef BOLLARD_HASH_TABLE_H
#define BOLLARD_HASH_TABLE_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Slot marks in hashes[]; live entries hold their hash, always >= 2. */
#define HASH_TABLE_EMPTY   0u
#define HASH_TABLE_DELETED 1u

#define HASH_TABLE_MIN_CAPACITY 8u
#define HASH_TABLE_MAX_CAPACITY 65536u
/* Live entries a table of the largest size holds before the next insertion
 * would need a table it cannot have: size + size / 16 must stay below it. */
#define HASH_TABLE_MAX_SIZE 61680u

/* hash_table_add results */
#define HASH_TABLE_REFUSED  (-1) /* table at its limit (or full after failed growth): nothing stored */
#define HASH_TABLE_REPLACED 0    /* key present (or null table): value replaced */
#define HASH_TABLE_ADDED    1    /* new entry */

typedef uint32_t (*hash_table_hash_fn)(const void *key);
typedef bool (*hash_table_equal_fn)(const void *stored, const void *probe);
typedef void (*hash_table_foreach_fn)(const void *key, void *value, void *user);

typedef struct hash_table {
	uint32_t capacity;      /* power of two, >= 8 */
	uint32_t prime;         /* home-slot modulus for log2(capacity) */
	uint32_t mask;          /* capacity - 1 */
	uint32_t size;          /* live entries */
	uint32_t deleted;       /* slots marked deleted */
	const void **keys;
	void **values;
	uint32_t *hashes;       /* per slot: empty, deleted or the entry's hash */
	hash_table_hash_fn hash_fn;
	hash_table_equal_fn equal_fn; /* null: keys compare by pointer */
} hash_table;

uint32_t hash_u64(const void *key);
bool equal_u64(const void *a, const void *b);
uint32_t hash_djb2(const char *str);

hash_table *hash_table_init(void);
void hash_table_free(hash_table *table);

/* HASH_TABLE_ADDED, HASH_TABLE_REPLACED (the stored key pointer stays) or
 * HASH_TABLE_REFUSED when the table cannot take another entry. */
int hash_table_add(hash_table *table, const void *key, void *value);
void *hash_table_find(const hash_table *table, const void *key);
int hash_table_remove(hash_table *table, const void *key);

/* Visits live slots in slot order. fn may free the entry it is given and
 * remove entries, but must not add to the same table. */
void hash_table_foreach(hash_table *table, hash_table_foreach_fn fn, void *user);

uint32_t hash_table_size(const hash_table *table);

#ifdef __cplusplus
}
#endif

#endif
