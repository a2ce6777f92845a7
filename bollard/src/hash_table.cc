#include <endian.h>

#include <cstdlib>
#include <cstring>

#include "hash_table.h"

namespace {

constexpr uint32_t NO_SLOT = UINT32_MAX;

/* Home-slot modulus by log2(capacity): the largest prime below 2^b. */
constexpr uint32_t hash_table_primes[] = {
	1, 2, 3, 7, 13, 31, 61, 127, 251, 509, 1021, 2039, 4093, 8191,
	16381, 32749, 65521,
};

/* Keys point into records, so they need not be 8-byte aligned. */
inline uint64_t load_le64(const void *key)
{
	uint64_t v;

	memcpy(&v, key, sizeof(v));
	return le64toh(v);
}

inline uint32_t bit_count(uint32_t x)
{
	return x ? 32 - static_cast<uint32_t>(__builtin_clz(x)) : 0;
}

/* splitmix64 finaliser */
inline uint32_t mix_u64(uint64_t z)
{
	z ^= z >> 30;
	z *= 0xBF58476D1CE4E5B9ull;
	z ^= z >> 27;
	z *= 0x94D049BB133111EBull;
	z ^= z >> 31;
	return (uint32_t)z;
}

inline uint32_t home_slot(const hash_table *t, uint32_t h)
{
	return (h * 11u) % t->prime;
}

} // namespace

uint32_t hash_u64(const void *key)
{
	return mix_u64(load_le64(key));
}

bool equal_u64(const void *a, const void *b)
{
	return load_le64(a) == load_le64(b);
}

uint32_t hash_djb2(const char *str)
{
	uint32_t h = 5381;

	for (const unsigned char *p = reinterpret_cast<const unsigned char *>(str); *p; p++)
		h = h * 33 + *p;
	return h;
}

namespace {

bool hash_table_arrays_alloc(hash_table *t, uint32_t capacity)
{
	t->keys = static_cast<const void **>(calloc(capacity, sizeof(*t->keys)));
	t->values = static_cast<void **>(calloc(capacity, sizeof(*t->values)));
	t->hashes = static_cast<uint32_t *>(calloc(capacity, sizeof(*t->hashes)));
	if (t->keys && t->values && t->hashes)
		return true;
	free(t->keys);
	free(t->values);
	free(t->hashes);
	return false;
}

void hash_table_geometry(hash_table *t, uint32_t bits)
{
	t->capacity = 1u << bits;
	t->prime = hash_table_primes[bits];
	t->mask = t->capacity - 1;
}

} // namespace

hash_table *hash_table_init(void)
{
	hash_table *t = static_cast<hash_table *>(calloc(1, sizeof(*t)));

	if (!t)
		return nullptr;
	if (!hash_table_arrays_alloc(t, HASH_TABLE_MIN_CAPACITY)) {
		free(t);
		return nullptr;
	}
	hash_table_geometry(t, 3);
	t->hash_fn = hash_u64;
	t->equal_fn = equal_u64;
	return t;
}

void hash_table_free(hash_table *table)
{
	if (!table)
		return;
	free(table->keys);
	free(table->values);
	free(table->hashes);
	free(table);
}

namespace {

/* Keys as the table's own functions see them: eight little-endian bytes,
 * hashed and compared in line instead of through the pointers. */
struct u64_keys {
	uint64_t probe;

	u64_keys(const hash_table *, const void *key) : probe(load_le64(key)) {}
	uint32_t hash() const { return mix_u64(probe); }
	bool equal(const void *stored) const { return load_le64(stored) == probe; }
};

/* Keys through the table's functions; no equal_fn compares pointers. */
struct fn_keys {
	const hash_table *t;
	const void *key;

	fn_keys(const hash_table *table, const void *k) : t(table), key(k) {}
	uint32_t hash() const { return t->hash_fn(key); }
	bool equal(const void *stored) const
	{
		return t->equal_fn ? t->equal_fn(stored, key) : stored == key;
	}
};

/* The slot holding key, else the first deleted slot passed, else the empty
 * slot that ended the search. NO_SLOT only when every slot is live, which a
 * table that could not grow may reach; the probe is bounded for that case
 * (triangular steps visit every slot within capacity probes). */
template <class Keys>
uint32_t slot_search(const hash_table *t, const Keys &k, uint32_t *hash)
{
	uint32_t h = k.hash();
	uint32_t i, step, tomb = NO_SLOT;

	if (h <= HASH_TABLE_DELETED)
		h = 2;
	*hash = h;
	i = home_slot(t, h);
	for (step = 0; step < t->capacity;) {
		uint32_t s = t->hashes[i];

		if (s == HASH_TABLE_EMPTY)
			return tomb != NO_SLOT ? tomb : i;
		if (s == h && k.equal(t->keys[i]))
			return i;
		if (s == HASH_TABLE_DELETED && tomb == NO_SLOT)
			tomb = i;
		step++;
		i = (i + step) & t->mask;
	}
	return tomb;
}

inline bool own_functions(const hash_table *t)
{
	return t->hash_fn == hash_u64 && t->equal_fn == equal_u64;
}

uint32_t hash_table_slot(const hash_table *t, const void *key, uint32_t *hash)
{
	if (own_functions(t))
		return slot_search(t, u64_keys(t, key), hash);
	return slot_search(t, fn_keys(t, key), hash);
}

/* The live slot holding key, else NO_SLOT. Finding and removing need no
 * deleted slot remembered, so they take this shorter walk of the same
 * slots, which ends where slot_search would. */
template <class Keys>
inline uint32_t live_slot(const hash_table *t, const Keys &k)
{
	uint32_t h = k.hash();

	if (h <= HASH_TABLE_DELETED)
		h = 2;
	for (uint32_t i = home_slot(t, h), step = 0; step < t->capacity;) {
		uint32_t s = t->hashes[i];

		if (s == h && k.equal(t->keys[i]))
			return i;
		if (s == HASH_TABLE_EMPTY)
			return NO_SLOT;
		step++;
		i = (i + step) & t->mask;
	}
	return NO_SLOT;
}

/* Out of line, so that the common case keeps its registers. */
__attribute__((noinline)) uint32_t live_slot_by_fn(const hash_table *t, const void *key)
{
	return live_slot(t, fn_keys(t, key));
}

inline uint32_t live_slot(const hash_table *t, const void *key)
{
	if (own_functions(t))
		return live_slot(t, u64_keys(t, key));
	return live_slot_by_fn(t, key);
}

inline bool slot_live(const hash_table *t, uint32_t i)
{
	return i != NO_SLOT && t->hashes[i] > HASH_TABLE_DELETED;
}

int hash_table_insert(hash_table *t, const void *key, void *value, bool may_resize);

bool hash_table_wants_resize(const hash_table *t)
{
	uint32_t used = t->size + t->deleted;
	uint32_t sparse = t->size * 4 > HASH_TABLE_MIN_CAPACITY ? t->size * 4 : HASH_TABLE_MIN_CAPACITY;

	return t->capacity > sparse || t->capacity <= used + used / 16;
}

/* Rebuild at 2^b slots, b the bit count of 2 * size (3 to 16). At the
 * largest size this only clears deleted marks; insertion refuses before the
 * live count could outgrow it. On allocation failure the old arrays stay. */
void hash_table_resize(hash_table *t)
{
	hash_table old = *t;
	uint32_t bits = bit_count(2 * t->size);

	if (bits < 3)
		bits = 3;
	if (bits > 16)
		bits = 16;
	hash_table_geometry(t, bits);
	if (!hash_table_arrays_alloc(t, t->capacity)) {
		*t = old;
		return;
	}
	t->size = 0;
	t->deleted = 0;
	for (uint32_t i = 0; i < old.capacity; i++)
		if (old.hashes[i] > HASH_TABLE_DELETED)
			hash_table_insert(t, old.keys[i], old.values[i], false);
	free(old.keys);
	free(old.values);
	free(old.hashes);
}

int hash_table_insert(hash_table *t, const void *key, void *value, bool may_resize)
{
	uint32_t h, i = hash_table_slot(t, key, &h);

	if (slot_live(t, i)) {
		t->values[i] = value;
		return HASH_TABLE_REPLACED;
	}
	if (i == NO_SLOT || (may_resize && t->size >= HASH_TABLE_MAX_SIZE))
		return HASH_TABLE_REFUSED;
	if (t->hashes[i] == HASH_TABLE_DELETED)
		t->deleted--;
	t->hashes[i] = h;
	t->keys[i] = key;
	t->values[i] = value;
	t->size++;
	if (may_resize && hash_table_wants_resize(t))
		hash_table_resize(t);
	return HASH_TABLE_ADDED;
}

} // namespace

int hash_table_add(hash_table *table, const void *key, void *value)
{
	if (!table)
		return HASH_TABLE_REPLACED;
	if (!key)
		return HASH_TABLE_REFUSED;
	return hash_table_insert(table, key, value, true);
}

void *hash_table_find(const hash_table *table, const void *key)
{
	uint32_t i;

	if (!table || !key || !table->size)
		return nullptr;
	i = live_slot(table, key);
	return i != NO_SLOT ? table->values[i] : nullptr;
}

int hash_table_remove(hash_table *table, const void *key)
{
	uint32_t i;

	if (!table || !key || !table->size)
		return 0;
	i = live_slot(table, key);
	if (i == NO_SLOT)
		return 0;
	table->hashes[i] = HASH_TABLE_DELETED;
	table->keys[i] = nullptr;
	table->values[i] = nullptr;
	table->size--;
	table->deleted++;
	return 1;
}

void hash_table_foreach(hash_table *table, hash_table_foreach_fn fn, void *user)
{
	if (!table || !fn)
		return;
	for (uint32_t i = 0; i < table->capacity; i++)
		if (table->hashes[i] > HASH_TABLE_DELETED)
			fn(table->keys[i], table->values[i], user);
}

uint32_t hash_table_size(const hash_table *table)
{
	return table ? table->size : 0;
}
