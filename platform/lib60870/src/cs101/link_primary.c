/* FT1.2 primary station: requests, answers, repetition and link start. */
#include <string.h>
#include "master_internal.h"

void link_report(CS101_Master self, struct link_station* s, LinkLayerState state)
{
    if (s->reported == state)
        return;
    s->reported = state;
    if (self->stateHandler)
        self->stateHandler(self->stateHandlerParameter, master_is_balanced(self) ? -1 : s->address, state);
}

void link_write(CS101_Master self, uint8_t* f, int len)
{
    if (len <= 0)
        return;
    SerialPort_write(self->port, f, 0, len);
    if (self->rawHandler)
        self->rawHandler(self->rawHandlerParameter, f, len, true);
}

uint8_t link_primary_control(CS101_Master self, int fc, bool fcv, bool fcb)
{
    uint8_t c = (uint8_t)(FT12_PRM | fc);
    if (fcv)
        c |= FT12_FCV | (fcb ? FT12_FCB : 0);
    if (master_is_balanced(self) && self->dir)
        c |= FT12_DIR;
    return c;
}

/* Sends a primary frame that expects an answer; it is repeated on time-out. */
void link_send_primary(CS101_Master self, struct link_station* s, int fc, const uint8_t* asdu, int asduLength,
                         enum wait w)
{
    bool fcv = fc == FC_TEST || fc == FC_USER_DATA_CON || fc == FC_REQUEST_CLASS1 || fc == FC_REQUEST_CLASS2;
    uint8_t c = link_primary_control(self, fc, fcv, s->fcb);
    s->frameLength = asdu ? ft12_variable(s->frame, c, s->address, self->ll.addressLength, asdu, asduLength)
                          : ft12_fixed(s->frame, c, s->address, self->ll.addressLength);
    s->wait = w;
    s->firstSentAt = s->sentAt = Hal_getMonotonicTimeInMs();
    link_write(self, s->frame, s->frameLength);
}

static void link_error(CS101_Master self, struct link_station* s, msSinceEpoch retryAfter)
{
    s->link = L_ERROR;
    s->wait = W_NONE;
    s->retryAt = Hal_getMonotonicTimeInMs() + retryAfter;
    link_report(self, s, LL_STATE_ERROR);
}

/* After a failed link start an unbalanced master pauses before asking
 * again (the line serves other stations); a balanced one asks at once. */
static msSinceEpoch restart_delay(CS101_Master self)
{
    return master_is_balanced(self) ? 0 : (msSinceEpoch)self->ll.timeoutLinkState;
}

/* A confirmed exchange ended: the next FCV frame carries the other FCB. */
static void exchange_done(struct link_station* s)
{
    s->fcb = !s->fcb;
    s->wait = W_NONE;
}

void link_deliver(CS101_Master self, int address, const uint8_t* asdu, int length)
{
    if (!self->asduHandler)
        return;
    int hl = 2 + self->al.sizeOfCOT + self->al.sizeOfCA;
    if (length < hl) {
        self->asduHandler(self->asduHandlerParameter, address, NULL);
        return;
    }
    struct sCS101_ASDU a = {&self->al, (uint8_t*)asdu, hl, (uint8_t*)asdu + hl, length - hl};
    self->asduHandler(self->asduHandlerParameter, address, &a);
}

/* An answer from the secondary station s to the frame it was sent. */
void link_handle_answer(CS101_Master self, struct link_station* s, const struct ft12_frame* f)
{
    int fc = f->single ? FC_ACK : (f->c & 0x0f);
    bool acd = !f->single && !master_is_balanced(self) && (f->c & FT12_ACD);
    bool dfc = !f->single && (f->c & FT12_DFC);

    switch (s->wait) {
    case W_STATUS:
        if (!f->single && fc == FC_STATUS) {
            /* The link is being started: BUSY until the reset is confirmed. */
            s->fcb = false;
            link_send_primary(self, s, FC_RESET_LINK, NULL, 0, W_RESET_ACK);
            link_report(self, s, LL_STATE_BUSY);
        } else if (fc == FC_ACK && !master_is_balanced(self)) {
            /* A station acknowledging the status request is reset all the same. */
            s->fcb = false;
            link_send_primary(self, s, FC_RESET_LINK, NULL, 0, W_RESET_ACK);
        }
        return;
    case W_RESET_ACK:
        if (fc == FC_ACK) {
            s->wait = W_NONE;
            s->link = L_AVAILABLE;
            s->fcb = true; /* the secondary expects FCB = 1 after a reset */
            link_report(self, s, dfc ? LL_STATE_BUSY : LL_STATE_AVAILABLE);
        } else {
            link_error(self, s, restart_delay(self));
        }
        break;
    case W_ACK:
        if (fc == FC_ACK) {
            s->hasUserData = false;
            s->sendTest = false;
            exchange_done(s);
            link_report(self, s, dfc ? LL_STATE_BUSY : LL_STATE_AVAILABLE);
        } else if (fc == FC_NACK) {
            /* Not accepted now: keep the data and repeat it after the ack time-out. */
            link_report(self, s, LL_STATE_BUSY);
        } else if (!f->single && (fc == FC_NOT_FUNCTIONING || fc == FC_NOT_IMPLEMENTED)) {
            /* Refused, link intact: the data stays and is offered again. */
            exchange_done(s);
            link_report(self, s, LL_STATE_AVAILABLE);
        } else {
            link_error(self, s, 0);
        }
        break;
    case W_RESPONSE:
        if (fc == FC_RESP_USER_DATA && f->asdu) {
            exchange_done(s);
            /* The answer serves whichever class was asked for. */
            s->class1 = s->class2 = false;
            link_deliver(self, s->address, f->asdu, f->asduLength);
        } else if (fc == FC_RESP_NO_DATA || (f->single) || fc == FC_ACK) {
            exchange_done(s);
        } else {
            link_error(self, s, 0);
            break;
        }
        link_report(self, s, dfc ? LL_STATE_BUSY : LL_STATE_AVAILABLE);
        break;
    case W_NONE:
        /* A status or data answer nobody asked for (a late one): restart the link. */
        if (!f->single && (fc == FC_STATUS || fc == FC_RESP_USER_DATA || fc == FC_RESP_NO_DATA))
            link_error(self, s, 0);
        return;
    }
    if (acd)
        s->class1 = true;
}

/* Repeats an unanswered frame, or gives up after timeoutRepeat. */
static void check_timeout(CS101_Master self, struct link_station* s, msSinceEpoch now)
{
    if (now - s->sentAt < (msSinceEpoch)self->ll.timeoutForAck)
        return;
    if (s->wait == W_STATUS) {
        /* No station answers: ask again later. Nothing changed for the user:
         * a link that never came up stays IDLE, a failed one ERROR. */
        s->wait = W_NONE;
        s->link = L_ERROR;
        s->retryAt = now + restart_delay(self);
        return;
    }
    if (s->wait == W_RESET_ACK) {
        link_error(self, s, restart_delay(self));
        return;
    }
    if (now - s->firstSentAt >= (msSinceEpoch)self->ll.timeoutRepeat) {
        if (s->wait == W_RESPONSE) {
            s->class1 = s->class2 = false; /* the request is given up */
            link_error(self, s, 0);
        } else if (master_is_balanced(self)) {
            /* The unconfirmed data was taken from the queue and is dropped. */
            s->hasUserData = s->sendTest = false;
            link_error(self, s, 0);
        } else {
            /* Kept: sent again once the link is back. */
            link_error(self, s, (msSinceEpoch)self->ll.timeoutLinkState);
        }
        return;
    }
    s->sentAt = now;
    link_write(self, s->frame, s->frameLength);
}

/* Supervises the primary link of s: repeats, restarts after errors, starts
 * the link. True when the link is available and no exchange is open. */
bool link_primary_idle(CS101_Master self, struct link_station* s, msSinceEpoch now)
{
    if (s->wait != W_NONE) {
        check_timeout(self, s, now);
        return false;
    }
    if (s->link == L_ERROR && now < s->retryAt)
        return false;
    if (s->link != L_AVAILABLE) {
        s->link = L_RESETTING;
        link_send_primary(self, s, FC_REQUEST_STATUS, NULL, 0, W_STATUS);
        return false;
    }
    return true;
}

