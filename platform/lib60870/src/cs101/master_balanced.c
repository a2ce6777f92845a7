/* Balanced transmission: both stations are primary; this one also answers
 * the outstation's frames as secondary station. */
#include <string.h>
#include "master_internal.h"

/* The answer is the single character or a fixed ACK frame with this station's address, carrying
   DIR when self->dir is set. */
static void send_ack(CS101_Master self)
{
    uint8_t f[FT12_MAX_FRAME];
    if (self->ll.useSingleCharACK) {
        f[0] = FT12_ACK;
        link_write(self, f, 1);
    } else {
        link_write(self, f, ft12_fixed(f, (uint8_t)((self->dir ? FT12_DIR : 0) | FC_ACK), self->ownAddress,
                                        self->ll.addressLength));
    }
}

static void send_secondary(CS101_Master self, int fc)
{
    uint8_t f[FT12_MAX_FRAME];
    link_write(self, f, ft12_fixed(f, (uint8_t)((self->dir ? FT12_DIR : 0) | fc), self->ownAddress,
                                    self->ll.addressLength));
}

/* A primary frame of the outstation: this station answers as secondary. */
static void balanced_secondary(CS101_Master self, const struct ft12_frame* f)
{
    int fc = f->c & 0x0f;
    bool fcv = f->c & FT12_FCV, fcb = f->c & FT12_FCB;
    switch (fc) {
    case FC_RESET_LINK:
        /* After a reset the next confirmed frame must carry FCB = 1. */
        self->expectFcbValid = true;
        self->expectedFcb = true;
        send_ack(self);
        break;
    case FC_TEST:
    case FC_USER_DATA_CON:
        /* Example: after a reset expectedFcb is 1. A frame with FCB 1 is delivered and expectedFcb
           becomes 0. If that frame arrives again with FCB 1, it differs from 0 and is only
           acknowledged. */
        if (fcv && self->expectFcbValid && fcb != self->expectedFcb) {
            /* A repetition: our ACK was lost. Confirm again without delivering twice. */
            send_ack(self);
            break;
        }
        self->expectFcbValid = true;
        self->expectedFcb = !fcb;
        send_ack(self);
        if (fc == FC_USER_DATA_CON && f->asdu)
            link_deliver(self, 0, f->asdu, f->asduLength);
        break;
    case FC_USER_DATA_NOREPLY:
        /* No answer is sent for this function, and the ASDU is delivered with address 0. */
        if (f->asdu)
            link_deliver(self, 0, f->asdu, f->asduLength);
        break;
    case FC_REQUEST_STATUS:
        send_secondary(self, FC_STATUS);
        break;
    default:
        send_secondary(self, FC_NOT_IMPLEMENTED);
        break;
    }
}

/* Takes the head of the ring buffer under queueLock. hasUserData keeps the copy in s until an ACK
   clears it, so it is repeated or offered again if it is not confirmed. */
static bool dequeue(CS101_Master self, struct link_station* s)
{
    pthread_mutex_lock(&self->queueLock);
    bool have = self->queueCount > 0;
    if (have) {
        struct queued_asdu* q = &self->queue[self->queueHead];
        memcpy(s->userData, q->data, (size_t)q->length);
        s->userDataLength = q->length;
        s->hasUserData = true;
        self->queueHead = (self->queueHead + 1) % self->queueSize;
        self->queueCount--;
    }
    pthread_mutex_unlock(&self->queueLock);
    return have;
}

void master_run_balanced(CS101_Master self)
{
    struct link_station* s = &self->remote;
    uint8_t buf[FT12_MAX_FRAME];
    /* One pass: wait up to 10 ms for a frame, answer or route it, then let the primary side send
       at most one new frame. */
    int n = ft12_read(self->port, buf, self->ll.addressLength, 10);
    msSinceEpoch now = Hal_getMonotonicTimeInMs();
    if (n > 0) {
        self->lastReceivedAt = now;
        if (self->rawHandler)
            self->rawHandler(self->rawHandlerParameter, buf, n, false);
        struct ft12_frame f;
        ft12_parse(buf, n, self->ll.addressLength, &f);
        /* Frames with PRM set are the outstation's requests, and this station answers them as
           secondary. Other frames count only while an exchange is open. */
        if (!f.single && (f.c & FT12_PRM))
            balanced_secondary(self, &f);
        else if (s->wait != W_NONE)
            link_handle_answer(self, s, &f);
    }

    if (!link_primary_idle(self, s, now))
        return;
    /* Held data goes first, so a refused or interrupted ASDU is sent again before the queue is
       read. */
    if (s->hasUserData || dequeue(self, s)) {
        link_send_primary(self, s, FC_USER_DATA_CON, s->userData, s->userDataLength, W_ACK);
    } else if (s->sendTest || now - self->lastReceivedAt >= (msSinceEpoch)self->idleTimeout) {
        /* The flag keeps asking for a test frame until it is acknowledged, even after the line
           becomes active again. */
        s->sendTest = true;
        link_send_primary(self, s, FC_TEST, NULL, 0, W_ACK);
    }
}

