/* Circular doubly linked lists embedded in the structs they link. */
#ifndef __LIBUBOX_LIST_H
#define __LIBUBOX_LIST_H

#include <stddef.h>
#include <stdbool.h>

#ifndef container_of
/* Recovers the enclosing struct by subtracting the member's offset from the member pointer. The
   typed __mptr makes the compiler warn when ptr does not match the member's type. */
#define container_of(ptr, type, member)					\
	({								\
		const __typeof__(((type *) NULL)->member) *__mptr = (ptr);	\
		(type *) ((char *) __mptr - offsetof(type, member));	\
	})
#endif

/* The list head and every node use this same type. An empty list is a head whose next and prev
   both point at itself. */
struct list_head {
	struct list_head *next;
	struct list_head *prev;
};

/* Static form of INIT_LIST_HEAD. Its argument must be the variable being initialised. */
#define LIST_HEAD_INIT(name) { &(name), &(name) }
#undef LIST_HEAD
#define LIST_HEAD(name) struct list_head name = LIST_HEAD_INIT(name)

static inline void INIT_LIST_HEAD(struct list_head *list)
{
	list->next = list->prev = list;
}

static inline bool list_empty(const struct list_head *head)
{
	return head->next == head;
}

static inline bool list_is_first(const struct list_head *list, const struct list_head *head)
{
	return list->prev == head;
}

static inline bool list_is_last(const struct list_head *list, const struct list_head *head)
{
	return list->next == head;
}

static inline void _list_link(struct list_head *_new, struct list_head *prev, struct list_head *next)
{
	next->prev = _new;
	_new->next = next;
	_new->prev = prev;
	prev->next = _new;
}

static inline void _list_unlink(struct list_head *entry)
{
	entry->next->prev = entry->prev;
	entry->prev->next = entry->next;
}

/* Inserts right after the head, which gives stack order. list_add_tail inserts before the head,
   which gives FIFO order. */
static inline void list_add(struct list_head *_new, struct list_head *head)
{
	_list_link(_new, head, head->next);
}

static inline void list_add_tail(struct list_head *_new, struct list_head *head)
{
	_list_link(_new, head->prev, head);
}

/* The node is left detached, not empty: re-adding it is fine, list_empty on it is not. */
static inline void list_del(struct list_head *entry)
{
	_list_unlink(entry);
	entry->next = entry->prev = NULL;
}

/* Leaves the node linked to itself, so list_empty on it is true and unlinking it again does no
   damage. */
static inline void list_del_init(struct list_head *entry)
{
	_list_unlink(entry);
	INIT_LIST_HEAD(entry);
}

/* The node must currently be in some list, because it is unlinked before it is re-added. */
static inline void list_move(struct list_head *list, struct list_head *head)
{
	_list_unlink(list);
	list_add(list, head);
}

static inline void list_move_tail(struct list_head *list, struct list_head *head)
{
	_list_unlink(list);
	list_add_tail(list, head);
}

/* Links every node of list between prev and next. The source head is left untouched and still
   points at nodes that now belong to the target. */
static inline void _list_splice(const struct list_head *list, struct list_head *prev, struct list_head *next)
{
	struct list_head *first = list->next, *last = list->prev;

	if (list_empty(list))
		return;
	first->prev = prev;
	prev->next = first;
	last->next = next;
	next->prev = last;
}

static inline void list_splice(const struct list_head *list, struct list_head *head)
{
	_list_splice(list, head, head->next);
}

static inline void list_splice_tail(struct list_head *list, struct list_head *head)
{
	_list_splice(list, head->prev, head);
}

/* Re-initialising the source head is what makes it usable again. Plain list_splice leaves it
   pointing into the other list. */
static inline void list_splice_init(struct list_head *list, struct list_head *head)
{
	_list_splice(list, head, head->next);
	INIT_LIST_HEAD(list);
}

static inline void list_splice_tail_init(struct list_head *list, struct list_head *head)
{
	_list_splice(list, head->prev, head);
	INIT_LIST_HEAD(list);
}

#define list_entry(ptr, type, field)	container_of(ptr, type, field)
#define list_first_entry(ptr, type, field)	list_entry((ptr)->next, type, field)
#define list_last_entry(ptr, type, field)	list_entry((ptr)->prev, type, field)
/* p must point to the entry type itself, because __typeof__(*(p)) names the struct that is
   recovered. */
#define list_next_entry(p, field)	list_entry((p)->field.next, __typeof__(*(p)), field)
#define list_prev_entry(p, field)	list_entry((p)->field.prev, __typeof__(*(p)), field)

#define list_for_each(p, head)						\
	for (p = (head)->next; p != (head); p = p->next)

/* n is read before the body runs, so the body may delete or move p. Plain list_for_each would then
   follow a stale next pointer. */
#define list_for_each_safe(p, n, head)					\
	for (p = (head)->next, n = p->next; p != (head); p = n, n = p->next)

#define list_for_each_prev(p, h)					\
	for (p = (h)->prev; p != (h); p = p->prev)

#define list_for_each_prev_safe(p, n, h)				\
	for (p = (h)->prev, n = p->prev; p != (h); p = n, n = p->prev)

/* The body must not unlink p, because the next entry is read from p after the body runs. Use the
   _safe variant for that. */
#define list_for_each_entry(p, h, field)				\
	for (p = list_first_entry(h, __typeof__(*p), field);		\
	     &p->field != (h);						\
	     p = list_next_entry(p, field))

#define list_for_each_entry_safe(p, n, h, field)			\
	for (p = list_first_entry(h, __typeof__(*p), field),		\
	     n = list_next_entry(p, field);				\
	     &p->field != (h);						\
	     p = n, n = list_next_entry(n, field))

#define list_for_each_entry_reverse(p, h, field)			\
	for (p = list_last_entry(h, __typeof__(*p), field);		\
	     &p->field != (h);						\
	     p = list_prev_entry(p, field))

#endif
