/* CS104 outstation simulator: one TCP connection at a time on loopback. */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>
#include "sim.h"

/* Link state of the one open connection; ns and nr are 15-bit send and receive counters. */
struct conn {
    struct sim_config* cfg;
    struct sim_app app;
    int fd;
    bool started;
    int ns, nr;
    int unacked_sent;  /* I-frames sent and not yet confirmed */
    int unacked_recv;  /* I-frames received and not yet confirmed */
    int frames_sent;
    /* Time of the last received frame of any kind, for the t3 test frame. */
    uint64_t last_rx;
    /* Set after sending TESTFR act, so only one is sent until any frame arrives. */
    bool testfr_pending;
    struct sim_queue queue; /* answers wait here while the k window is full */
    bool dead;
};

static volatile sig_atomic_t stop_requested;
static void on_signal(int sig) { (void)sig; stop_requested = 1; }

/* Once a send fails or returns 0, the connection is marked dead and later sends do nothing;
   MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. */
static void send_raw(struct conn* c, const uint8_t* b, int n)
{
    if (c->dead)
        return;
    int done = 0;
    while (done < n) {
        ssize_t w = send(c->fd, b + done, (size_t)(n - done), MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            c->dead = true;
            return;
        }
        done += (int)w;
    }
}

static void send_u(struct conn* c, uint8_t code)
{
    uint8_t f[6] = {0x68, 4, code, 0, 0, 0};
    send_raw(c, f, 6);
}

static void send_s(struct conn* c)
{
    /* N(R) is shifted left by one across octets 4 and 5; nr 200 gives 144 and 1. Sending the
       S-frame confirms every received frame. */
    uint8_t f[6] = {0x68, 4, 0x01, 0, (uint8_t)((c->nr & 0x7f) << 1), (uint8_t)(c->nr >> 7)};
    send_raw(c, f, 6);
    c->unacked_recv = 0;
}

static void send_i(struct conn* c, const uint8_t* asdu, int len)
{
    uint8_t f[6 + 256];
    f[0] = 0x68;
    /* The APDU length counts the four control octets plus the ASDU. */
    f[1] = (uint8_t)(len + 4);
    f[2] = (uint8_t)((c->ns & 0x7f) << 1);
    f[3] = (uint8_t)(c->ns >> 7);
    f[4] = (uint8_t)((c->nr & 0x7f) << 1);
    f[5] = (uint8_t)(c->nr >> 7);
    memcpy(f + 6, asdu, (size_t)len);
    send_raw(c, f, len + 6);
    c->ns = (c->ns + 1) & 0x7fff;
    c->unacked_sent++;
    /* Each I-frame carries N(R), so it also confirms the received frames. */
    c->unacked_recv = 0;
    /* With FAULT_DROP, the connection is marked dead after drop_after I-frames. */
    if ((c->cfg->faults & FAULT_DROP) && ++c->frames_sent >= c->cfg->drop_after)
        c->dead = true;
}

static void flush_queue(struct conn* c)
{
    const struct sim_queued* q;
    /* The loop stops at k unconfirmed frames; the rest wait until peer_ack opens the window again. */
    while ((q = sim_queue_front(&c->queue)) && c->unacked_sent < c->cfg->k && !c->dead) {
        send_i(c, q->data, q->len);
        sim_queue_pop(&c->queue);
    }
}

static void emit(void* ctx, const uint8_t* asdu, int len)
{
    struct conn* c = ctx;
    if (len == 0) {
        /* The garbage fault sends a fixed byte sequence that is no APDU, bypassing the queue and
           the window. */
        static const uint8_t junk[] = {0xff, 0x00, 0x13, 0x37, 0x55, 0xaa};
        send_raw(c, junk, sizeof(junk));
        return;
    }
    sim_queue_push(&c->queue, asdu, len);
    flush_queue(c);
}

/* Confirms sent I-frames up to the peer's N(R). */
static void peer_ack(struct conn* c, const uint8_t* f)
{
    int nr = (f[4] >> 1) | (f[5] << 7);
    /* For example, ns 10 with 4 unconfirmed frames (6 to 9) and peer N(R) 8 leaves 2 outstanding,
       so 2 are confirmed and unacked_sent drops to 2. */
    int acked = c->unacked_sent - ((c->ns - nr) & 0x7fff);
    if (acked > 0)
        c->unacked_sent -= acked;
}

static void handle_frame(struct conn* c, const uint8_t* f, int len)
{
    /* Any frame restarts the t3 idle time, even under FAULT_SILENCE. */
    c->last_rx = sim_now_ms();
    c->testfr_pending = false;
    if (c->cfg->faults & FAULT_SILENCE)
        return;
    if (c->cfg->faults & FAULT_DELAY)
        sim_sleep_ms(c->cfg->delay_ms);
    /* A clear bit 0 in the first control octet marks an I-frame. */
    if (!(f[2] & 1)) { /* I-frame */
        c->nr = (c->nr + 1) & 0x7fff;
        peer_ack(c, f);
        /* An S-frame goes out once w received I-frames are unconfirmed. */
        if (++c->unacked_recv >= c->cfg->w)
            send_s(c);
        sim_app_request(&c->app, f + 6, len - 6);
    } else if ((f[2] & 3) == 1) {
        peer_ack(c, f);
    } else if (f[2] == 0x07) {
        send_u(c, 0x0b);
        c->started = true;
    } else if (f[2] == 0x13) {
        /* Pending receipts are confirmed before STOPDT con. */
        if (c->unacked_recv)
            send_s(c);
        send_u(c, 0x23);
        c->started = false;
    } else if (f[2] == 0x43) {
        send_u(c, 0x83);
    }
    /* A received N(R) may have opened the window, so waiting answers are sent. */
    flush_queue(c);
}

static void serve(struct sim_config* cfg, int fd)
{
    /* Designated initialisation zeroes the counters, the flags and the queue. */
    struct conn c = {.cfg = cfg, .fd = fd, .last_rx = sim_now_ms()};
    sim_app_init(&c.app, cfg, emit, &c);
    uint8_t buf[1024];
    int have = 0;

    while (!c.dead && !stop_requested) {
        struct pollfd p = {.fd = fd, .events = POLLIN};
        int r = poll(&p, 1, 20);
        if (r > 0) {
            ssize_t n = recv(fd, buf + have, sizeof(buf) - (size_t)have, 0);
            if (n <= 0)
                break;
            have += (int)n;
            int off = 0;
            while (have - off >= 2) {
                /* A start byte other than 0x68, or a length below the four control octets, ends
                   the connection. */
                if (buf[off] != 0x68 || buf[off + 1] < 4) {
                    c.dead = true; /* not an APDU: drop the connection */
                    break;
                }
                /* For example, length 4 is a 6-byte U or S frame. */
                int flen = buf[off + 1] + 2;
                if (have - off < flen)
                    break;
                handle_frame(&c, buf + off, flen);
                off += flen;
            }
            /* A partial frame moves to the front and waits for more bytes. */
            memmove(buf, buf + off, (size_t)(have - off));
            have -= off;
        }
        uint64_t now = sim_now_ms();
        if (c.started && !(cfg->faults & FAULT_SILENCE))
            sim_app_tick(&c.app, now);
        /* t3 is in seconds; one TESTFR act goes out per idle period. */
        if (!(cfg->faults & FAULT_SILENCE) && !c.testfr_pending && now - c.last_rx >= (uint64_t)cfg->t3 * 1000) {
            send_u(&c, 0x43);
            c.testfr_pending = true;
        }
    }
    sim_queue_free(&c.queue);
}

int main(int argc, char** argv)
{
    struct sim_config cfg;
    sim_config_parse(&cfg, argc, argv, false);

    char host[64];
    snprintf(host, sizeof(host), "%s", cfg.listen);
    /* The last colon splits host from port, and the port defaults to 2404. */
    char* colon = strrchr(host, ':');
    int port = 2404;
    if (colon) {
        *colon = 0;
        port = atoi(colon + 1);
    }
    struct sockaddr_in sa = {.sin_family = AF_INET, .sin_port = htons((uint16_t)port)};
    if (inet_pton(AF_INET, host, &sa.sin_addr) != 1) {
        fprintf(stderr, "bad listen address %s\n", cfg.listen);
        return 2;
    }
    int ls = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (bind(ls, (struct sockaddr*)&sa, sizeof(sa)) != 0 || listen(ls, 4) != 0) {
        perror("listen");
        return 1;
    }
    signal(SIGTERM, on_signal);
    signal(SIGINT, on_signal);
    signal(SIGPIPE, SIG_IGN);
    printf("listening on %s:%d\n", host, port);
    fflush(stdout);

    while (!stop_requested) {
        struct pollfd p = {.fd = ls, .events = POLLIN};
        if (poll(&p, 1, 100) <= 0)
            continue;
        int fd = accept(ls, NULL, NULL);
        if (fd < 0)
            continue;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        /* Connections are served one at a time; further clients wait in the listen backlog until
           serve returns. */
        serve(&cfg, fd);
        close(fd);
    }
    close(ls);
    free(cfg.points);
    free(cfg.cas);
    return 0;
}
