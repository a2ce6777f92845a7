/* ASDU encoder of the simulators: octets laid out per IEC 60870-5-101 7.3. */
#include <string.h>
#include <time.h>
#include "sim.h"

/* Element size in octets per type identification, including the time tag but not the IOA; a zero
   entry means the type is not encoded. */
static const int8_t sizes[41] = {
    [1] = 1, [2] = 4, [3] = 1, [4] = 4, [5] = 2, [6] = 5, [7] = 5, [8] = 8, [9] = 3, [10] = 6, [11] = 3,
    [12] = 6, [13] = 5, [14] = 8, [15] = 5, [16] = 8, [17] = 6, [18] = 7, [19] = 7, [20] = 5, [21] = 2,
    [30] = 8, [31] = 8, [32] = 9, [33] = 12, [34] = 10, [35] = 10, [36] = 12, [37] = 12, [38] = 10,
    [39] = 11, [40] = 11,
};

int sim_element_size(int type)
{
    /* Returns -1 for types outside 1..40 and for types with a zero entry, such as 22..29. */
    return type > 0 && type <= 40 && sizes[type] ? sizes[type] : -1;
}

/* Writes the n low octets of v least significant first and returns the position after them, e.g.
   0x1234 with n = 2 gives 34 12. */
static uint8_t* le(uint8_t* p, uint32_t v, int n)
{
    for (int i = 0; i < n; i++)
        *p++ = (uint8_t)(v >> (8 * i));
    return p;
}

static uint8_t* put_cp24(uint8_t* p, uint64_t ms)
{
    /* Milliseconds within the minute (0..59999) come first, then the minute, with the flag bits
       left 0; for DEFAULT_TIME_MS that is 20123 (9B 4E) and minute 13 (0D). */
    uint64_t in_minute = ms % 60000;
    p = le(p, (uint32_t)in_minute, 2);
    *p++ = (uint8_t)((ms / 60000) % 60);
    return p;
}

static uint8_t* put_cp56(uint8_t* p, uint64_t ms)
{
    /* Converts in UTC, writes milliseconds including seconds, then minute and hour, then the day
       of month with the weekday in the top three bits (Sunday as 7), month 1..12 and a two-digit
       year; IV and SU stay 0. */
    time_t s = (time_t)(ms / 1000);
    struct tm tm;
    gmtime_r(&s, &tm);
    p = le(p, (uint32_t)(tm.tm_sec * 1000 + ms % 1000), 2);
    *p++ = (uint8_t)tm.tm_min;
    *p++ = (uint8_t)tm.tm_hour;
    *p++ = (uint8_t)(tm.tm_mday | ((tm.tm_wday == 0 ? 7 : tm.tm_wday) << 5));
    *p++ = (uint8_t)(tm.tm_mon + 1);
    *p++ = (uint8_t)(tm.tm_year % 100);
    return p;
}

static int16_t nva(double v)
{
    /* Scales to a normalised value, clamps to the int16 range and rounds half away from zero, e.g.
       0.25 gives 8192 and 1.0 is clamped to 32767. */
    double r = v * 32768.0;
    if (r > 32767)
        r = 32767;
    if (r < -32768)
        r = -32768;
    return (int16_t)(r < 0 ? r - 0.5 : r + 0.5);
}

/* Writes one element without its IOA, returns its length, and returns -1 for an unknown type; the
   time tag is appended after the value octets. */
static int write_element(uint8_t* p0, const struct sim_point* pt)
{
    uint8_t* p = p0;
    int t = pt->type;
    int32_t iv = (int32_t)pt->value;
    float f = (float)pt->value;
    uint32_t fu;

    switch (t) {
    case 1: case 2: case 30:
        *p++ = (uint8_t)((pt->quality & 0xf0) | (pt->value != 0));
        break;
    case 3: case 4: case 31:
        *p++ = (uint8_t)((pt->quality & 0xf0) | (iv & 3));
        break;
    case 5: case 6: case 32:
        *p++ = (uint8_t)((iv & 0x7f) | (pt->transient ? 0x80 : 0));
        *p++ = pt->quality;
        break;
    case 7: case 8: case 33:
        /* Going through int64_t keeps the 32 bits of values above INT32_MAX for bitstring types. */
        p = le(p, (uint32_t)(int64_t)pt->value, 4);
        *p++ = pt->quality;
        break;
    case 9: case 10: case 34:
        p = le(p, (uint16_t)nva(pt->value), 2);
        *p++ = pt->quality;
        break;
    case 11: case 12: case 35:
        p = le(p, (uint16_t)(int16_t)iv, 2);
        *p++ = pt->quality;
        break;
    case 13: case 14: case 36:
        /* The float's IEEE bits are copied and written little-endian. */
        memcpy(&fu, &f, 4);
        p = le(p, fu, 4);
        *p++ = pt->quality;
        break;
    case 15: case 16: case 37:
        p = le(p, (uint32_t)iv, 4);
        *p++ = pt->quality; /* sequence number, CY, CA, IV */
        break;
    case 17: case 38:
        *p++ = (uint8_t)((iv & 3) | (pt->quality & 0xf8));
        p = le(p, (uint32_t)pt->elapsed_ms, 2);
        break;
    case 18: case 19: case 39: case 40:
        *p++ = (uint8_t)iv;
        *p++ = pt->quality;
        p = le(p, (uint32_t)pt->elapsed_ms, 2);
        break;
    case 20:
        p = le(p, (uint16_t)iv, 2);
        p = le(p, pt->changed, 2);
        *p++ = pt->quality;
        break;
    case 21:
        /* Type 21 has no quality octet. */
        p = le(p, (uint16_t)nva(pt->value), 2);
        break;
    default:
        return -1;
    }
    if ((t >= 2 && t <= 16 && t % 2 == 0) || (t >= 17 && t <= 19))
        p = put_cp24(p, pt->time_ms);
    else if (t >= 30 && t <= 40)
        p = put_cp56(p, pt->time_ms);
    return (int)(p - p0);
}

/* VSQ starts at 0 and is kept up to date by add. last_ioa = -1 keeps the first element from ever
   counting as part of a sequence, and len ends as the header length. */
void sim_asdu_begin(struct sim_asdu* a, const struct sim_config* c, int type, int cot, bool negative, int oa, int ca)
{
    uint8_t* p = a->buf;
    a->cfg = c;
    a->count = 0;
    a->max = SIM_ASDU_MAX;
    a->last_ioa = -1;
    *p++ = (uint8_t)type;
    *p++ = 0;
    *p++ = (uint8_t)((cot & 0x3f) | (negative ? 0x40 : 0));
    if (c->cot_size > 1)
        *p++ = (uint8_t)oa;
    p = le(p, (uint32_t)ca, c->ca_size);
    a->len = (int)(p - a->buf);
}

static bool add(struct sim_asdu* a, int ioa, const uint8_t* el, int size)
{
    const struct sim_config* c = a->cfg;
    /* With sequences on, a run of consecutive IOAs shares the first IOA. */
    bool seq = c->sequence && a->count > 0 && ioa == a->last_ioa + 1 && (a->count == 1 || (a->buf[1] & 0x80));
    /* Once SQ is set, a non-consecutive IOA is refused so that the caller starts a new ASDU. */
    if (a->count > 0 && (a->buf[1] & 0x80) && !seq)
        return false;
    int need = (seq ? 0 : c->ioa_size) + size;
    /* 127 is the largest count the seven VSQ count bits hold, and max bounds the total octets. */
    if (a->count >= 127 || a->len + need > a->max)
        return false;
    uint8_t* p = a->buf + a->len;
    if (!seq)
        p = le(p, (uint32_t)ioa, c->ioa_size);
    memcpy(p, el, (size_t)size);
    if (seq)
        a->buf[1] |= 0x80;
    a->len += need;
    a->count++;
    a->last_ioa = ioa;
    /* The count is rewritten while the SQ bit just set is kept. */
    a->buf[1] = (uint8_t)((a->buf[1] & 0x80) | a->count);
    return true;
}

bool sim_asdu_add(struct sim_asdu* a, const struct sim_point* p)
{
    /* The largest element size in the table is 12, so 16 octets suffice. */
    uint8_t el[16];
    int n = write_element(el, p);
    return n >= 0 && add(a, p->ioa, el, n);
}

/* The element is copied as given; its size is not checked against any type. */
bool sim_asdu_add_raw(struct sim_asdu* a, int ioa, const uint8_t* element, int size)
{
    return add(a, ioa, element, size);
}

uint64_t sim_now_ms(void)
{
    struct timespec ts;
    /* The monotonic clock is immune to wall-clock changes, so it serves only for deadlines, not
       for time tags. */
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000;
}

void sim_sleep_ms(int ms)
{
    /* The interval is split into seconds and nanoseconds, e.g. 1250 ms gives 1 s and 250000000 ns. */
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000};
    nanosleep(&ts, NULL);
}
