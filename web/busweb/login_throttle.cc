/*
 * Keeps two tables of failure counts under one mutex: one is keyed by user name and one by client
 * address. admit() looks up both entries and refuses while either one's open_at still lies ahead.
 * Otherwise it counts the attempt in both tables and pushes open_at out by a doubling delay.
 * succeeded() erases both entries. forget_old() runs only before a new key is added; it prunes
 * quiet entries and then evicts the least recently counted ones, so insertion leaves a table at no
 * more than max_entries_.
 */
#include "login_throttle.h"

#include <algorithm>

namespace busweb {

namespace {

// Keys longer than this are cut: long names cost memory, not guesses.
constexpr size_t kMaxKey = 256;

std::string key_of(const std::string &s)
{
	return s.substr(0, kMaxKey);
}

} // namespace

void LoginThrottle::forget_old(Table &t, Clock::time_point now, Clock::duration quiet)
{
	for (auto it = t.begin(); it != t.end();)
		it = now - it->second.last > quiet && now >= it->second.open_at ? t.erase(it) : std::next(it);
	// Eviction rescans the whole table each time and leaves one free place for the key admit() is
	// about to insert.
	while (t.size() >= max_entries_) {
		auto idle = std::min_element(t.begin(), t.end(), [](const Table::value_type &a, const Table::value_type &b) {
			return a.second.last < b.second.last;
		});
		t.erase(idle);
	}
}

bool LoginThrottle::admit(const std::string &user, const std::string &address, int free_attempts, int max_delay_s,
			  int *wait_s)
{
	auto now = Clock::now();
	// An entry is forgotten once it has been quiet for ten of its longest delays.
	Clock::duration quiet = std::chrono::seconds(10 * max_delay_s);
	std::lock_guard<std::mutex> lock(mutex_);
	Entry *entries[2] = { nullptr, nullptr };
	Table *tables[2] = { &users_, &addresses_ };
	const std::string keys[2] = { key_of(user), key_of(address) };
	Clock::time_point open_at = now;
	for (int i = 0; i < 2; i++) {
		auto it = tables[i]->find(keys[i]);
		if (it == tables[i]->end())
			continue;
		// The same expiry rule as forget_old, applied to the looked-up key so that a stale entry
		// neither blocks nor adds to the count.
		if (now - it->second.last > quiet && now >= it->second.open_at) {
			tables[i]->erase(it);
			continue;
		}
		entries[i] = &it->second;
		open_at = std::max(open_at, it->second.open_at);
	}
	// The later open_at of the two entries decides; 1500 ms left gives *wait_s 2, rounded up so
	// that waiting that long is enough.
	if (open_at > now) {
		auto left = std::chrono::duration_cast<std::chrono::milliseconds>(open_at - now).count();
		*wait_s = static_cast<int>((left + 999) / 1000);
		return false;
	}
	for (int i = 0; i < 2; i++) {
		if (!entries[i]) {
			forget_old(*tables[i], now, quiet);
			// operator[] inserts a fresh zeroed entry, after pruning has made room.
			entries[i] = &(*tables[i])[keys[i]];
		}
		Entry &e = *entries[i];
		e.failures++;
		e.last = now;
		// With free_attempts 3, the 1st and 2nd counted attempts set no delay; the 3rd sets 1 s,
		// the 4th 2 s and the 5th 4 s, capped at max_delay_s; over > 30 keeps the shift within
		// range.
		int over = e.failures - free_attempts + 1;
		if (over > 0) {
			long long delay = over > 30 ? max_delay_s : std::min<long long>(1LL << (over - 1), max_delay_s);
			e.open_at = now + std::chrono::seconds(delay);
		}
	}
	*wait_s = 0;
	return true;
}

void LoginThrottle::succeeded(const std::string &user, const std::string &address)
{
	std::lock_guard<std::mutex> lock(mutex_);
	users_.erase(key_of(user));
	addresses_.erase(key_of(address));
}

} // namespace busweb
