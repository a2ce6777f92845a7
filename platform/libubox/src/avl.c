/*
 * AVL tree with parent links. The ordered list in every node mirrors the
 * in-order sequence of the tree; equal keys (allow_dups) go to the right,
 * so they follow each other in insertion order.
 * balance = height(right) - height(left).
 */
#include <stdlib.h>
#include <string.h>

#include <libubox/avl.h>

/* cmp_ptr is handed unchanged as the third argument of every comparison. */
void avl_init(struct avl_tree *tree, avl_tree_comp comp, bool allow_dups, void *ptr)
{
	INIT_LIST_HEAD(&tree->list_head);
	tree->root = NULL;
	tree->count = 0;
	tree->comp = comp;
	tree->allow_dups = allow_dups;
	tree->cmp_ptr = ptr;
}

/* Keys must be NUL-terminated strings. The context pointer is ignored. */
int avl_strcmp(const void *k1, const void *k2, void *ptr)
{
	(void) ptr;
	return strcmp(k1, k2);
}

static inline int avl_cmp(const struct avl_tree *tree, const void *key, const struct avl_node *node)
{
	return tree->comp(key, node->key, tree->cmp_ptr);
}

/* Equal keys: the first of the run. Otherwise the neighbour the mode asks for. */
static struct avl_node *avl_find_mode(const struct avl_tree *tree, const void *key,
				      enum avl_find_mode mode)
{
	/* less and greater keep the last node passed on each side, which is the nearest smaller and
	   nearest larger key along the search path. */
	struct avl_node *node = tree->root, *equal = NULL, *less = NULL, *greater = NULL;

	while (node) {
		int diff = avl_cmp(tree, key, node);

		/* Example with keys 10, 20, 30 and a search for 25: at 20 the result is diff > 0, so
		   less=20; at 30 the result is diff < 0, so greater=30. LESSEQUAL gives 20 and
		   GREATEREQUAL gives 30. */
		if (diff == 0)
			equal = node;
		else if (diff < 0)
			greater = node;
		else
			less = node;
		/* on equality keep descending left to reach the first equal node */
		node = diff <= 0 ? node->left : node->right;
	}

	if (equal)
		return equal;
	/* AVL_FIND_EQUAL with no match falls through to NULL. */
	if (mode == AVL_FIND_LESSEQUAL)
		return less;
	if (mode == AVL_FIND_GREATEREQUAL)
		return greater;
	return NULL;
}

struct avl_node *avl_find(const struct avl_tree *tree, const void *key)
{
	return avl_find_mode(tree, key, AVL_FIND_EQUAL);
}

struct avl_node *avl_find_lessequal(const struct avl_tree *tree, const void *key)
{
	return avl_find_mode(tree, key, AVL_FIND_LESSEQUAL);
}

struct avl_node *avl_find_greaterequal(const struct avl_tree *tree, const void *key)
{
	return avl_find_mode(tree, key, AVL_FIND_GREATEREQUAL);
}

/* node_offset is the position of the avl_node inside the caller's struct. Subtracting it returns
   the containing element, or NULL when nothing matches. */
void *__avl_find_elem(const struct avl_tree *tree, const void *key,
		      size_t node_offset, enum avl_find_mode mode)
{
	struct avl_node *node = avl_find_mode(tree, key, mode);

	return node ? (char *) node - node_offset : NULL;
}

/* A NULL parent means old was the root, so the tree's root pointer is the link to rewrite. */
static void avl_replace_child(struct avl_tree *tree, struct avl_node *parent,
			      struct avl_node *old, struct avl_node *node)
{
	if (!parent)
		tree->root = node;
	else if (parent->left == old)
		parent->left = node;
	else
		parent->right = node;
	if (node)
		node->parent = parent;
}

/* x->right must be non-NULL. Balance factors are not touched here; avl_rebalance sets them after
   rotating. */
static void avl_rotate_left(struct avl_tree *tree, struct avl_node *x)
{
	struct avl_node *y = x->right;

	x->right = y->left;
	if (y->left)
		y->left->parent = x;
	avl_replace_child(tree, x->parent, x, y);
	y->left = x;
	x->parent = y;
}

static void avl_rotate_right(struct avl_tree *tree, struct avl_node *x)
{
	struct avl_node *y = x->left;

	x->left = y->right;
	if (y->right)
		y->right->parent = x;
	avl_replace_child(tree, x->parent, x, y);
	y->right = x;
	x->parent = y;
}

/* Restore a node whose balance reached +-2; returns the new root of its subtree. */
static struct avl_node *avl_rebalance(struct avl_tree *tree, struct avl_node *p)
{
	/* dir is +1 when the right side is too tall and -1 when the left side is. */
	int dir = p->balance > 0 ? 1 : -1;
	struct avl_node *c = dir > 0 ? p->right : p->left;
	struct avl_node *g;

	/* The child does not lean against the imbalance, so one rotation is enough. A balanced child
	   happens only after a delete; then the subtree height stays the same and both nodes keep a
	   lean. */
	if (c->balance != -dir) {
		/* single rotation */
		if (dir > 0)
			avl_rotate_left(tree, p);
		else
			avl_rotate_right(tree, p);
		if (c->balance == 0) {
			p->balance = dir;
			c->balance = -dir;
		} else {
			p->balance = 0;
			c->balance = 0;
		}
		return c;
	}

	/* double rotation around the grandchild */
	g = dir > 0 ? c->left : c->right;
	if (dir > 0) {
		avl_rotate_right(tree, c);
		avl_rotate_left(tree, p);
	} else {
		avl_rotate_left(tree, c);
		avl_rotate_right(tree, p);
	}
	/* g's old lean decides which of the two former parents loses a level. g itself ends up
	   balanced. */
	p->balance = g->balance == dir ? -dir : 0;
	c->balance = g->balance == -dir ? dir : 0;
	g->balance = 0;
	return g;
}

/* Returns -1 and leaves the tree unchanged when the key already exists and duplicates are not
   allowed. */
int avl_insert(struct avl_tree *tree, struct avl_node *new)
{
	struct avl_node *parent = NULL, *node = tree->root, *prev;
	int diff = 0;

	while (node) {
		diff = avl_cmp(tree, new->key, node);
		if (diff == 0 && !tree->allow_dups)
			return -1;
		parent = node;
		/* Equal keys go right, so a duplicate lands after the existing ones in order. */
		node = diff < 0 ? node->left : node->right;
	}

	new->parent = parent;
	new->left = new->right = NULL;
	new->balance = 0;
	new->leader = true;

	/* A left child comes just before its parent in the in-order sequence and a right child just
	   after it. This keeps the list sorted without a separate search. */
	if (!parent) {
		tree->root = new;
		list_add(&new->list, &tree->list_head);
	} else if (diff < 0) {
		parent->left = new;
		list_add_tail(&new->list, &parent->list);
	} else {
		parent->right = new;
		list_add(&new->list, &parent->list);
	}

	/* A node is a leader only if the node before it in order has a different key. Only the first
	   node of a run of equal keys leads. */
	if (new->list.prev != &tree->list_head) {
		prev = container_of(new->list.prev, struct avl_node, list);
		if (avl_cmp(tree, new->key, prev) == 0)
			new->leader = false;
	}
	tree->count++;

	/* retrace: heights grow until a node absorbs the change or needs a rotation */
	for (node = new, parent = new->parent; parent; node = parent, parent = parent->parent) {
		/* Each step up adds one level to the child's side of parent. */
		parent->balance += parent->left == node ? -1 : 1;
		/* A parent that becomes balanced has absorbed the growth, so its subtree height is
		   unchanged. */
		if (parent->balance == 0)
			break;
		/* After an insert, the rotation restores the subtree's previous height, so retracing can
		   stop. */
		if (parent->balance == 2 || parent->balance == -2) {
			avl_rebalance(tree, parent);
			break;
		}
	}

	return 0;
}

void avl_delete(struct avl_tree *tree, struct avl_node *node)
{
	struct avl_node *parent, *child, *succ, *next;
	bool left;

	/* a follower of the same key takes over as leader */
	if (node->leader && node->list.next != &tree->list_head) {
		/* The next node in order becomes leader if it is a follower of this node's key. */
		next = container_of(node->list.next, struct avl_node, list);
		if (!next->leader)
			next->leader = true;
	}
	/* list_del leaves the node's own list pointers NULL, so the node must be re-inserted before it
	   is used again. */
	list_del(&node->list);

	/* With two children, the in-order successor (the leftmost node of the right subtree) takes
	   this node's place. */
	if (node->left && node->right) {
		succ = node->right;
		while (succ->left)
			succ = succ->left;

		/* The successor is the direct right child, so it keeps its own right subtree. The side
		   that shrank is therefore the successor's right. */
		if (succ->parent == node) {
			parent = succ;
			left = false;
		} else {
			/* Otherwise the successor's old parent loses its left child. The successor's right
			   subtree moves into that slot. */
			parent = succ->parent;
			left = true;
			parent->left = succ->right;
			if (succ->right)
				succ->right->parent = parent;
			succ->right = node->right;
			node->right->parent = succ;
		}
		succ->left = node->left;
		node->left->parent = succ;
		/* The successor inherits the balance because it now holds this node's exact position. */
		succ->balance = node->balance;
		avl_replace_child(tree, node->parent, node, succ);
	} else {
		child = node->left ? node->left : node->right;
		parent = node->parent;
		/* left is read before the node is unlinked, while parent->left still refers to it. */
		left = parent && parent->left == node;
		avl_replace_child(tree, parent, node, child);
	}

	tree->count--;

	/* retrace: the shrunken side is "left" of "parent" */
	while (parent) {
		struct avl_node *up;

		/* When the left side shrinks, the balance moves toward the right, +1. */
		parent->balance += left ? 1 : -1;
		/* A move from 0 to ±1 leaves the height unchanged, so retracing stops. */
		if (parent->balance == 1 || parent->balance == -1)
			break;
		if (parent->balance == 2 || parent->balance == -2) {
			/* After a rotation, a non-zero balance (a single rotation over a balanced child) means
			   the height held, so retracing stops. A zero balance means it shrank. */
			parent = avl_rebalance(tree, parent);
			if (parent->balance != 0)
				break;
		}
		/* The subtree lost a level, so the next step up records which side of the grandparent
		   shrank. */
		up = parent->parent;
		left = up && up->left == parent;
		parent = up;
	}
}
