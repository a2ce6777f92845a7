/* FIFO of ASDUs waiting for the link. */
#include <stdlib.h>
#include <string.h>
#include "sim.h"

/* A full queue doubles its capacity, starting at 64, and copies entries from head onward so they
   become contiguous from index 0. A failed allocation returns false and leaves the queue
   unchanged. len must fit the 256-byte entry. */
bool sim_queue_push(struct sim_queue* q, const uint8_t* asdu, int len)
{
    if (q->count == q->cap) {
        int cap = q->cap ? q->cap * 2 : 64;
        struct sim_queued* e = malloc((size_t)cap * sizeof(*e));
        if (!e)
            return false;
        for (int i = 0; i < q->count; i++)
            e[i] = q->entries[(q->head + i) % q->cap];
        free(q->entries);
        q->entries = e;
        q->head = 0;
        q->cap = cap;
    }
    struct sim_queued* e = &q->entries[(q->head + q->count) % q->cap];
    memcpy(e->data, asdu, (size_t)len);
    e->len = len;
    q->count++;
    return true;
}

const struct sim_queued* sim_queue_front(const struct sim_queue* q)
{
    /* Returns NULL when the queue is empty. */
    return q->count ? &q->entries[q->head] : NULL;
}

void sim_queue_pop(struct sim_queue* q)
{
    /* Popping an empty queue does nothing. */
    if (!q->count)
        return;
    q->head = (q->head + 1) % q->cap;
    q->count--;
}

void sim_queue_free(struct sim_queue* q)
{
    free(q->entries);
    /* Zeroing lets the queue be pushed to again. */
    memset(q, 0, sizeof(*q));
}
