/* Octets from a 104 peer: a real connection is opened to a loopback socket,
 * which sends the input and closes; the connection's receive thread splits
 * it into I, S and U frames and hands I-frames' ASDUs to the handler.
 * First octet: bit 0 sends STARTDT first, bit 1 also an interrogation, so
 * that S- and I-frames of the peer may acknowledge something. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>
#include "cs104_connection.h"

static int listener = -1;
static int port;
static volatile unsigned sink;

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

static bool listen_once(void)
{
    if (listener >= 0)
        return true;
    struct sockaddr_in a = {.sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
    socklen_t len = sizeof(a);
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || bind(listener, (struct sockaddr*)&a, len) != 0 || listen(listener, 4) != 0 ||
        getsockname(listener, (struct sockaddr*)&a, &len) != 0)
        abort();
    port = ntohs(a.sin_port);
    return true;
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096 || !listen_once())
        return 0;
    struct run r = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, false};
    CS104_Connection c = CS104_Connection_create("127.0.0.1", port);
    CS104_Connection_setASDUReceivedHandler(c, on_asdu, NULL);
    CS104_Connection_setRawMessageHandler(c, on_raw, NULL);
    CS104_Connection_setConnectionHandler(c, on_event, &r);
    if (!CS104_Connection_connect(c))
        abort();
    int peer = accept(listener, NULL, NULL);
    if (peer < 0)
        abort();
    if (data[0] & 1)
        CS104_Connection_sendStartDT(c);
    if (data[0] & 2)
        CS104_Connection_sendInterrogationCommand(c, CS101_COT_ACTIVATION, 1, IEC60870_QOI_STATION);
    for (size_t off = 1; off < size;) {
        ssize_t n = write(peer, data + off, size - off);
        if (n <= 0)
            break;
        off += (size_t)n;
    }
    shutdown(peer, SHUT_WR);
    pthread_mutex_lock(&r.lock);
    while (!r.closed)
        pthread_cond_wait(&r.cond, &r.lock);
    pthread_mutex_unlock(&r.lock);
    CS104_Connection_destroy(c);
    close(peer);
    return 0;
}
