/* CS101 outstation simulator on a serial device: unbalanced secondary
 * station, or balanced station with its own primary link. */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>
#include "ft12.h"
#include "sim.h"

/* A set PRM bit marks a frame from a primary station; main uses it to choose between secondary()
   and primary_answer(). */
#define PRM 0x40
#define FCB 0x20
#define FCV 0x10
/* ACD uses the same bit as FCB and is only read that way in secondary frames. */
#define ACD 0x20
/* A primary data frame is repeated at most this many times before the balanced link starts over
   with a status request. */
#define MAX_REPEATS 5


/* One link station: its own link state and data queues. */
struct slave {
    struct sim_config* cfg;
    int address;
    struct sim_app app;
    int fd;
    struct sim_queue class1, class2; /* unbalanced; balanced sends class1 only */
    /* secondary side */
    bool fcb_valid, last_fcb;
    /* A copy of the last answer, written again unchanged when the master repeats a frame. */
    uint8_t last_response[FT12_FRAME_MAX];
    int last_response_len;
    /* Counts data frames for FAULT_DROP: responses sent in unbalanced mode, acknowledged frames in
       balanced mode. */
    int data_frames;
    /* Once set, main skips this station for the rest of the run. */
    bool silent;
    /* balanced primary side */
    enum { P_IDLE, P_WAIT_STATUS, P_WAIT_RESET, P_READY, P_WAIT_ACK } pstate;
    bool pfcb;
    uint8_t pframe[FT12_FRAME_MAX];
    int pframe_len, repeats;
    /* The time the pending primary frame was last written, compared against ack_timeout_ms. */
    uint64_t psent;
};

static volatile sig_atomic_t stop_requested;
static void on_signal(int sig) { (void)sig; stop_requested = 1; }

static void write_all(struct slave* s, const uint8_t* b, int n)
{
    /* The descriptor is non-blocking, so a refused write waits up to 100 ms for room and tries
       again until every byte is out. */
    while (n > 0) {
        ssize_t w = write(s->fd, b, (size_t)n);
        if (w <= 0) {
            struct pollfd p = {.fd = s->fd, .events = POLLOUT};
            poll(&p, 1, 100);
            continue;
        }
        b += w;
        n -= (int)w;
    }
}

static void emit(void* ctx, const uint8_t* asdu, int len)
{
    struct slave* s = ctx;
    /* An empty answer writes a fixed byte sequence that is no valid frame straight to the line,
       bypassing both queues. */
    if (len == 0) {
        static const uint8_t junk[] = {0x68, 0x05, 0x07, 0x68, 0x99, 0x16, 0x42};
        write_all(s, junk, sizeof(junk));
        return;
    }
    /* Cyclic data is class 2; everything else class 1. */
    bool cyclic = (asdu[2] & 0x3f) == 1;
    /* This reads the third ASDU octet as the cause of transmission. In balanced mode everything
       goes to class1, because primary_step sends only from that queue. */
    sim_queue_push(cyclic && !s->cfg->balanced ? &s->class2 : &s->class1, asdu, len);
}

static void respond(struct slave* s, const uint8_t* f, int n)
{
    if (s->cfg->faults & FAULT_DELAY)
        sim_sleep_ms(s->cfg->delay_ms);
    /* The answer is stored before any write, so a repeated request can be answered with the same
       bytes. */
    memcpy(s->last_response, f, (size_t)n);
    s->last_response_len = n;
    write_all(s, f, n);
}

static void respond_fixed(struct slave* s, uint8_t c)
{
    uint8_t f[FT12_FRAME_MAX];
    respond(s, f, ft12_build_fixed(f, c, s->address, s->cfg->link_address_size));
}

/* ACK, as E5 when allowed and nothing else must be signalled. */
static void respond_ack(struct slave* s, bool acd)
{
    if (s->cfg->single_char_ack && !acd) {
        uint8_t e5 = FT12_E5;
        respond(s, &e5, 1);
    } else {
        respond_fixed(s, (uint8_t)(acd ? ACD : 0));
    }
}

static void respond_data(struct slave* s, struct sim_queue* q)
{
    /* The front entry is copied out before the pop, so the pop cannot affect the data being sent. */
    struct sim_queued e = *sim_queue_front(q);
    uint8_t f[FT12_FRAME_MAX];
    sim_queue_pop(q);
    /* ACD is computed after the pop, so it reports only class 1 data still waiting; answering the
       last class 1 entry clears it. */
    bool acd = s->class1.count > 0;
    respond(s, f, ft12_build_variable(f, (uint8_t)((acd ? ACD : 0) | 8), s->address,
                                      s->cfg->link_address_size, e.data, e.len));
    /* With FAULT_DROP, the station goes silent after drop_after data responses. */
    if ((s->cfg->faults & FAULT_DROP) && ++s->data_frames >= s->cfg->drop_after)
        s->silent = true;
}

static void respond_no_data(struct slave* s, bool acd)
{
    /* E5 may replace the no-data answer only when ACD does not have to be signalled. */
    if (s->cfg->single_char_ack && !acd) {
        uint8_t e5 = FT12_E5;
        respond(s, &e5, 1);
    } else {
        respond_fixed(s, (uint8_t)((acd ? ACD : 0) | 9));
    }
}

/* A primary frame of the master. */
static void secondary(struct slave* s, const struct ft12_msg* m)
{
    struct sim_config* c = s->cfg;
    int fc = m->c & 0x0f;
    /* An FCV frame with the same FCB as the last accepted one is a repetition. The stored answer
       is resent without acting again, so user data is not handed to the application twice. */
    if (m->c & FCV) {
        bool fcb = m->c & FCB;
        if (s->fcb_valid && fcb == s->last_fcb) {
            /* Repetition: our answer was lost; send it again. */
            if (s->last_response_len)
                write_all(s, s->last_response, s->last_response_len);
            return;
        }
        s->fcb_valid = true;
        s->last_fcb = fcb;
    }
    switch (fc) {
    /* Setting last_fcb to false makes the next FCV frame with FCB 1 count as new, while FCB 0
       counts as a repeat. */
    case 0: /* reset of remote link: next FCB is 1 */
        s->fcb_valid = true;
        s->last_fcb = false;
        /* ACD is signalled only in unbalanced mode, where class 1 data waits to be polled. */
        respond_ack(s, !c->balanced && s->class1.count > 0);
        break;
    case 2:
        respond_ack(s, !c->balanced && s->class1.count > 0);
        break;
    case 3:
        if (m->asdu)
            sim_app_request(&s->app, m->asdu, m->asdu_len);
        respond_ack(s, !c->balanced && s->class1.count > 0);
        break;
    /* Unconfirmed user data gets no link answer at all. */
    case 4:
        if (m->asdu)
            sim_app_request(&s->app, m->asdu, m->asdu_len);
        break;
    case 9:
        /* The link status request is answered with function code 11. */
        respond_fixed(s, (uint8_t)((!c->balanced && s->class1.count ? ACD : 0) | 11));
        break;
    case 10:
        if (s->class1.count)
            respond_data(s, &s->class1);
        else
            respond_no_data(s, false);
        break;
    case 11:
        if (s->class2.count)
            respond_data(s, &s->class2);
        else
            respond_no_data(s, s->class1.count > 0);
        break;
    default:
        /* Function codes not handled above get function code 15. */
        respond_fixed(s, 15);
        break;
    }
}

/* Balanced: this station's own primary link towards the master. */
static void primary_send(struct slave* s, uint8_t fc, bool fcv, const uint8_t* asdu, int len)
{
    struct sim_config* c = s->cfg;
    /* FCB is set only on FCV frames and follows pfcb, which is toggled after each acknowledgement. */
    uint8_t ctl = (uint8_t)(PRM | fc | (fcv ? FCV | (s->pfcb ? FCB : 0) : 0)); /* DIR 0: controlled station */
    /* The frame is kept in pframe so primary_step can repeat it byte for byte. */
    s->pframe_len = asdu ? ft12_build_variable(s->pframe, ctl, c->peer_address, c->link_address_size, asdu, len)
                         : ft12_build_fixed(s->pframe, ctl, c->peer_address, c->link_address_size);
    s->repeats = 0;
    s->psent = sim_now_ms();
    write_all(s, s->pframe, s->pframe_len);
}

static void primary_answer(struct slave* s, const struct ft12_msg* m)
{
    /* A single E5 counts as an acknowledgement, function code 0. */
    int fc = m->single ? 0 : (m->c & 0x0f);
    /* Only a link status response, never E5, moves the handshake on to the reset. */
    if (s->pstate == P_WAIT_STATUS && !m->single && fc == 11) {
        s->pstate = P_WAIT_RESET;
        primary_send(s, 0, false, NULL, 0);
    } else if (s->pstate == P_WAIT_RESET && fc == 0) {
        s->pstate = P_READY;
        /* After the reset, the first FCV frame carries FCB 1. */
        s->pfcb = true;
    } else if (s->pstate == P_WAIT_ACK && fc == 0) {
        /* The entry leaves class1 only once it is acknowledged, so repeats resend the same data;
           the FCB then toggles for the next frame. */
        sim_queue_pop(&s->class1);
        s->pfcb = !s->pfcb;
        s->pstate = P_READY;
        if ((s->cfg->faults & FAULT_DROP) && ++s->data_frames >= s->cfg->drop_after)
            s->silent = true;
    }
}

static void primary_step(struct slave* s)
{
    uint64_t now = sim_now_ms();
    if (s->pstate == P_WAIT_STATUS || s->pstate == P_WAIT_RESET || s->pstate == P_WAIT_ACK) {
        if (now - s->psent < (uint64_t)s->cfg->ack_timeout_ms)
            return;
        /* Only data frames are repeated. With MAX_REPEATS 5, a frame goes out once plus five
           repeats, and the sixth timeout returns to P_IDLE. Status and reset timeouts go to P_IDLE
           at once. P_IDLE then sends a new status request within this same call. */
        if (++s->repeats > MAX_REPEATS || s->pstate != P_WAIT_ACK) {
            s->pstate = P_IDLE;
        } else {
            s->psent = now;
            write_all(s, s->pframe, s->pframe_len);
            return;
        }
    }
    if (s->pstate == P_IDLE) {
        s->pstate = P_WAIT_STATUS;
        primary_send(s, 9, false, NULL, 0);
    } else if (s->pstate == P_READY && s->class1.count) {
        const struct sim_queued* e = sim_queue_front(&s->class1);
        s->pstate = P_WAIT_ACK;
        primary_send(s, 3, true, e->data, e->len);
    }
}

static speed_t speed_of(int baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    /* Any baud rate not listed falls back to 9600. */
    default: return B9600;
    }
}

static int open_serial(const struct sim_config* c)
{
    int fd = open(c->serial, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct termios t;
    /* If the attributes cannot be read, the port is used as it is. */
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, speed_of(c->baud));
        cfsetospeed(&t, speed_of(c->baud));
        /* The line is set to eight data bits and one stop bit, with parity only for E or O. */
        t.c_cflag &= ~(tcflag_t)(PARENB | PARODD | CSTOPB);
        t.c_cflag |= CLOCAL | CREAD | CS8;
        if (c->parity == 'E')
            t.c_cflag |= PARENB;
        else if (c->parity == 'O')
            t.c_cflag |= PARENB | PARODD;
        tcsetattr(fd, TCSANOW, &t);
    }
    /* Requests written while no station listened are stale: a restarted
     * station must not answer them. */
    tcflush(fd, TCIFLUSH);
    return fd;
}

int main(int argc, char** argv)
{
    /* Static storage starts zeroed: queues empty, fcb_valid false and pstate P_IDLE for every
       station. */
    static struct sim_config cfg;
    sim_config_parse(&cfg, argc, argv, true);
    int fd = open_serial(&cfg);
    if (fd < 0) {
        perror(cfg.serial);
        return 1;
    }
    static struct slave stations[SIM_MAX_ADDRESSES];
    static struct ft12_rx rx;
    /* The receiver needs the address size to know how long a fixed frame is. */
    rx.address_size = cfg.link_address_size;
    for (int i = 0; i < cfg.n_addresses; i++) {
        struct slave* s = &stations[i];
        s->cfg = &cfg;
        s->fd = fd;
        s->address = cfg.addresses[i];
        sim_app_init(&s->app, &cfg, emit, s);
    }
    signal(SIGTERM, on_signal);
    signal(SIGINT, on_signal);
    printf("serving %s, %d station(s) from link address %d, %s\n", cfg.serial, cfg.n_addresses, cfg.addresses[0],
           cfg.balanced ? "balanced" : "unbalanced");
    fflush(stdout);
    /* The broadcast address has every bit set for the configured address width. */
    int broadcast = cfg.link_address_size == 2 ? 0xffff : 0xff;

    while (!stop_requested) {
        struct pollfd p = {.fd = fd, .events = POLLIN};
        /* The 10 ms poll keeps application ticks and primary timeouts running while the line is
           quiet. */
        if (poll(&p, 1, 10) > 0) {
            ssize_t n = read(fd, rx.buf + rx.len, sizeof(rx.buf) - (size_t)rx.len);
            if (n > 0)
                rx.len += (int)n;
            else if (rx.len == (int)sizeof(rx.buf))
                rx.len = 0;
        }
        uint8_t frame[FT12_FRAME_MAX];
        int len;
        /* All complete frames are handled before the timers are ticked. */
        while ((len = ft12_take(&rx, frame)) > 0) {
            struct ft12_msg m;
            ft12_split(frame, len, cfg.link_address_size, &m);
            for (int i = 0; i < cfg.n_addresses; i++) {
                struct slave* s = &stations[i];
                if (s->silent || (cfg.faults & FAULT_SILENCE))
                    continue;
                /* Every station sees every frame. Primary frames go to the secondary side, which
                   in unbalanced mode also requires the own or broadcast address. Secondary frames
                   and E5 reach the primary side only in balanced mode. */
                if (!m.single && (m.c & PRM)) {
                    /* Balanced peers may leave the address out of account; unbalanced ones may not. */
                    if (m.address == s->address || m.address == broadcast || cfg.balanced)
                        secondary(s, &m);
                } else if (cfg.balanced) {
                    primary_answer(s, &m);
                }
            }
        }
        for (int i = 0; i < cfg.n_addresses; i++) {
            struct slave* s = &stations[i];
            if (s->silent || (cfg.faults & FAULT_SILENCE))
                continue;
            sim_app_tick(&s->app, sim_now_ms());
            if (cfg.balanced)
                primary_step(s);
        }
    }
    for (int i = 0; i < cfg.n_addresses; i++) {
        sim_queue_free(&stations[i].class1);
        sim_queue_free(&stations[i].class2);
    }
    close(fd);
    free(cfg.points);
    free(cfg.cas);
    return 0;
}
