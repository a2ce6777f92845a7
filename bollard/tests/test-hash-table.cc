/*
 * These tests check an open-addressing hash table through its public calls and by reading its slot
 * arrays directly. hashes, keys and values are parallel arrays of capacity slots; a hash slot
 * holds the empty mark, the deleted mark, or the stored hash of a live entry. Keys and values are
 * caller pointers, matched through hash_fn and equal_fn, and tests swap these to force collisions,
 * count hash calls or drop comparison. The tests cover resizing and rebuilding as seen from add
 * and remove. A randomised run is checked against std::unordered_map, and a layout test rechecks
 * every live slot against the placement rules.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "hash_table.h"

namespace {

// Each table is freed with hash_table_free when the test leaves scope, including after an ASSERT
// returns early.
struct TableDeleter {
	void operator()(hash_table *t) const { hash_table_free(t); }
};
using Table = std::unique_ptr<hash_table, TableDeleter>;

// This uses EXPECT because ASSERT cannot appear in a function that returns a value; a null table
// is reported, and the caller carries on.
Table new_table()
{
	Table t(hash_table_init());
	EXPECT_NE(t, nullptr);
	return t;
}

// Turns small integers into distinct pointer values to store and compare; the tests never
// dereference them.
void *val(uintptr_t v) { return reinterpret_cast<void *>(v); }

// A fixed hash sends every key along one probe path. 0 and 1 are the low hashes that the table
// must store as 2.
uint32_t constant_hash(const void *) { return 5; }
uint32_t zero_hash(const void *) { return 0; }
uint32_t one_hash(const void *) { return 1; }

// Reset by the test that uses it. counting_hash passes through to hash_u64, so slots are placed
// exactly as they would be with the default.
int hash_calls;
uint32_t counting_hash(const void *key)
{
	hash_calls++;
	return hash_u64(key);
}

// Scans every live slot (hash above the deleted mark) for this exact key pointer, ignoring
// probing, so a test can see where an entry actually sits. UINT32_MAX means the pointer is not
// stored.
uint32_t slot_of(const hash_table *t, const void *key)
{
	for (uint32_t i = 0; i < t->capacity; i++)
		if (t->hashes[i] > HASH_TABLE_DELETED && t->keys[i] == key)
			return i;
	return UINT32_MAX;
}

// Counts slots whose hash equals a mark exactly, such as EMPTY or DELETED.
uint32_t count_marks(const hash_table *t, uint32_t mark)
{
	uint32_t n = 0;
	for (uint32_t i = 0; i < t->capacity; i++)
		n += t->hashes[i] == mark;
	return n;
}

} // namespace

TEST(HashFunctions, KnownVectors)
{
	// splitmix64 outputs for seed 0 are the finaliser of k * 0x9E3779B97F4A7C15;
	// the key is read little-endian from its bytes.
	const uint8_t first[8] = {0x15, 0x7C, 0x4A, 0x7F, 0xB9, 0x79, 0x37, 0x9E};
	const uint64_t second = 0x3C6EF372FE94F82Aull;
	const uint64_t zero = 0;
	EXPECT_EQ(hash_u64(first), 0x7B1DCDAFu);
	EXPECT_EQ(hash_u64(&second), 0xA1B965F4u);
	EXPECT_EQ(hash_u64(&zero), 0u);

	// djb2 starts at 5381 and, for each byte, multiplies by 33 and adds the byte: "a" gives 5381 *
	// 33 + 97 = 177670.
	EXPECT_EQ(hash_djb2(""), 5381u);
	EXPECT_EQ(hash_djb2("a"), 177670u);
	EXPECT_EQ(hash_djb2("\xff"), 5381u * 33 + 255);   // bytes are unsigned
	EXPECT_EQ(hash_djb2("hello"), 261238937u);
	EXPECT_EQ(hash_djb2("/dev/ttyS0"), 2611142662u);  // wraps modulo 2^32

	// c differs from a only in bit 63, so equal_u64 must take that top bit into account.
	uint64_t a = 0x0102030405060708ull, b = a, c = a ^ (1ull << 63);
	EXPECT_TRUE(equal_u64(&a, &b));
	EXPECT_FALSE(equal_u64(&a, &c));
}

TEST(HashTable, InitialState)
{
	Table t = new_table();
	// Eight slots; prime 7 picks the home slot and mask 7 wraps the probe.
	EXPECT_EQ(t->capacity, 8u);
	EXPECT_EQ(t->prime, 7u);
	EXPECT_EQ(t->mask, 7u);
	EXPECT_EQ(t->size, 0u);
	EXPECT_EQ(t->deleted, 0u);
	EXPECT_EQ(t->hash_fn, &hash_u64);
	EXPECT_EQ(t->equal_fn, &equal_u64);
	EXPECT_EQ(count_marks(t.get(), HASH_TABLE_EMPTY), 8u);
}

TEST(HashTable, NullArguments)
{
	Table t = new_table();
	uint64_t k = 1;
	// Calls on a null table give 0, null or nothing. A null key on a real table is refused, which
	// is a different result from adding to no table.
	EXPECT_EQ(hash_table_add(nullptr, &k, val(1)), 0);
	EXPECT_EQ(hash_table_add(t.get(), nullptr, val(1)), HASH_TABLE_REFUSED);
	EXPECT_EQ(hash_table_find(nullptr, &k), nullptr);
	EXPECT_EQ(hash_table_find(t.get(), nullptr), nullptr);
	EXPECT_EQ(hash_table_remove(nullptr, &k), 0);
	EXPECT_EQ(hash_table_size(nullptr), 0u);
	// The callback must never run for a null table, and a null callback must be accepted.
	hash_table_foreach(nullptr, [](const void *, void *, void *) { FAIL(); }, nullptr);
	hash_table_foreach(t.get(), nullptr, nullptr);
	hash_table_free(nullptr);
	EXPECT_EQ(t->size, 0u);
}

TEST(HashTable, FindOnEmptyTableDoesNotHash)
{
	Table t = new_table();
	t->hash_fn = counting_hash;
	hash_calls = 0;
	uint64_t k = 42;
	// On an empty table, find returns before hashing, so the counter stays at 0; after one add it
	// has to hash.
	EXPECT_EQ(hash_table_find(t.get(), &k), nullptr);
	EXPECT_EQ(hash_calls, 0);
	ASSERT_EQ(hash_table_add(t.get(), &k, val(7)), HASH_TABLE_ADDED);
	EXPECT_EQ(hash_table_find(t.get(), &k), val(7));
	EXPECT_GT(hash_calls, 0);
}

TEST(HashTable, DuplicateReplacesValueAndKeepsStoredKey)
{
	Table t = new_table();
	uint64_t k1 = 77, k2 = 77;
	ASSERT_EQ(hash_table_add(t.get(), &k1, val(1)), HASH_TABLE_ADDED);
	EXPECT_EQ(hash_table_add(t.get(), &k2, val(2)), HASH_TABLE_REPLACED);
	EXPECT_EQ(hash_table_size(t.get()), 1u);
	EXPECT_EQ(hash_table_find(t.get(), &k1), val(2));
	// A replacement swaps only the value: the slot keeps k1's pointer, so k1 is the object that
	// must stay alive.
	EXPECT_NE(slot_of(t.get(), &k1), UINT32_MAX);  // key pointer is the first one
	EXPECT_EQ(slot_of(t.get(), &k2), UINT32_MAX);
}

TEST(HashTable, HomeSlotAndTriangularProbe)
{
	// hash 5: home slot 5 * 11 % 7 = 6; then offsets 1, 3, 6 from home: 7, 1, 4.
	Table t = new_table();
	// Each added key meets the slots already taken on the shared path and moves on to the next
	// one.
	t->hash_fn = constant_hash;
	uint64_t k[4] = {10, 11, 12, 13};
	for (auto &key : k)
		ASSERT_EQ(hash_table_add(t.get(), &key, &key), HASH_TABLE_ADDED);
	EXPECT_EQ(slot_of(t.get(), &k[0]), 6u);
	EXPECT_EQ(slot_of(t.get(), &k[1]), 7u);
	EXPECT_EQ(slot_of(t.get(), &k[2]), 1u);
	EXPECT_EQ(slot_of(t.get(), &k[3]), 4u);
	for (auto &key : k) {  // same hash everywhere: equal_fn tells them apart
		uint64_t probe = key;
		EXPECT_EQ(hash_table_find(t.get(), &probe), &key);
	}
	// Also hash 5, so it passes the four live slots and stops at slot 0, the next step on the path
	// ((4 + 4) & 7), which is empty.
	uint64_t absent = 14;
	EXPECT_EQ(hash_table_find(t.get(), &absent), nullptr);
}

TEST(HashTable, DeletedSlotIsReused)
{
	Table t = new_table();
	t->hash_fn = constant_hash;
	uint64_t k[4] = {10, 11, 12, 13};
	for (int i = 0; i < 3; i++)
		ASSERT_EQ(hash_table_add(t.get(), &k[i], &k[i]), HASH_TABLE_ADDED);

	uint64_t probe = 11;
	// k[1] sat in slot 7. Removing it leaves a deleted mark with key and value cleared, and moves
	// the count from size to deleted; a second removal finds nothing.
	EXPECT_EQ(hash_table_remove(t.get(), &probe), 1);
	EXPECT_EQ(hash_table_remove(t.get(), &probe), 0);
	EXPECT_EQ(hash_table_find(t.get(), &probe), nullptr);
	EXPECT_EQ(t->size, 2u);
	EXPECT_EQ(t->deleted, 1u);
	EXPECT_EQ(t->hashes[7], HASH_TABLE_DELETED);
	EXPECT_EQ(t->keys[7], nullptr);
	EXPECT_EQ(t->values[7], nullptr);

	// Entries behind the mark stay reachable; a new key takes the mark.
	EXPECT_EQ(hash_table_find(t.get(), &k[2]), &k[2]);
	// k[3] reaches the mark at slot 7 before the live slots 1 and 4, so it takes that slot and
	// deleted drops back to 0.
	ASSERT_EQ(hash_table_add(t.get(), &k[3], &k[3]), HASH_TABLE_ADDED);
	EXPECT_EQ(slot_of(t.get(), &k[3]), 7u);
	EXPECT_EQ(t->deleted, 0u);
	EXPECT_EQ(t->size, 3u);
}

TEST(HashTable, LowHashesAreStoredAsTwo)
{
	for (auto fn : {zero_hash, one_hash}) {
		Table t = new_table();
		t->hash_fn = fn;
		uint64_t a = 1, b = 2;
		ASSERT_EQ(hash_table_add(t.get(), &a, val(1)), HASH_TABLE_ADDED);
		ASSERT_EQ(hash_table_add(t.get(), &b, val(2)), HASH_TABLE_ADDED);
		// Both keys end up with the same stored hash, so telling them apart relies on equal_fn.
		// After a is removed, b must still be found past the mark a leaves.
		EXPECT_EQ(t->hashes[slot_of(t.get(), &a)], 2u);
		EXPECT_EQ(t->hashes[slot_of(t.get(), &b)], 2u);
		EXPECT_EQ(hash_table_find(t.get(), &b), val(2));
		EXPECT_EQ(hash_table_remove(t.get(), &a), 1);
		EXPECT_EQ(hash_table_find(t.get(), &b), val(2));
	}
}

TEST(HashTable, PointerIdentityWithoutEqualFn)
{
	Table t = new_table();
	// With no equal_fn, only the same pointer matches, so two keys with equal bytes become two
	// entries.
	t->equal_fn = nullptr;
	uint64_t a = 5, b = 5;
	EXPECT_EQ(hash_table_add(t.get(), &a, val(1)), HASH_TABLE_ADDED);
	EXPECT_EQ(hash_table_add(t.get(), &b, val(2)), HASH_TABLE_ADDED);
	EXPECT_EQ(hash_table_find(t.get(), &a), val(1));
	EXPECT_EQ(hash_table_find(t.get(), &b), val(2));
}

TEST(HashTable, EighthInsertionGrowsToThirtyTwo)
{
	Table t = new_table();
	uint64_t k[8];
	for (int i = 0; i < 7; i++) {
		k[i] = 1000 + i;
		ASSERT_EQ(hash_table_add(t.get(), &k[i], &k[i]), HASH_TABLE_ADDED);
	}
	EXPECT_EQ(t->capacity, 8u);
	// Seven entries leave one of the eight slots empty, and the eighth add grows the table.
	EXPECT_EQ(count_marks(t.get(), HASH_TABLE_EMPTY), 1u);
	k[7] = 1007;
	ASSERT_EQ(hash_table_add(t.get(), &k[7], &k[7]), HASH_TABLE_ADDED);
	// The new capacity is 2 to the power of the bit length of twice the new count: 2 * 8 = 16 has
	// 5 bits, giving 32. The prime is the largest one below the capacity, 31.
	EXPECT_EQ(t->capacity, 32u);
	EXPECT_EQ(t->prime, 31u);
	EXPECT_EQ(t->mask, 31u);
	EXPECT_EQ(t->size, 8u);
	for (auto &key : k)
		EXPECT_EQ(hash_table_find(t.get(), &key), &key);
}

TEST(HashTable, SparseTableShrinksOnInsertAndDropsMarks)
{
	Table t = new_table();
	std::vector<uint64_t> k(100);
	for (size_t i = 0; i < k.size(); i++) {
		k[i] = i;
		ASSERT_EQ(hash_table_add(t.get(), &k[i], &k[i]), HASH_TABLE_ADDED);
	}
	ASSERT_EQ(t->capacity, 128u);
	for (size_t i = 0; i < 95; i++)
		ASSERT_EQ(hash_table_remove(t.get(), &k[i]), 1);
	// 95 removals leave 5 live entries and 95 marks in 128 slots.
	EXPECT_EQ(t->capacity, 128u);  // removal never resizes
	EXPECT_EQ(t->deleted, 95u);
	uint64_t extra = 500;
	ASSERT_EQ(hash_table_add(t.get(), &extra, &extra), HASH_TABLE_ADDED);
	// The next add counts 6 entries and rebuilds, placing only the live ones, which also drops
	// every mark.
	EXPECT_EQ(t->capacity, 16u);  // 2 * 6 = 12 has 4 bits
	EXPECT_EQ(t->prime, 13u);
	EXPECT_EQ(t->deleted, 0u);
	for (size_t i = 95; i < k.size(); i++)
		EXPECT_EQ(hash_table_find(t.get(), &k[i]), &k[i]);
	EXPECT_EQ(hash_table_find(t.get(), &extra), &extra);
}

TEST(HashTable, ForeachVisitsSlotOrderAndMayRemove)
{
	Table t = new_table();
	std::vector<uint64_t> k(20);
	for (size_t i = 0; i < k.size(); i++) {
		k[i] = i * 7919;
		ASSERT_EQ(hash_table_add(t.get(), &k[i], &k[i]), HASH_TABLE_ADDED);
	}
	struct Ctx {
		hash_table *t;
		std::vector<uint32_t> slots;
	} ctx{t.get(), {}};
	// Slots are visited in ascending order. Removing the current entry from inside the callback
	// only marks its slot, so every later entry keeps its place and all 20 are still visited.
	hash_table_foreach(t.get(), [](const void *key, void *value, void *user) {
		auto *c = static_cast<Ctx *>(user);
		EXPECT_EQ(key, value);
		c->slots.push_back(slot_of(c->t, key));
		EXPECT_EQ(hash_table_remove(c->t, key), 1);
	}, &ctx);
	ASSERT_EQ(ctx.slots.size(), k.size());
	EXPECT_TRUE(std::is_sorted(ctx.slots.begin(), ctx.slots.end()));
	EXPECT_EQ(t->size, 0u);
	EXPECT_EQ(t->deleted, 20u);
}

// Every slot live (what failed growth can leave behind): searches must end
// and an insertion must be refused rather than spin.
TEST(HashTable, FullTableEndsSearchesAndRefusesInsertion)
{
	// All eight slots are filled by hand with hashes 2 to 9, bypassing add, which would have grown
	// the table before it got this full.
	Table t = new_table();
	uint64_t k[8];
	for (uint32_t i = 0; i < 8; i++) {
		k[i] = 100 + i;
		t->hashes[i] = 2 + i;
		t->keys[i] = &k[i];
		t->values[i] = &k[i];
	}
	t->size = 8;
	uint64_t absent = 999;
	EXPECT_EQ(hash_table_find(t.get(), &absent), nullptr);
	EXPECT_EQ(hash_table_remove(t.get(), &absent), 0);
	// No slot is free and the table does not grow, so the insertion is refused and the size stays
	// at 8.
	EXPECT_EQ(hash_table_add(t.get(), &absent, val(1)), HASH_TABLE_REFUSED);
	EXPECT_EQ(t->size, 8u);
	// k[3] (103) now hashes to 5, which matches its stored 2 + 3. Its home slot is 55 % 7 = 6, and
	// the path 6, 7, 1, 4, 0, 5, 3 only reaches it on the seventh probe.
	t->hash_fn = [](const void *key) { return static_cast<uint32_t>(*static_cast<const uint64_t *>(key) - 98); };
	EXPECT_EQ(hash_table_find(t.get(), &k[3]), &k[3]);
}

TEST(HashTable, LargestTableRefusesBeyondItsLimit)
{
	Table t = new_table();
	std::vector<uint64_t> k(HASH_TABLE_MAX_SIZE + 1);
	for (uint32_t i = 0; i < HASH_TABLE_MAX_SIZE; i++) {
		// The keys differ only in their upper 32 bits, so every entry depends on how the hash
		// mixes the high half.
		k[i] = 0x100000000ull * i + 1;
		ASSERT_EQ(hash_table_add(t.get(), &k[i], &k[i]), HASH_TABLE_ADDED) << i;
	}
	EXPECT_EQ(t->capacity, HASH_TABLE_MAX_CAPACITY);
	EXPECT_EQ(t->prime, 65521u);
	// Empty slots are still left at this point, so the refusal below comes from the entry limit
	// and not from a lack of room.
	EXPECT_GT(count_marks(t.get(), HASH_TABLE_EMPTY), 0u);

	uint64_t &extra = k[HASH_TABLE_MAX_SIZE];
	extra = 7;
	EXPECT_EQ(hash_table_add(t.get(), &extra, &extra), HASH_TABLE_REFUSED);
	EXPECT_EQ(hash_table_find(t.get(), &extra), nullptr);
	EXPECT_EQ(t->size, HASH_TABLE_MAX_SIZE);
	// At the limit, an existing key can still be replaced; after one removal, the new key fits.
	EXPECT_EQ(hash_table_add(t.get(), &k[5], val(3)), HASH_TABLE_REPLACED);

	ASSERT_EQ(hash_table_remove(t.get(), &k[0]), 1);
	EXPECT_EQ(hash_table_add(t.get(), &extra, &extra), HASH_TABLE_ADDED);
	EXPECT_EQ(hash_table_find(t.get(), &extra), &extra);
}

// More than 32768 live entries in the largest table, with churn: the deleted
// marks pile up until a rebuild at the same size clears them.
TEST(HashTable, ChurnAtLargestSizeRebuildsInPlace)
{
	Table t = new_table();
	const uint32_t live = 40000;
	std::vector<uint64_t> k(live + 60000);
	// 40000 entries is more than half of 65536, so the table cannot shrink while the churn runs.
	for (uint32_t i = 0; i < live; i++) {
		k[i] = i;
		ASSERT_EQ(hash_table_add(t.get(), &k[i], &k[i]), HASH_TABLE_ADDED);
	}
	ASSERT_EQ(t->capacity, HASH_TABLE_MAX_CAPACITY);
	bool rebuilt = false;
	for (uint32_t i = live; i < k.size(); i++) {
		k[i] = i;
		// Each round removes the oldest key and adds a new one, so size stays at 40000 and the
		// marks keep building up.
		ASSERT_EQ(hash_table_remove(t.get(), &k[i - live]), 1);
		uint32_t before = t->deleted;
		ASSERT_EQ(hash_table_add(t.get(), &k[i], &k[i]), HASH_TABLE_ADDED);
		// If there was more than one mark before the add and none after it, the table rebuilt
		// itself at the same capacity.
		rebuilt |= t->deleted == 0 && before > 1;
		ASSERT_EQ(t->capacity, HASH_TABLE_MAX_CAPACITY);
		ASSERT_EQ(t->size, live);
	}
	EXPECT_TRUE(rebuilt);
	// Only the last 40000 keys should still be live.
	for (uint32_t i = k.size() - live; i < k.size(); i++)
		ASSERT_EQ(hash_table_find(t.get(), &k[i]), &k[i]);
}

// Many operations against std::unordered_map, over a key range small enough
// for re-insertion of removed keys and phases of growth and shrinkage.
TEST(HashTable, RandomizedAgainstReferenceMap)
{
	// A fixed seed makes the run repeatable.
	std::mt19937_64 rng(20261216);
	std::vector<uint64_t> pool(3000);
	for (auto &p : pool)
		p = rng();
	Table t = new_table();
	std::unordered_map<uint64_t, uintptr_t> ref;
	uintptr_t next_value = 1;
	bool saw_growth = false, saw_shrink = false, saw_reuse = false;

	for (int op = 0; op < 300000; op++) {
		// Each phase lasts 20000 operations. Adds take 70, 40 or 15 percent of them; removes take
		// the rest of the first 85 percent; finds take the remainder.
		int phase = (op / 20000) % 3;  // grow, churn, drain
		uint64_t &key = pool[rng() % pool.size()];
		// Find and remove use the copy, so they match through equal_fn. Add stores the pool's
		// pointer, which stays valid for the foreach at the end.
		uint64_t probe = key;  // a different pointer with the same bytes
		unsigned r = rng() % 100;
		uint32_t cap = t->capacity;
		int add_share = phase == 0 ? 70 : phase == 1 ? 40 : 15;

		if (r < static_cast<unsigned>(add_share)) {
			uint32_t deleted = t->deleted;
			bool present = ref.count(key);
			int rc = hash_table_add(t.get(), &key, val(next_value));
			ASSERT_EQ(rc, present ? HASH_TABLE_REPLACED : HASH_TABLE_ADDED);
			ref[key] = next_value++;
			// A new key added with no resize and one fewer mark must have taken a deleted slot.
			saw_reuse |= !present && t->capacity == cap && t->deleted + 1 == deleted;
		} else if (r < 85) {
			ASSERT_EQ(hash_table_remove(t.get(), &probe), static_cast<int>(ref.erase(key)));
		} else {
			auto it = ref.find(key);
			ASSERT_EQ(hash_table_find(t.get(), &probe), it == ref.end() ? nullptr : val(it->second));
		}
		saw_growth |= t->capacity > cap;
		saw_shrink |= t->capacity < cap;

		ASSERT_EQ(t->size, ref.size());
		// Every 997 operations: the marks must match deleted, at least one empty slot must remain,
		// and the capacity must be a power of two, with mask one less than it.
		if (op % 997 == 0) {
			ASSERT_EQ(count_marks(t.get(), HASH_TABLE_DELETED), t->deleted);
			ASSERT_GT(count_marks(t.get(), HASH_TABLE_EMPTY), 0u);
			ASSERT_EQ(t->capacity & t->mask, 0u);
			ASSERT_EQ(t->mask + 1, t->capacity);
		}
	}
	EXPECT_TRUE(saw_growth);
	EXPECT_TRUE(saw_shrink);
	EXPECT_TRUE(saw_reuse);

	std::unordered_map<uint64_t, uintptr_t> seen;
	hash_table_foreach(t.get(), [](const void *key, void *value, void *user) {
		// Keys are read by memcpy from the stored pointers, which all point into pool.
		uint64_t k;
		std::memcpy(&k, key, sizeof(k));
		(*static_cast<std::unordered_map<uint64_t, uintptr_t> *>(user))[k] = reinterpret_cast<uintptr_t>(value);
	}, &seen);
	EXPECT_EQ(seen, ref);
}

namespace {

// Whether every live entry is where the layout rules put it: its search,
// from home slot (hash * 11) % prime by triangular steps, meets only live
// slots before it. Without removals no slot on the way can be empty.
bool entries_where_rules_put_them(const hash_table *t)
{
	for (uint32_t i = 0; i < t->capacity; i++) {
		uint32_t h = t->hashes[i];
		if (h <= HASH_TABLE_DELETED)
			continue;
		// The multiply by 11 is first reduced modulo 2^32, the way a 32-bit multiply wraps, and
		// then by the prime: hash 5 with prime 7 gives 55 % 7 = 6.
		uint32_t s = static_cast<uint32_t>((static_cast<uint64_t>(h) * 11u % (1ull << 32)) % t->prime);
		// The step limit stops the walk from running forever when the table has no empty slot at
		// all.
		for (uint32_t step = 0; s != i; s = (s + ++step) & t->mask)
			if (t->hashes[s] == HASH_TABLE_EMPTY || step >= t->capacity)
				return false;
	}
	return true;
}

// A separate function gives a pointer different from &hash_u64, so the given table cannot treat it
// as its default.
uint32_t hash_through_pointer(const void *key) { return hash_u64(key); }

} // namespace

// The table's own hash and compare run in line; a table given the same
// functions through pointers must come out slot for slot the same, and both
// must follow the layout rules at every size up to the largest.
TEST(HashTable, SameLayoutAtEverySizeWithOwnOrGivenFunctions)
{
	std::mt19937_64 rng(7);
	std::vector<uint64_t> k(HASH_TABLE_MAX_SIZE);
	// Bits 16 to 31 are cleared, so the keys vary only in their low 16 and high 32 bits.
	for (auto &key : k)
		key = rng() & 0xFFFFFFFF0000FFFFull;
	Table own = new_table(), given = new_table();
	given->hash_fn = hash_through_pointer;
	given->equal_fn = [](const void *a, const void *b) { return equal_u64(a, b); };
	uint32_t sizes_checked = 0;

	for (uint32_t n = 0; n < k.size(); n++) {
		uint32_t cap = own->capacity;
		int rc = hash_table_add(own.get(), &k[n], &k[n]);
		ASSERT_EQ(hash_table_add(given.get(), &k[n], &k[n]), rc) << n;
		// Layouts are compared only just after a resize or at the last key, because those are the
		// moments when every entry has been placed again.
		if (own->capacity == cap && n + 1 < k.size())
			continue;
		// just grown (or full): everything was placed again
		ASSERT_EQ(own->capacity, given->capacity);
		ASSERT_TRUE(entries_where_rules_put_them(own.get())) << "capacity " << own->capacity;
		ASSERT_EQ(std::memcmp(own->hashes, given->hashes, own->capacity * sizeof(uint32_t)), 0);
		ASSERT_EQ(std::memcmp(own->keys, given->keys, own->capacity * sizeof(void *)), 0);
		sizes_checked++;
	}
	EXPECT_EQ(own->capacity, HASH_TABLE_MAX_CAPACITY);
	EXPECT_GE(sizes_checked, 13u);  // 8 -> 32 -> ... -> 65536, and the full one
	// Both tables must agree on every key, using a probe that has the same bytes at a different
	// address.
	for (auto &key : k) {
		uint64_t probe = key;
		ASSERT_EQ(hash_table_find(own.get(), &probe), hash_table_find(given.get(), &probe));
	}
}
