/* IEC 60870-5-104 client: one receive thread per connection; sends happen in
 * the caller's thread under the connection lock. */
#include <stdlib.h>
#include <string.h>
#include "cs104_internal.h"
#include "../hal/hal_socket.h"
#include "hal_time.h"

/* Defaults copied into each new connection. The t values are seconds: t0 becomes the connect
   timeout in ms, and t1, t2 and t3 are multiplied by 1000 in check_timers. */
static const struct sCS104_APCIParameters default_apci = {.k = 12, .w = 8, .t0 = 10, .t1 = 15, .t2 = 10, .t3 = 20};
/* With these sizes an incoming ASDU header is 2 + sizeOfCOT + sizeOfCA = 6 bytes, the least
   handle_apdu accepts after the APCI. */
static const struct sCS101_AppLayerParameters default_alp = {
    .sizeOfTypeId = 1, .sizeOfVSQ = 1, .sizeOfCOT = 2, .originatorAddress = 0, .sizeOfCA = 2, .sizeOfIOA = 3,
    .maxSizeOfASDU = 249};

/* calloc zeroes every other field, so the ring pointer is NULL, no thread is started and
   connectResult reads pending. strncpy copies at most HOST_NAME_MAX into a buffer one byte longer,
   so the zeroed last byte keeps the name terminated. A port of -1 selects the standard port. */
CS104_Connection CS104_Connection_create(const char* hostname, int tcpPort)
{
    CS104_Connection self = calloc(1, sizeof(*self));
    if (!self)
        return NULL;
    if (hostname)
        strncpy(self->hostname, hostname, HOST_NAME_MAX);
    self->tcpPort = tcpPort == -1 ? IEC_60870_5_104_DEFAULT_PORT : tcpPort;
    self->apci = default_apci;
    self->alp = default_alp;
    pthread_mutex_init(&self->lock, NULL);
    pthread_cond_init(&self->connectDone, NULL);
    return self;
}

CS104_Connection CS104_Connection_createSecure(const char* hostname, int tcpPort, TLSConfiguration tlsConfig)
{
    (void)hostname, (void)tcpPort, (void)tlsConfig;
    return NULL;
}

/* An empty local address makes the connection thread skip binding; localPort is used only together
   with an address. */
void CS104_Connection_setLocalAddress(CS104_Connection self, const char* localIpAddress, int localPort)
{
    if (localIpAddress)
        strncpy(self->localAddress, localIpAddress, HOST_NAME_MAX);
    else
        self->localAddress[0] = 0;
    self->localPort = localPort;
}

/* Copied without the lock. k sizes the sent-frame ring only at the first connect; w and the t
   values are read by the connection thread as it runs. */
void CS104_Connection_setAPCIParameters(CS104_Connection self, const CS104_APCIParameters parameters)
{
    self->apci = *parameters;
}
/* Points into the connection and stays valid until it is destroyed. */
CS104_APCIParameters CS104_Connection_getAPCIParameters(CS104_Connection self) { return &self->apci; }
void CS104_Connection_setAppLayerParameters(CS104_Connection self, const CS101_AppLayerParameters parameters)
{
    self->alp = *parameters;
}
CS101_AppLayerParameters CS104_Connection_getAppLayerParameters(CS104_Connection self) { return &self->alp; }
void CS104_Connection_setConnectTimeout(CS104_Connection self, int millies) { (void)self, (void)millies; }

/* The handler runs on the connection thread with the lock held, and its ASDU points into the
   receive buffer. It must not keep the ASDU after returning, and must use cs104_send_asdu_locked
   instead of CS104_Connection_sendASDU. */
void CS104_Connection_setASDUReceivedHandler(CS104_Connection self, CS101_ASDUReceivedHandler handler,
                                             void* parameter)
{
    self->asduHandler = handler;
    self->asduHandlerParameter = parameter;
}
/* Events are raised on the connection thread with the lock released, so this handler may send,
   close or destroy the connection. */
void CS104_Connection_setConnectionHandler(CS104_Connection self, CS104_ConnectionHandler handler, void* parameter)
{
    self->connectionHandler = handler;
    self->connectionHandlerParameter = parameter;
}
/* Called with true after each fully written frame, under the lock, and with false for each
   received APDU before handling, without it. */
void CS104_Connection_setRawMessageHandler(CS104_Connection self, IEC60870_RawMessageHandler handler,
                                           void* parameter)
{
    self->rawHandler = handler;
    self->rawHandlerParameter = parameter;
}

/* The connection the current thread serves, and whether a handler on it has
 * destroyed that connection: the thread then frees it on its way out instead
 * of the handler freeing it under the thread's feet. */
static _Thread_local CS104_Connection own_connection;
static _Thread_local bool own_destroyed;

/* Once a handler on this thread has destroyed the connection, later events such as CLOSED are
   dropped. */
static void raise_event(CS104_Connection self, CS104_ConnectionEvent event)
{
    if (self->connectionHandler && !own_destroyed)
        self->connectionHandler(self->connectionHandlerParameter, self, event);
}

/* Lock held. */
static bool write_frame(CS104_Connection self, uint8_t* frame, int len)
{
    if (!self->socket || Socket_write(self->socket, frame, len) != len)
        return false;
    if (self->rawHandler)
        self->rawHandler(self->rawHandlerParameter, frame, len, true);
    return true;
}

/* The count is cleared only after a successful write, so a failed S-frame is retried by the t2
   check. */
static void send_s_frame(CS104_Connection self)
{
    uint8_t f[APCI_HEADER];
    apci_s_frame(f, self->nr);
    if (write_frame(self, f, sizeof(f)))
        self->unackedReceived = 0;
}

static void send_u_frame(CS104_Connection self, enum apci_u_function fn)
{
    uint8_t f[APCI_HEADER];
    apci_u_frame(f, fn);
    write_frame(self, f, sizeof(f));
}

/* Frees the sent-frame ring up to nr; false when nr acknowledges a frame that
 * was never sent. Lock held. */
static bool confirm_sent(CS104_Connection self, int nr)
{
    if (self->sentCount == 0)
        return nr == self->ns;
    int oldest = self->sent[self->sentOldest].seq;
    int acked = (nr - oldest + SEQ_MODULO) % SEQ_MODULO;
    if (acked > self->sentCount)
        return false;
    self->sentOldest = (self->sentOldest + acked) % self->sentCapacity;
    self->sentCount -= acked;
    atomic_store(&self->windowFull, self->sentCount >= self->sentCapacity);
    return true;
}

/* Refuses when not running, when k frames are unconfirmed, or when the ASDU exceeds one APDU. The
   frame is recorded only after a successful write. Example slot: capacity 12, oldest 10, count 3
   gives (10 + 3) % 12 = 1. Its timestamp starts the t1 check. */
bool cs104_send_asdu_locked(CS104_Connection self, CS101_ASDU asdu)
{
    int len = asdu->asduHeaderLength + asdu->payloadSize;
    if (!self->running || self->sentCount >= self->sentCapacity || len > APDU_MAX - APCI_HEADER)
        return false;
    uint8_t f[APDU_MAX];
    apci_i_header(f, len, self->ns, self->nr);
    memcpy(f + APCI_HEADER, asdu->asdu, (size_t)len);
    if (!write_frame(self, f, len + APCI_HEADER))
        return false;
    int slot = (self->sentOldest + self->sentCount) % self->sentCapacity;
    self->sent[slot] = (struct sent_frame){self->ns, Hal_getMonotonicTimeInMs()};
    self->sentCount++;
    atomic_store(&self->windowFull, self->sentCount >= self->sentCapacity);
    self->ns = (self->ns + 1) % SEQ_MODULO;
    self->unackedReceived = 0; /* the I-frame carries N(R) */
    return true;
}

/* Reads the atomic copy, so it needs no lock. */
bool CS104_Connection_isTransmitBufferFull(CS104_Connection self)
{
    return atomic_load(&self->windowFull);
}

/* Must not be called from the ASDU handler, which already holds this default, non-recursive mutex. */
bool CS104_Connection_sendASDU(CS104_Connection self, CS101_ASDU asdu)
{
    pthread_mutex_lock(&self->lock);
    bool ok = cs104_send_asdu_locked(self, asdu);
    pthread_mutex_unlock(&self->lock);
    return ok;
}

/* Ignored while not connected; the state stays ST_WAIT_STARTDT until a STARTDT confirmation or
   activation arrives. */
void CS104_Connection_sendStartDT(CS104_Connection self)
{
    pthread_mutex_lock(&self->lock);
    if (self->running) {
        self->state = ST_WAIT_STARTDT;
        send_u_frame(self, U_STARTDT_ACT);
    }
    pthread_mutex_unlock(&self->lock);
}

/* The S-frame acknowledges everything received so far; in ST_WAIT_STOPDT each further I-frame is
   acknowledged at once. */
void CS104_Connection_sendStopDT(CS104_Connection self)
{
    pthread_mutex_lock(&self->lock);
    if (self->running) {
        send_s_frame(self);
        self->state = ST_WAIT_STOPDT;
        send_u_frame(self, U_STOPDT_ACT);
    }
    pthread_mutex_unlock(&self->lock);
}

/* Handles one complete APDU; false closes the connection. Lock held;
 * *event receives a connection event to raise after unlocking, or -1. */
static bool handle_apdu(CS104_Connection self, uint8_t* f, int len, int* event)
{
    msSinceEpoch now = Hal_getMonotonicTimeInMs();
    /* Any APDU restarts the t3 idle interval. */
    self->lastReceivedAt = now;

    switch (apci_format(f)) {
    case APCI_I: {
        /* N(S) must be exactly the next expected number, so gaps and repeats close the connection,
           and N(R) may confirm only frames actually sent. */
        if (len < 7 || apci_ns(f) != self->nr || !confirm_sent(self, apci_nr(f)))
            return false;
        struct sCS101_ASDU asdu;
        int hl = 2 + self->alp.sizeOfCOT + self->alp.sizeOfCA;
        if (len - APCI_HEADER < hl)
            return false;
        /* The ASDU is on the stack and points into rbuf, so it is valid only during the handler
           call. */
        asdu = (struct sCS101_ASDU){&self->alp, f + APCI_HEADER, hl, f + APCI_HEADER + hl, len - APCI_HEADER - hl};
        self->nr = (self->nr + 1) % SEQ_MODULO;
        /* The first unacknowledged frame starts the t2 interval. */
        if (self->unackedReceived++ == 0)
            self->firstUnackedAt = now;
        if (self->asduHandler)
            self->asduHandler(self->asduHandlerParameter, -1, &asdu);
        /* With w = 8 the eighth unacknowledged I-frame triggers an S-frame. */
        if (self->unackedReceived >= self->apci.w || self->state == ST_WAIT_STOPDT)
            send_s_frame(self);
        return true;
    }
    case APCI_S:
        /* An S-frame is only the APCI; any other length closes the connection. */
        return len == APCI_HEADER && confirm_sent(self, apci_nr(f));
    case APCI_U:
        self->testfrPending = false; /* any U-frame shows the peer is alive */
        switch (f[2]) {
        case U_TESTFR_ACT:
            send_u_frame(self, U_TESTFR_CON);
            break;
        /* A peer activation is confirmed and then handled like a confirmation, so both make the
           link active and raise STARTDT_CON_RECEIVED. */
        case U_STARTDT_ACT:
            send_u_frame(self, U_STARTDT_CON);
            /* fall through */
        case U_STARTDT_CON:
            self->state = ST_ACTIVE;
            *event = CS104_CONNECTION_STARTDT_CON_RECEIVED;
            break;
        /* A peer stop is confirmed without raising an event. */
        case U_STOPDT_ACT:
            send_u_frame(self, U_STOPDT_CON);
            self->state = ST_INACTIVE;
            break;
        case U_STOPDT_CON:
            self->state = ST_INACTIVE;
            *event = CS104_CONNECTION_STOPDT_CON_RECEIVED;
            break;
        default:
            break;
        }
        return true;
    }
    /* Any other APCI format closes the connection. */
    return false;
}

/* t1/t2/t3 supervision; false closes the connection. Lock held. */
static bool check_timers(CS104_Connection self)
{
    msSinceEpoch now = Hal_getMonotonicTimeInMs();
    msSinceEpoch t1 = (msSinceEpoch)self->apci.t1 * 1000;

    if (self->sentCount > 0 && now - self->sent[self->sentOldest].sentAt >= t1)
        return false;
    if (self->testfrPending && now >= self->testfrDeadline)
        return false;
    if (self->unackedReceived > 0 && now - self->firstUnackedAt >= (msSinceEpoch)self->apci.t2 * 1000)
        send_s_frame(self);
    if (!self->testfrPending && now - self->lastReceivedAt >= (msSinceEpoch)self->apci.t3 * 1000) {
        send_u_frame(self, U_TESTFR_ACT);
        self->testfrPending = true;
        self->testfrDeadline = now + t1;
    }
    return true;
}

/* Splits the receive buffer into APDUs; false on a framing or protocol error. */
static bool process_input(CS104_Connection self)
{
    int off = 0;
    bool ok = true;
    while (ok && self->rlen - off >= 2) {
        uint8_t* f = self->rbuf + off;
        if (f[0] != APCI_START || f[1] < 4) {
            ok = false;
            break;
        }
        int len = f[1] + 2;
        if (self->rlen - off < len)
            break;
        if (self->rawHandler)
            self->rawHandler(self->rawHandlerParameter, f, len, false);
        int event = -1;
        /* Locking per APDU lets senders in other threads interleave between frames; the event is
           raised unlocked. */
        pthread_mutex_lock(&self->lock);
        ok = handle_apdu(self, f, len, &event);
        pthread_mutex_unlock(&self->lock);
        if (event >= 0)
            raise_event(self, (CS104_ConnectionEvent)event);
        off += len;
    }
    /* Moves the unparsed tail to the front so the next read appends after it. */
    memmove(self->rbuf, self->rbuf + off, (size_t)(self->rlen - off));
    self->rlen -= off;
    return ok;
}

/* Publishes the result to callers waiting in CS104_Connection_connect and wakes them all. */
static void finish_connect(CS104_Connection self, int result)
{
    pthread_mutex_lock(&self->lock);
    self->connectResult = result;
    pthread_cond_broadcast(&self->connectDone);
    pthread_mutex_unlock(&self->lock);
}

/* Waits until connectWaiters drops to zero, which CS104_Connection_connect broadcasts, before
   destroying the primitives and freeing ring and connection. */
static void free_connection(CS104_Connection self)
{
    /* A caller woken in connect still needs the lock and the condition. */
    pthread_mutex_lock(&self->lock);
    while (self->connectWaiters > 0)
        pthread_cond_wait(&self->connectDone, &self->lock);
    pthread_mutex_unlock(&self->lock);
    pthread_cond_destroy(&self->connectDone);
    pthread_mutex_destroy(&self->lock);
    free(self->sent);
    free(self);
}

/* The thread's last action; self may be gone afterwards unless this thread
 * owns the free. */
static void* leave_thread(CS104_Connection self)
{
    if (own_destroyed)
        free_connection(self);
    return NULL;
}

/* The connect result is published before the first event, so connect callers are woken before any
   handler runs. */
static void* connection_thread(void* arg)
{
    CS104_Connection self = arg;
    own_connection = self;
    Socket sock = TcpSocket_create();
    bool ok = sock != NULL;

    if (ok && self->localAddress[0])
        ok = Socket_bind(sock, self->localAddress, self->localPort);
    if (ok)
        ok = Socket_connect(sock, self->hostname, self->tcpPort, self->apci.t0 * 1000);
    if (!ok) {
        Socket_destroy(sock);
        finish_connect(self, -1);
        /* Last: the handler may destroy or reconnect the connection. */
        raise_event(self, CS104_CONNECTION_FAILED);
        return leave_thread(self);
    }

    /* Sequence numbers, ring and timers start fresh for each connection, published together with
       connectResult = 1. */
    pthread_mutex_lock(&self->lock);
    self->socket = sock;
    self->running = true;
    self->state = ST_INACTIVE;
    self->ns = self->nr = 0;
    self->unackedReceived = 0;
    self->sentOldest = self->sentCount = 0;
    atomic_store(&self->windowFull, false);
    self->testfrPending = false;
    self->lastReceivedAt = Hal_getMonotonicTimeInMs();
    self->rlen = 0;
    self->connectResult = 1;
    pthread_cond_broadcast(&self->connectDone);
    pthread_mutex_unlock(&self->lock);
    raise_event(self, CS104_CONNECTION_OPENED);

    while (!atomic_load(&self->closeRequested)) {
        /* The 100 ms wait bounds how late a close request and the timers are noticed. A read of 0
           bytes is not an error; -1 ends the loop. */
        if (Socket_waitReadable(sock, 100)) {
            int n = Socket_read(sock, self->rbuf + self->rlen, (int)sizeof(self->rbuf) - self->rlen);
            if (n < 0)
                break;
            self->rlen += n;
            if (!process_input(self))
                break;
        }
        pthread_mutex_lock(&self->lock);
        ok = check_timers(self);
        pthread_mutex_unlock(&self->lock);
        if (!ok)
            break;
    }

    /* Running and socket are cleared under the lock so senders in other threads fail before the
       socket is destroyed. */
    pthread_mutex_lock(&self->lock);
    if (self->unackedReceived > 0)
        send_s_frame(self);
    self->running = false;
    self->socket = NULL;
    pthread_mutex_unlock(&self->lock);
    Socket_destroy(sock);
    raise_event(self, CS104_CONNECTION_CLOSED);
    return leave_thread(self);
}

/* From a handler the connection's own thread cannot be joined: it is
 * detached and ends by itself once the handler returns. */
static void join_thread(CS104_Connection self)
{
    if (!self->threadStarted)
        return;
    self->threadStarted = false;
    if (own_connection == self)
        pthread_detach(pthread_self());
    else
        pthread_join(self->thread, NULL);
}

/* connectResult 0 marks the attempt pending. A k of 0 or less gives a one-entry ring; a failed
   allocation or thread start reports failure at once, without events. */
void CS104_Connection_connectAsync(CS104_Connection self)
{
    atomic_store(&self->closeRequested, false);
    join_thread(self);

    pthread_mutex_lock(&self->lock);
    self->connectResult = 0;
    /* The ring is sized by the k valid at the first connect. */
    if (!self->sent) {
        self->sentCapacity = self->apci.k > 0 ? self->apci.k : 1;
        self->sent = calloc((size_t)self->sentCapacity, sizeof(*self->sent));
    }
    bool ok = self->sent != NULL;
    pthread_mutex_unlock(&self->lock);

    /* Set before the thread runs: a handler on it may read it (join_thread). */
    self->threadStarted = ok;
    if (!ok || pthread_create(&self->thread, NULL, connection_thread, self) != 0) {
        self->threadStarted = false;
        finish_connect(self, -1);
    }
}

/* Counting the caller before the attempt makes a concurrent destroy wait in free_connection; the
   last waiter to leave releases it. Returns true only when the thread reported 1. */
bool CS104_Connection_connect(CS104_Connection self)
{
    pthread_mutex_lock(&self->lock);
    self->connectWaiters++;
    pthread_mutex_unlock(&self->lock);
    CS104_Connection_connectAsync(self);
    pthread_mutex_lock(&self->lock);
    while (self->connectResult == 0)
        pthread_cond_wait(&self->connectDone, &self->lock);
    bool ok = self->connectResult > 0;
    if (--self->connectWaiters == 0)
        pthread_cond_broadcast(&self->connectDone);
    pthread_mutex_unlock(&self->lock);
    return ok;
}

/* The thread sees the flag within one 100 ms wait; join_thread waits for it unless called from a
   handler on that thread. */
void CS104_Connection_close(CS104_Connection self)
{
    atomic_store(&self->closeRequested, true);
    join_thread(self);
}

/* NULL is ignored. From a handler on its own thread the connection is freed by that thread after
   the handler returns; otherwise the thread is joined and the memory freed here. */
void CS104_Connection_destroy(CS104_Connection self)
{
    if (!self)
        return;
    bool fromHandler = own_connection == self;
    CS104_Connection_close(self);
    if (fromHandler)
        own_destroyed = true; /* freed by this thread once the handler returns */
    else
        free_connection(self);
}
