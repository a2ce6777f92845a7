/* Unbalanced transmission: the master polls its stations in turn. */
#include "master_internal.h"

static void unbalanced_step(CS101_Master self, struct link_station* s, msSinceEpoch now)
{
    /* One frame at most per turn, by priority: user data, then test, then a class 1 request, then
       class 2. Class flags are cleared before sending and are set again by ACD in an answer. */
    if (!link_primary_idle(self, s, now))
        return;
    if (s->hasUserData) {
        link_send_primary(self, s, FC_USER_DATA_CON, s->userData, s->userDataLength, W_ACK);
    } else if (s->sendTest) {
        link_send_primary(self, s, FC_TEST, NULL, 0, W_ACK);
    } else if (s->class1) {
        s->class1 = false;
        link_send_primary(self, s, FC_REQUEST_CLASS1, NULL, 0, W_RESPONSE);
    } else if (s->class2) {
        s->class2 = false;
        link_send_primary(self, s, FC_REQUEST_CLASS2, NULL, 0, W_RESPONSE);
    }
}

void master_run_unbalanced(CS101_Master self)
{
    uint8_t buf[FT12_MAX_FRAME];
    /* Chosen before reading, because an E5 answer is charged to the station that was current when
       it arrived. */
    struct link_station* cur = self->nSlaves ? &self->slaves[self->current] : NULL;
    int n = ft12_read(self->port, buf, self->ll.addressLength, 10);
    if (n > 0) {
        if (self->rawHandler)
            self->rawHandler(self->rawHandlerParameter, buf, n, false);
        struct ft12_frame f;
        ft12_parse(buf, n, self->ll.addressLength, &f);
        /* E5 carries no address: it answers the station being served. */
        struct link_station* s = f.single ? cur : master_find_station(self, f.address);
        /* Frames with PRM set are primary requests and are ignored here. */
        if (s && !(f.c & FT12_PRM))
            link_handle_answer(self, s, &f);
    }
    if (!cur)
        return;
    unbalanced_step(self, cur, Hal_getMonotonicTimeInMs());
    /* A station waiting for its answer keeps the line. */
    if (cur->wait == W_NONE)
        self->current = (self->current + 1) % self->nSlaves;
}

