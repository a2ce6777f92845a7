/* Application functions of the outstation: interrogation, read, negative
 * confirmations, periodic and spontaneous data. */
#include <string.h>
#include "sim.h"

/* Cause-of-transmission codes; they go in the low six bits of the third ASDU octet, beside the P/N
   bit (0x40) and the test bit (0x80). */
enum {
    COT_PERIODIC = 1, COT_SPONTANEOUS = 3, COT_REQUEST = 5, COT_ACT = 6, COT_ACT_CON = 7,
    COT_ACT_TERM = 10, COT_STATION = 20, COT_UNKNOWN_TYPE = 44, COT_UNKNOWN_COT = 45,
    COT_UNKNOWN_CA = 46, COT_UNKNOWN_IOA = 47,
};
/* Type identifications of the only four commands answered; any other type is refused with
   COT_UNKNOWN_TYPE. */
enum { C_IC = 100, C_CI = 101, C_RD = 102, C_CS = 103 };

/* Zeroing the state also starts spont_counter at 0. Both deadlines lie one period ahead, and a
   period of 0 leaves the deadline at now, though sim_app_tick skips a zero period anyway. */
void sim_app_init(struct sim_app* app, struct sim_config* cfg, sim_emit_fn emit, void* ctx)
{
    memset(app, 0, sizeof(*app));
    app->cfg = cfg;
    app->emit = emit;
    app->ctx = ctx;
    uint64_t now = sim_now_ms();
    app->next_periodic = now + (uint64_t)cfg->periodic_s * 1000;
    app->next_spontaneous = now + (uint64_t)cfg->spontaneous_s * 1000;
}

/* Only a non-empty ASDU is emitted, so a selection that matches no point sends nothing. */
static void flush(struct sim_app* app, struct sim_asdu* a)
{
    if (a->count > 0)
        app->emit(app->ctx, a->buf, a->len);
}

/* Sends the selected points packed into as few ASDUs as fit; group 0 = all. */
static void send_points(struct sim_app* app, int ca, int cot, int oa, int group)
{
    /* Points are walked in config order, and a new ASDU is begun whenever the type changes or
       sim_asdu_add refuses (full, 127 elements, or a broken sequence), so types 1, 1, 3 give two
       ASDUs. Group g takes the CA's points at positions where position % 16 == g - 1, e.g. group 1
       takes 0, 16, 32. */
    struct sim_config* c = app->cfg;
    struct sim_asdu a = {.count = 0};
    int type = -1;
    int n = 0;
    for (size_t i = 0; i < c->n_points; i++) {
        const struct sim_point* p = &c->points[i];
        if (p->ca != ca)
            continue;
        /* Groups split the points of a CA into 16 slices by position. */
        if (group && (n++ % 16) + 1 != group)
            continue;
        if (p->type != type || !sim_asdu_add(&a, p)) {
            flush(app, &a);
            type = p->type;
            sim_asdu_begin(&a, c, type, cot, false, oa, ca);
            sim_asdu_add(&a, p);
        }
    }
    flush(app, &a);
}

/* The request sent back with another cause (and P/N). */
static void mirror(struct sim_app* app, const uint8_t* req, int len, int cot, bool negative)
{
    /* The reply keeps every octet of the request, including its objects, and only octet 2 is
       rewritten. */
    uint8_t out[256];
    memcpy(out, req, (size_t)len);
    /* The request's test bit is kept, P/N is set for a negative reply, and the cause is replaced. */
    out[2] = (uint8_t)((req[2] & 0x80) | (negative ? 0x40 : 0) | cot);
    app->emit(app->ctx, out, len);
}

/* Reads n octets little-endian, e.g. 34 12 gives 0x1234; with n = 0 it gives 0. */
static int get_le(const uint8_t* p, int n)
{
    int v = 0;
    for (int i = n - 1; i >= 0; i--)
        v = (v << 8) | p[i];
    return v;
}

/* The header is type, VSQ, the COT octets and the CA octets; a request shorter than that is
   dropped without reply. */
void sim_app_request(struct sim_app* app, const uint8_t* asdu, int len)
{
    struct sim_config* c = app->cfg;
    int hdr = 2 + c->cot_size + c->ca_size;
    if (len < hdr)
        return;
    int type = asdu[0];
    int cot = asdu[2] & 0x3f;
    /* The originator address exists only when the COT field is two octets. */
    int oa = c->cot_size > 1 ? asdu[3] : 0;
    int ca = get_le(asdu + 2 + c->cot_size, c->ca_size);
    const uint8_t* obj = asdu + hdr;
    int objlen = len - hdr;

    if (type != C_IC && type != C_RD && type != C_CS && type != C_CI) {
        mirror(app, asdu, len, COT_UNKNOWN_TYPE, true);
        return;
    }
    if (!sim_ca_known(c, ca)) {
        /* Refused like the reference outstation: negative activation confirmation. */
        mirror(app, asdu, len, type == C_RD ? COT_UNKNOWN_CA : COT_ACT_CON, true);
        return;
    }
    /* Every handled command needs at least an IOA in its object. */
    if (objlen < c->ioa_size) {
        mirror(app, asdu, len, COT_UNKNOWN_IOA, true);
        return;
    }

    if (type == C_IC) {
        /* QOI is the octet after the IOA; when it is absent it is taken as 0 and then refused as
           outside 20..36. */
        int qoi = objlen > c->ioa_size ? obj[c->ioa_size] : 0;
        if (cot != COT_ACT) {
            mirror(app, asdu, len, COT_UNKNOWN_COT, true);
            return;
        }
        /* QOI 20 is station interrogation and 21..36 are groups 1..16, so QOI 21 sends group 1
           with COT 21, and QOI 20 sends all points with COT 20. */
        if (qoi < 20 || qoi > 36) {
            mirror(app, asdu, len, COT_ACT_CON, true);
            return;
        }
        mirror(app, asdu, len, COT_ACT_CON, false);
        /* With the garbage fault an empty frame replaces both the data and the termination. */
        if (c->faults & FAULT_GARBAGE) {
            app->emit(app->ctx, NULL, 0);
            return;
        }
        /* interrogated data go back to the command's originator */
        send_points(app, ca, COT_STATION + (qoi - 20), oa, qoi - 20);
        /* The no-termination fault leaves the confirmation and data but drops the final ACT_TERM. */
        if (!(c->faults & FAULT_NO_TERMINATION))
            mirror(app, asdu, len, COT_ACT_TERM, false);
    } else if (type == C_CI) {
        mirror(app, asdu, len, COT_ACT_CON, false);
        mirror(app, asdu, len, COT_ACT_TERM, false);
    } else if (type == C_CS) {
        /* Clock synchronisation is only confirmed; no clock is set. */
        mirror(app, asdu, len, COT_ACT_CON, false);
    } else { /* read */
        /* Only the first point with matching CA and IOA is returned, alone in an ASDU with COT 5;
           no match gives a negative COT_UNKNOWN_IOA. */
        int ioa = get_le(obj, c->ioa_size);
        for (size_t i = 0; i < c->n_points; i++) {
            const struct sim_point* p = &c->points[i];
            if (p->ca == ca && p->ioa == ioa) {
                struct sim_asdu a;
                sim_asdu_begin(&a, c, p->type, COT_REQUEST, false, oa, ca);
                sim_asdu_add(&a, p);
                flush(app, &a);
                return;
            }
        }
        mirror(app, asdu, len, COT_UNKNOWN_IOA, true);
    }
}

void sim_app_tick(struct sim_app* app, uint64_t now)
{
    struct sim_config* c = app->cfg;
    /* The next deadline counts from this tick, not from the missed one, so a late tick sends once
       rather than catching up. Periodic data go to every configured CA with OA 0. */
    if (c->periodic_s && now >= app->next_periodic) {
        app->next_periodic = now + (uint64_t)c->periodic_s * 1000;
        for (int i = 0; i < c->n_cas; i++)
            send_points(app, c->cas[i], COT_PERIODIC, 0, 0);
    }
    /* spont_counter walks the points round-robin; the change is written into the config's point,
       so later interrogations and reads report the new value. */
    if (c->spontaneous_s && now >= app->next_spontaneous && c->n_points) {
        app->next_spontaneous = now + (uint64_t)c->spontaneous_s * 1000;
        /* Walk the points, changing one value each time. */
        struct sim_point* p = &c->points[app->spont_counter++ % c->n_points];
        /* Types 1, 2 and 30 toggle between 0 and 1; every other type is incremented by one. */
        p->value = p->type == 1 || p->type == 2 || p->type == 30 ? !p->value : p->value + 1;
        struct sim_asdu a;
        sim_asdu_begin(&a, c, p->type, COT_SPONTANEOUS, false, c->spontaneous_oa, p->ca);
        sim_asdu_add(&a, p);
        flush(app, &a);
    }
}
