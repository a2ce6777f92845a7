// The AVL tree against a reference container, checking the tree shape after
// every change: order, parent links, heights, balance factors, list, leaders.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

extern "C" {
#include <libubox/avl.h>
}

namespace {

struct Item {
	struct avl_node avl;
	int key;
	int serial;
};

// Returns -1, 0 or 1 from comparisons rather than a subtraction, so keys near INT_MIN and INT_MAX
// cannot overflow.
int cmp_int(const void *a, const void *b, void *)
{
	int x = *(const int *) a, y = *(const int *) b;
	return x < y ? -1 : x > y;
}

// Returns the height of the subtree at n, or 0 when empty. It checks each parent link, checks that
// balance equals right height minus left height within -1..1, and appends the nodes to inorder in
// sorted order.
int check_subtree(const struct avl_tree *t, const struct avl_node *n, const struct avl_node *parent,
		  std::vector<const struct avl_node *> &inorder)
{
	if (!n)
		return 0;
	EXPECT_EQ(parent, n->parent);
	int hl = check_subtree(t, n->left, n, inorder);
	inorder.push_back(n);
	int hr = check_subtree(t, n->right, n, inorder);
	EXPECT_EQ(hr - hl, n->balance);
	EXPECT_LE(std::abs(hr - hl), 1);
	return 1 + std::max(hl, hr);
}

// The multimap keeps equal keys in insertion order, so comparing serials position by position also
// checks that the tree keeps duplicates in the order they were inserted.
void check_tree(const struct avl_tree *t, const std::multimap<int, int> &ref)
{
	std::vector<const struct avl_node *> inorder;
	check_subtree(t, t->root, NULL, inorder);
	ASSERT_EQ(ref.size(), t->count);
	ASSERT_EQ(ref.size(), inorder.size());

	/* the list is the in-order sequence; equal keys keep insertion order */
	const struct list_head *l = t->list_head.next;
	auto it = ref.begin();
	int prev_key = 0;
	for (size_t i = 0; i < inorder.size(); i++, it++, l = l->next) {
		const Item *item = container_of(inorder[i], Item, avl);
		ASSERT_EQ(&inorder[i]->list, l);
		EXPECT_EQ(it->first, item->key);
		EXPECT_EQ(it->second, item->serial);
		// Only the first node of a run of equal keys carries the leader flag.
		EXPECT_EQ(i == 0 || prev_key != item->key, inorder[i]->leader);
		prev_key = item->key;
	}
	// After count entries the list must be back at its head, so it holds no extra nodes.
	EXPECT_EQ(&t->list_head, l);
}

TEST(Avl, RandomInsertDeleteKeepsShape)
{
	for (bool dups : { false, true }) {
		struct avl_tree t;
		avl_init(&t, cmp_int, dups, NULL);
		std::mt19937 rng(dups ? 7 : 3);
		std::vector<Item *> live;
		std::multimap<int, int> ref;
		int serial = 0;

		for (int step = 0; step < 3000; step++) {
			// Two steps in three insert, so the tree grows, and keys 0..199 make duplicates
			// common.
			if (live.empty() || rng() % 3) {
				Item *it = new Item();
				it->key = rng() % 200;
				it->serial = serial++;
				it->avl.key = &it->key;
				bool exists = ref.count(it->key);
				int ret = avl_insert(&t, &it->avl);
				// Without duplicates a second equal key is refused with -1 and never linked, so
				// the item is freed here.
				if (exists && !dups) {
					EXPECT_EQ(-1, ret);
					delete it;
					continue;
				}
				ASSERT_EQ(0, ret);
				live.push_back(it);
				ref.emplace(it->key, it->serial);
			} else {
				size_t idx = rng() % live.size();
				Item *it = live[idx];
				live.erase(live.begin() + idx);
				// Removes exactly the reference entry with this serial, since several entries may
				// share the key.
				auto range = ref.equal_range(it->key);
				for (auto r = range.first; r != range.second; ++r)
					if (r->second == it->serial) {
						ref.erase(r);
						break;
					}
				avl_delete(&t, &it->avl);
				delete it;
			}
			// A full check walks every node, so it runs every 50 steps and then on each of the
			// last steps.
			if (step % 50 == 0 || step > 2950)
				check_tree(&t, ref);
		}
		check_tree(&t, ref);

		Item *e, *tmp;
		// The iterator form with tmp is needed because the body deletes and frees the current
		// element.
		avl_for_each_element_safe(&t, e, avl, tmp) {
			avl_delete(&t, &e->avl);
			delete e;
		}
		EXPECT_TRUE(avl_is_empty(&t));
		EXPECT_EQ(nullptr, t.root);
	}
}

TEST(Avl, LookupsAndIteration)
{
	AVL_TREE(t, cmp_int, true, NULL);
	Item items[6];
	int keys[6] = { 10, 30, 20, 30, 50, 40 };
	for (int i = 0; i < 6; i++) {
		items[i].key = keys[i];
		items[i].serial = i;
		items[i].avl.key = &items[i].key;
		ASSERT_EQ(0, avl_insert(&t, &items[i].avl));
	}

	Item *e = NULL;
	int k = 30;
	e = avl_find_element(&t, &k, e, avl);
	ASSERT_NE(nullptr, e);
	EXPECT_EQ(1, e->serial);	/* the first of equal keys */
	k = 35;
	EXPECT_EQ(nullptr, avl_find_element(&t, &k, e, avl));
	EXPECT_EQ(40, avl_find_ge_element(&t, &k, e, avl)->key);
	EXPECT_EQ(30, avl_find_le_element(&t, &k, e, avl)->key);
	k = 60;
	EXPECT_EQ(nullptr, avl_find_ge_element(&t, &k, e, avl));
	k = 5;
	EXPECT_EQ(nullptr, avl_find_le_element(&t, &k, e, avl));
	// The non-element variant returns the node itself; 10 is the smallest key at or above 5.
	EXPECT_EQ(&items[0].avl, avl_find_greaterequal(&t, &k));

	std::vector<int> fwd, rev;
	avl_for_each_element(&t, e, avl)
		fwd.push_back(e->serial);
	avl_for_each_element_reverse(&t, e, avl)
		rev.push_back(e->key);
	// Forward order is by key, with the two 30s in insertion order: serial 1, then serial 3.
	EXPECT_EQ((std::vector<int>{ 0, 2, 1, 3, 5, 4 }), fwd);
	EXPECT_EQ((std::vector<int>{ 50, 40, 30, 30, 20, 10 }), rev);
	EXPECT_TRUE(avl_is_first(&t, &items[0].avl));
	EXPECT_TRUE(avl_is_last(&t, &items[4].avl));
	EXPECT_EQ(10, avl_first_element(&t, e, avl)->key);
	EXPECT_EQ(50, avl_last_element(&t, e, avl)->key);

	/* deleting the leader of a run promotes the next equal node */
	avl_delete(&t, &items[1].avl);
	EXPECT_TRUE(items[3].avl.leader);
	k = 30;
	EXPECT_EQ(3, avl_find_element(&t, &k, e, avl)->serial);
}

TEST(Avl, StringKeys)
{
	struct avl_tree t;
	avl_init(&t, avl_strcmp, false, NULL);
	struct avl_node n[3] = {};
	const char *names[3] = { "b.rpc", "a.rpc", "c" };
	for (int i = 0; i < 3; i++) {
		n[i].key = names[i];
		ASSERT_EQ(0, avl_insert(&t, &n[i]));
	}
	EXPECT_EQ(&n[1], avl_find(&t, "a.rpc"));
	// Lookup compares whole strings, so "a", a prefix of "a.rpc", finds nothing.
	EXPECT_EQ(nullptr, avl_find(&t, "a"));
	struct avl_node dup = {};
	dup.key = "c";
	EXPECT_EQ(-1, avl_insert(&t, &dup));
	EXPECT_EQ(3u, t.count);
}

} // namespace
