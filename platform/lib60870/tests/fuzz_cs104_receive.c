/* Octets from a 104 peer through a real connection and its receive thread,
 * which splits them into I, S and U frames and hands I-frames' ASDUs to the
 * handler. The library is built into this target without its TCP transport;
 * the one below is an in-memory peer, so an input costs no sockets: what the
 * connection sends is taken and dropped, and the input is released to the
 * connection once the commands below have gone out (as the peer's octets
 * arrived after them before), read in pieces as big as the connection asks
 * for, and followed by the peer's close. The connection's thread is one
 * kept for the run (below).
 * First octet: bit 0 sends STARTDT first, bit 1 also an interrogation, so
 * that S- and I-frames of the peer may acknowledge something. */
#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include "cs104_connection.h"
#include "hal/hal_socket.h"

static volatile unsigned sink;

struct sSocket {
    pthread_mutex_t lock;
    pthread_cond_t cond;
    const uint8_t* data;
    size_t size;
    size_t pos;
    bool released;
};

static struct sSocket peer = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, NULL, 0, 0, false};

Socket TcpSocket_create(void)
{
    return &peer;
}

bool Socket_bind(Socket self, const char* srcAddress, int srcPort)
{
    (void)self, (void)srcAddress, (void)srcPort;
    return true;
}

bool Socket_connect(Socket self, const char* address, int port, int timeoutInMs)
{
    (void)self, (void)address, (void)port, (void)timeoutInMs;
    return true;
}

bool Socket_waitReadable(Socket self, int timeoutInMs)
{
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += timeoutInMs / 1000;
    until.tv_nsec += (long)(timeoutInMs % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec++;
        until.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&self->lock);
    while (!self->released && pthread_cond_timedwait(&self->cond, &self->lock, &until) == 0)
        ;
    bool readable = self->released;
    pthread_mutex_unlock(&self->lock);
    return readable;
}

int Socket_read(Socket self, uint8_t* buf, int size)
{
    pthread_mutex_lock(&self->lock);
    int n = 0;
    if (self->released) {
        size_t left = self->size - self->pos;
        n = left == 0 ? -1 : (int)(left < (size_t)size ? left : (size_t)size);
        if (n > 0) {
            memcpy(buf, self->data + self->pos, (size_t)n);
            self->pos += (size_t)n;
        }
    }
    pthread_mutex_unlock(&self->lock);
    return n;
}

int Socket_write(Socket self, uint8_t* buf, int size)
{
    (void)self;
    sink += buf[size - 1];
    return size;
}

void Socket_destroy(Socket self)
{
    (void)self;
}

/* The connection runs its receive loop on a thread of its own, and starting
 * and ending a thread per input (with the sanitizers' state per thread) took
 * most of an input's time. The library's calls that create and join that
 * thread are wrapped at link time: while an input's connection is being
 * opened, its loop is handed to one worker thread kept for the whole run,
 * and joining it waits until the worker is done with it. Every other thread
 * is created as usual. */
int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*fn)(void*), void* arg);
int __real_pthread_join(pthread_t thread, void** result);
int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*fn)(void*), void* arg);
int __wrap_pthread_join(pthread_t thread, void** result);

static struct {
    pthread_mutex_t lock;
    pthread_cond_t cond;
    bool started;
    pthread_t id;
    void* (*fn)(void*);
    void* arg;
    bool busy; /* fn handed over and not yet returned */
} worker = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, false, 0, NULL, NULL, false};

static bool opening; /* set while the input's connection is being opened */

static void* worker_main(void* unused)
{
    (void)unused;
    pthread_mutex_lock(&worker.lock);
    for (;;) {
        while (!worker.busy)
            pthread_cond_wait(&worker.cond, &worker.lock);
        pthread_mutex_unlock(&worker.lock);
        worker.fn(worker.arg);
        pthread_mutex_lock(&worker.lock);
        worker.busy = false;
        pthread_cond_broadcast(&worker.cond);
    }
    return NULL;
}

int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*fn)(void*), void* arg)
{
    if (!opening)
        return __real_pthread_create(thread, attr, fn, arg);
    pthread_mutex_lock(&worker.lock);
    if (!worker.started && __real_pthread_create(&worker.id, NULL, worker_main, NULL) != 0)
        abort();
    worker.started = true;
    worker.fn = fn;
    worker.arg = arg;
    worker.busy = true;
    pthread_cond_broadcast(&worker.cond);
    pthread_mutex_unlock(&worker.lock);
    *thread = worker.id;
    return 0;
}

int __wrap_pthread_join(pthread_t thread, void** result)
{
    if (!worker.started || !pthread_equal(thread, worker.id))
        return __real_pthread_join(thread, result);
    pthread_mutex_lock(&worker.lock);
    while (worker.busy)
        pthread_cond_wait(&worker.cond, &worker.lock);
    pthread_mutex_unlock(&worker.lock);
    if (result)
        *result = NULL;
    return 0;
}

static void peer_reset(const uint8_t* data, size_t size)
{
    pthread_mutex_lock(&peer.lock);
    peer.data = data;
    peer.size = size;
    peer.pos = 0;
    peer.released = false;
    pthread_mutex_unlock(&peer.lock);
}

static void peer_release(void)
{
    pthread_mutex_lock(&peer.lock);
    peer.released = true;
    pthread_cond_broadcast(&peer.cond);
    pthread_mutex_unlock(&peer.lock);
}

struct run {
    pthread_mutex_t lock;
    pthread_cond_t cond;
    bool closed;
};

static bool on_asdu(void* parameter, int address, CS101_ASDU asdu)
{
    (void)parameter, (void)address;
    int n = CS101_ASDU_getNumberOfElements(asdu);
    for (int i = 0; i < n; i++) {
        InformationObject io = CS101_ASDU_getElement(asdu, i);
        if (!io)
            break;
        sink += (unsigned)InformationObject_getObjectAddress(io);
        InformationObject_destroy(io);
    }
    sink += (unsigned)CS101_ASDU_getCA(asdu) + (unsigned)CS101_ASDU_getCOT(asdu);
    return true;
}

static void on_raw(void* parameter, uint8_t* msg, int size, bool sent)
{
    (void)parameter, (void)sent;
    sink += msg[size - 1];
}

static void on_event(void* parameter, CS104_Connection connection, CS104_ConnectionEvent event)
{
    (void)connection;
    struct run* r = parameter;
    if (event != CS104_CONNECTION_CLOSED && event != CS104_CONNECTION_FAILED)
        return;
    pthread_mutex_lock(&r->lock);
    r->closed = true;
    pthread_cond_signal(&r->cond);
    pthread_mutex_unlock(&r->lock);
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    struct run r = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, false};
    peer_reset(data + 1, size - 1);
    CS104_Connection c = CS104_Connection_create("127.0.0.1", 2404);
    CS104_Connection_setASDUReceivedHandler(c, on_asdu, NULL);
    CS104_Connection_setRawMessageHandler(c, on_raw, NULL);
    CS104_Connection_setConnectionHandler(c, on_event, &r);
    opening = true;
    if (!CS104_Connection_connect(c))
        abort();
    opening = false;
    if (data[0] & 1)
        CS104_Connection_sendStartDT(c);
    if (data[0] & 2)
        CS104_Connection_sendInterrogationCommand(c, CS101_COT_ACTIVATION, 1, IEC60870_QOI_STATION);
    peer_release();
    pthread_mutex_lock(&r.lock);
    while (!r.closed)
        pthread_cond_wait(&r.cond, &r.lock);
    pthread_mutex_unlock(&r.lock);
    CS104_Connection_destroy(c);
    return 0;
}
