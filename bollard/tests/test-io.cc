#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "hash_table.h"
#include "io.h"

TEST(IoKey, CaLowIoaHigh)
{
	EXPECT_EQ(io_new_key(1, 100), 0x0000006400000001ull);
	EXPECT_EQ(io_new_key(65535, 0xFFFFFFFFu), 0xFFFFFFFF0000FFFFull);
	EXPECT_EQ(io_new_key(0, 0), 0ull);

	iec_io io{};
	io.ca = 7;
	io.ioa = 0x123456;
	EXPECT_EQ(io_get_key(&io), io_new_key(7, 0x123456));
	EXPECT_EQ(io_get_key(nullptr), 0ull);

	// The bytes at &ca are the key as a little-endian 64-bit value.
	const uint8_t expect[8] = {7, 0, 0, 0, 0x56, 0x34, 0x12, 0};
	EXPECT_EQ(std::memcmp(io_key_ptr(&io), expect, 8), 0);
}

// Stored under the pointer at its own ca field, an IO is found by a key value
// built from (ca, ioa), which is how received objects are looked up.
TEST(IoKey, TableLookupByBuiltKey)
{
	hash_table *t = hash_table_init();
	ASSERT_NE(t, nullptr);
	iec_io ios[3] = {{nullptr, 13, 1, 100}, {nullptr, 0, 1, 200}, {nullptr, 1, 2, 100}};
	for (auto &io : ios)
		ASSERT_EQ(hash_table_add(t, io_key_ptr(&io), &io), HASH_TABLE_ADDED);

	for (auto &io : ios) {
		uint64_t key = io_new_key(io.ca, io.ioa);
		EXPECT_EQ(hash_table_find(t, &key), &io);
	}
	uint64_t swapped = io_new_key(100, 1);
	EXPECT_EQ(hash_table_find(t, &swapped), nullptr);
	hash_table_free(t);
}

TEST(IoFree, ReleasesNameAndZeroes)
{
	iec_io io{strdup("IO 1.100"), 13, 1, 100};
	io_free(&io);  // a leak of the name shows under the address sanitizer
	EXPECT_EQ(io.name, nullptr);
	EXPECT_EQ(io.type_id, 0);
	EXPECT_EQ(io.ca, 0u);
	EXPECT_EQ(io.ioa, 0u);
	io_free(&io);  // twice is harmless: the name was cleared
	io_free(nullptr);
}
