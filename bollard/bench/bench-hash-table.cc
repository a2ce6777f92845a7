// Lookup and insertion rates of the 64-bit keyed table against
// std::unordered_map, for table sizes from a client's IO list to the largest.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "hash_table.h"

namespace {

// A fixed seed gives every run, and both containers, the same keys.
std::vector<uint64_t> make_keys(size_t n, uint64_t seed)
{
	std::mt19937_64 rng(seed);
	std::vector<uint64_t> keys(n);
	for (auto &k : keys)
		k = (rng() & 0xFFFFFFFF0000FFFFull);  // IO-key shaped: ca low, ioa high
	return keys;
}

void BM_HashTableAdd(benchmark::State &state)
{
	// Pointers into the key vector serve as key and value; the vector outlives every table built
	// from it.
	auto keys = make_keys(state.range(0), 1);
	for (auto _ : state) {
		// A new table each iteration, so growth from empty is part of every insertion rate.
		hash_table *t = hash_table_init();
		for (auto &k : keys)
			hash_table_add(t, &k, &k);
		benchmark::DoNotOptimize(t->size);
		hash_table_free(t);
	}
	state.SetItemsProcessed(state.iterations() * keys.size());
}

void BM_UnorderedMapAdd(benchmark::State &state)
{
	auto keys = make_keys(state.range(0), 1);
	for (auto _ : state) {
		std::unordered_map<uint64_t, void *> m;
		for (auto &k : keys)
			m.emplace(k, &k);
		benchmark::DoNotOptimize(m.size());
	}
	state.SetItemsProcessed(state.iterations() * keys.size());
}

// Half the probes hit, half miss.
void BM_HashTableFind(benchmark::State &state)
{
	auto keys = make_keys(state.range(0), 1);
	// Probes come from another seed. Their odd entries are unlikely to match a key, while the even
	// ones are overwritten with real keys just below.
	auto probes = make_keys(state.range(0), 2);
	for (size_t i = 0; i < probes.size(); i += 2)
		probes[i] = keys[i];
	// The table is filled once before timing, so only lookups are measured.
	hash_table *t = hash_table_init();
	for (auto &k : keys)
		hash_table_add(t, &k, &k);
	for (auto _ : state)
		for (auto &p : probes)
			benchmark::DoNotOptimize(hash_table_find(t, &p));
	state.SetItemsProcessed(state.iterations() * probes.size());
	hash_table_free(t);
}

void BM_UnorderedMapFind(benchmark::State &state)
{
	auto keys = make_keys(state.range(0), 1);
	auto probes = make_keys(state.range(0), 2);
	for (size_t i = 0; i < probes.size(); i += 2)
		probes[i] = keys[i];
	std::unordered_map<uint64_t, void *> m;
	for (auto &k : keys)
		m.emplace(k, &k);
	for (auto _ : state)
		for (auto &p : probes)
			benchmark::DoNotOptimize(m.find(p));
	state.SetItemsProcessed(state.iterations() * probes.size());
}

} // namespace

// Each size runs for both containers, so the rates pair up by argument.
BENCHMARK(BM_HashTableAdd)->Arg(64)->Arg(4096)->Arg(60000);
BENCHMARK(BM_UnorderedMapAdd)->Arg(64)->Arg(4096)->Arg(60000);
BENCHMARK(BM_HashTableFind)->Arg(64)->Arg(4096)->Arg(60000);
BENCHMARK(BM_UnorderedMapFind)->Arg(64)->Arg(4096)->Arg(60000);

BENCHMARK_MAIN();
