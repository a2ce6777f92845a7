/* Options and config file of the simulators. */
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "sim.h"

/* Time tag of every default point, so encoded time tags are the same on each run. */
#define DEFAULT_TIME_MS 1700000000123ull /* 2023-11-14 22:13:20.123 UTC */

/* Types that get default points when no --type is given; there are 32 entries. */
static const int monitoring_types[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                       17, 18, 19, 20, 21, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40};
#define N_TYPES (int)(sizeof(monitoring_types) / sizeof(monitoring_types[0]))

/* Types with a CP24Time2a tag: 104 allows only the CP56 forms (30-40), so the
 * 104 server leaves them out unless asked for with --type. */
static bool has_cp24_time(int type)
{
    /* Even types 2..16 and types 17..19; this must match the time-tag condition in write_element. */
    return (type >= 2 && type <= 16 && type % 2 == 0) || (type >= 17 && type <= 19);
}

/* Every fatal error exits with status 2, and arg is printed after a colon only when given. */
static void die(const char* msg, const char* arg)
{
    fprintf(stderr, "%s%s%s\n", msg, arg ? ": " : "", arg ? arg : "");
    exit(2);
}

/* The array doubles from 64 entries and the point is copied in by value. Out of memory ends the
   program, so the return value is always 0. */
int sim_point_add(struct sim_config* c, const struct sim_point* p)
{
    if (c->n_points == c->cap_points) {
        size_t cap = c->cap_points ? c->cap_points * 2 : 64;
        struct sim_point* np = realloc(c->points, cap * sizeof(*np));
        if (!np)
            die("out of memory", NULL);
        c->points = np;
        c->cap_points = cap;
    }
    c->points[c->n_points++] = *p;
    return 0;
}

/* Same growth scheme as sim_point_add, starting at 8 entries. */
void sim_ca_add(struct sim_config* c, int ca)
{
    if (c->n_cas == c->cap_cas) {
        int cap = c->cap_cas ? c->cap_cas * 2 : 8;
        int* nc = realloc(c->cas, (size_t)cap * sizeof(*nc));
        if (!nc)
            die("out of memory", NULL);
        c->cas = nc;
        c->cap_cas = cap;
    }
    c->cas[c->n_cas++] = ca;
}

/* Linear search; a CA added twice is simply found at its first entry. */
bool sim_ca_known(const struct sim_config* c, int ca)
{
    for (int i = 0; i < c->n_cas; i++)
        if (c->cas[i] == ca)
            return true;
    return false;
}

/* Default objects: IOA = type * 100 + index; values follow the index. */
static void default_point(struct sim_point* p, int type, int ca, int i)
{
    /* Zeroing first leaves quality, transient and changed at 0 for every type that does not set
       them. */
    memset(p, 0, sizeof(*p));
    p->type = type;
    p->ca = ca;
    /* For example, type 13 with index 4 gets IOA 1304 and value 6.0, and type 5 with index 0 gets
       value -5 with the transient bit. */
    p->ioa = type * 100 + i;
    p->time_ms = DEFAULT_TIME_MS;
    p->elapsed_ms = 250;
    switch (type) {
    case 1: case 2: case 30: p->value = i % 2; break;
    case 3: case 4: case 31: p->value = 1 + i % 2; break;
    case 5: case 6: case 32: p->value = i - 5; p->transient = i % 3 == 0; break;
    case 7: case 8: case 33: p->value = 0x1000 + i; break;
    case 9: case 10: case 34: case 21: p->value = i / 16.0; break;
    case 11: case 12: case 35: p->value = i * 100 - 500; break;
    case 13: case 14: case 36: p->value = i * 1.5; break;
    case 15: case 16: case 37: p->value = 1000 * i; p->quality = (uint8_t)(i & 0x1f); break;
    case 17: case 38: p->value = 1 + i % 2; break;
    case 18: case 39: p->value = 1 << (i % 6); break;
    case 19: case 40: p->value = 1 << (i % 4); break;
    case 20: p->value = 0x00f0 + i; p->changed = 0x000f; break;
    }
}

static int type_from_arg(const char* s)
{
    /* A non-numeric argument gives 0 from atoi, which has no element size and is therefore
       refused. */
    int t = atoi(s);
    if (sim_element_size(t) < 0)
        die("unknown monitoring type", s);
    return t;
}

/* Faults are bit flags ORed into c->faults by callers, so several can be combined; delay= and
   drop= also store their number. */
static unsigned fault_from_arg(struct sim_config* c, const char* s)
{
    if (!strcmp(s, "silence"))
        return FAULT_SILENCE;
    if (!strcmp(s, "garbage"))
        return FAULT_GARBAGE;
    if (!strcmp(s, "no-termination"))
        return FAULT_NO_TERMINATION;
    if (!strncmp(s, "delay=", 6)) {
        c->delay_ms = atoi(s + 6);
        return FAULT_DELAY;
    }
    if (!strncmp(s, "drop=", 5)) {
        c->drop_after = atoi(s + 5);
        return FAULT_DROP;
    }
    die("unknown fault", s);
    return 0;
}

/* Config file lines:
 *   ca N                         serve this common address (repeatable)
 *   point TYPE IOA VALUE [QUALITY [CA]]
 *   fault silence|garbage|no-termination|delay=MS|drop=N
 *   periodic SECONDS | spontaneous SECONDS [OA] | sequence on|off
 * '#' starts a comment. Points in a file replace the default points. */
static void load_file(struct sim_config* c, const char* path, bool* have_points, bool* have_cas)
{
    FILE* f = fopen(path, "r");
    if (!f)
        die("cannot open config", path);
    char line[256];
    /* A line longer than 255 characters is read in pieces, and each piece is parsed as a line of
       its own. */
    while (fgets(line, sizeof(line), f)) {
        char* hash = strchr(line, '#');
        if (hash)
            *hash = 0;
        char kw[32] = "", a[64] = "", b[64] = "", d[64] = "", e[64] = "", g[64] = "";
        /* n is the number of fields read, and blank or comment-only lines give 0 or EOF and are
           skipped. */
        int n = sscanf(line, "%31s %63s %63s %63s %63s %63s", kw, a, b, d, e, g);
        if (n <= 0)
            continue;
        if (!strcmp(kw, "ca") && n >= 2) {
            /* The first ca line replaces the CA list, unless --ca was given, in which case
               have_cas starts true and file CAs are appended to the --ca ones. */
            if (!*have_cas)
                c->n_cas = 0;
            *have_cas = true;
            sim_ca_add(c, atoi(a));
        } else if (!strcmp(kw, "point") && n >= 4) {
            /* The first point line discards every generated default point, and later lines append. */
            if (!*have_points)
                c->n_points = 0;
            *have_points = true;
            struct sim_point p;
            /* Built as a type-dependent default with index 0, so time, elapsed time and
               type-specific extras (the transient bit for type 5, changed bits for type 20) come
               from default_point. IOA, value and quality are then overwritten, and the CA stays 1
               unless a sixth field is given. */
            default_point(&p, type_from_arg(a), 1, 0);
            p.ioa = atoi(b);
            p.value = strtod(d, NULL);
            /* Base 0 lets the quality be written in hex, such as 0x80. */
            p.quality = n >= 5 ? (uint8_t)strtoul(e, NULL, 0) : 0;
            if (n >= 6)
                p.ca = atoi(g);
            sim_point_add(c, &p);
        } else if (!strcmp(kw, "fault") && n >= 2) {
            c->faults |= fault_from_arg(c, a);
        } else if (!strcmp(kw, "periodic") && n >= 2) {
            c->periodic_s = atoi(a);
        } else if (!strcmp(kw, "spontaneous") && n >= 2) {
            c->spontaneous_s = atoi(a);
            if (n >= 3)
                c->spontaneous_oa = atoi(b);
        } else if (!strcmp(kw, "sequence") && n >= 2) {
            /* Any word other than on turns sequences off. */
            c->sequence = !strcmp(a, "on");
        } else {
            /* An unknown keyword or a keyword with too few fields ends the program, and the
               message still carries the line's newline. */
            die("bad config line", line);
        }
    }
    fclose(f);
}

/* Prints help text only and exits with status 0. */
static void usage(const char* prog, bool serial)
{
    printf("usage: %s %s [options]\n", prog,
           serial ? "--serial DEVICE [--balanced] --address N" : "--listen ADDR:PORT");
    printf("Serves CA 1 with ten objects of each monitoring type by default.\n"
           "Objects: IOA = type * 100 + n (n = 0..count-1), e.g. M_SP_NA_1 (1): 100-109,\n"
           "M_ME_NC_1 (13): 1300-1309, M_ME_TF_1 (36): 3600-3609; %s\n",
           serial ? "types 1-21 and 30-40." : "types 1, 3, 5, 7, 9, 11, 13, 15, 20, 21 and\n"
                                              "30-40 (time tags as CP56Time2a; CP24 types 2-19 only with --type).");
    printf("Options:\n"
           "  --config FILE          objects, CAs, faults (see the config file format)\n"
           "  --ca N                 serve CA N instead of 1 (repeatable)\n"
           "  --count N              objects per type (default 10)\n"
           "  --type T               default objects of type T only (repeatable)\n"
           "  --cot-size N --ca-size N --ioa-size N   ASDU field sizes (default 2 2 3)\n"
           "  --sequence             pack consecutive IOAs as sequences (SQ=1)\n"
           "  --periodic S           send every object with COT 1 every S seconds\n"
           "  --spontaneous S        change one object every S seconds, COT 3\n"
           "  --spontaneous-oa N     originator address of spontaneous data\n"
           "  --fault F              silence | garbage | no-termination | delay=MS | drop=N\n");
    if (serial)
        printf("  --balanced             balanced link (default unbalanced)\n"
               "  --address N            own link address (default 1); repeat for several\n"
               "                         unbalanced stations on one line (at most 8)\n"
               "  --peer-address N       master's link address in balanced mode (default 1)\n"
               "  --link-address-size N  link address octets 1 or 2 (default 1)\n"
               "  --baud N --parity N|E|O   serial settings (default 9600 E)\n"
               "  --no-single-char-ack   answer with fixed frames instead of E5\n"
               "  --ack-timeout MS       balanced: repeat after MS (default 200)\n");
    else
        printf("  --k N --w N --t3 S     APCI parameters (default 12 8 20)\n");
    exit(0);
}

void sim_config_parse(struct sim_config* c, int argc, char** argv, bool serial)
{
    /* All fields are zeroed first, then the defaults are set; CA 1 is added here and is dropped by
       the first --ca. */
    memset(c, 0, sizeof(*c));
    c->cot_size = 2;
    c->ca_size = 2;
    c->ioa_size = 3;
    sim_ca_add(c, 1);
    c->k = 12;
    c->w = 8;
    c->t3 = 20;
    c->peer_address = 1;
    c->link_address_size = 1;
    c->baud = 9600;
    c->parity = 'E';
    c->single_char_ack = true;
    c->ack_timeout_ms = 200;
    strcpy(c->listen, "127.0.0.1:2404");

    /* Long-only option codes start at 256 so they cannot clash with the character codes used for
       the other options. */
    enum { O_CONFIG = 256, O_CA, O_COUNT, O_TYPE, O_COT, O_CASZ, O_IOA, O_SEQ, O_PER, O_SPO, O_SPOOA, O_FAULT,
           O_K, O_W, O_T3, O_PEER, O_LAS, O_BAUD, O_PAR, O_NOSC, O_ACKTO };
    static const struct option opts[] = {
        {"help", no_argument, 0, 'h'}, {"listen", required_argument, 0, 'l'},
        {"serial", required_argument, 0, 's'}, {"balanced", no_argument, 0, 'b'},
        {"address", required_argument, 0, 'a'}, {"config", required_argument, 0, O_CONFIG},
        {"ca", required_argument, 0, O_CA}, {"count", required_argument, 0, O_COUNT},
        {"type", required_argument, 0, O_TYPE}, {"cot-size", required_argument, 0, O_COT},
        {"ca-size", required_argument, 0, O_CASZ}, {"ioa-size", required_argument, 0, O_IOA},
        {"sequence", no_argument, 0, O_SEQ}, {"periodic", required_argument, 0, O_PER},
        {"spontaneous", required_argument, 0, O_SPO}, {"spontaneous-oa", required_argument, 0, O_SPOOA},
        {"fault", required_argument, 0, O_FAULT}, {"k", required_argument, 0, O_K},
        {"w", required_argument, 0, O_W}, {"t3", required_argument, 0, O_T3},
        {"peer-address", required_argument, 0, O_PEER}, {"link-address-size", required_argument, 0, O_LAS},
        {"baud", required_argument, 0, O_BAUD}, {"parity", required_argument, 0, O_PAR},
        {"no-single-char-ack", no_argument, 0, O_NOSC}, {"ack-timeout", required_argument, 0, O_ACKTO},
        {0, 0, 0, 0}};

    const char* config = NULL;
    /* Count and types only steer the default points built after option parsing. */
    int count = 10, types[N_TYPES], n_types = 0;
    bool cas_given = false;
    int opt;
    while ((opt = getopt_long(argc, argv, "h", opts, NULL)) != -1) {
        switch (opt) {
        case 'h': usage(argv[0], serial); break;
        case 'l': snprintf(c->listen, sizeof(c->listen), "%s", optarg); break;
        case 's': snprintf(c->serial, sizeof(c->serial), "%s", optarg); break;
        case 'b': c->balanced = true; break;
        case 'a':
            /* The addresses array holds at most SIM_MAX_ADDRESSES entries, and one more --address
               ends the program. */
            if (c->n_addresses == SIM_MAX_ADDRESSES)
                die("too many link addresses (at most 8)", optarg);
            c->addresses[c->n_addresses++] = atoi(optarg);
            break;
        case O_CONFIG: config = optarg; break;
        case O_CA:
            if (!cas_given)
                c->n_cas = 0;
            cas_given = true;
            sim_ca_add(c, atoi(optarg));
            break;
        case O_COUNT: count = atoi(optarg); break;
        case O_TYPE:
            /* --type beyond the array's size is ignored, and a repeated type produces its points
               twice. */
            if (n_types < N_TYPES)
                types[n_types++] = type_from_arg(optarg);
            break;
        case O_COT: c->cot_size = atoi(optarg); break;
        case O_CASZ: c->ca_size = atoi(optarg); break;
        case O_IOA: c->ioa_size = atoi(optarg); break;
        case O_SEQ: c->sequence = true; break;
        case O_PER: c->periodic_s = atoi(optarg); break;
        case O_SPO: c->spontaneous_s = atoi(optarg); break;
        case O_SPOOA: c->spontaneous_oa = atoi(optarg); break;
        case O_FAULT: c->faults |= fault_from_arg(c, optarg); break;
        case O_K: c->k = atoi(optarg); break;
        case O_W: c->w = atoi(optarg); break;
        case O_T3: c->t3 = atoi(optarg); break;
        case O_PEER: c->peer_address = atoi(optarg); break;
        case O_LAS: c->link_address_size = atoi(optarg); break;
        case O_BAUD: c->baud = atoi(optarg); break;
        case O_PAR: c->parity = optarg[0]; break;
        case O_NOSC: c->single_char_ack = false; break;
        case O_ACKTO: c->ack_timeout_ms = atoi(optarg); break;
        /* getopt_long has already reported the unknown option or missing argument. */
        default: exit(2);
        }
    }
    /* Field sizes are checked only after every option is read, so their order on the command line
       does not matter. */
    if (c->cot_size < 1 || c->cot_size > 2 || c->ca_size < 1 || c->ca_size > 2 || c->ioa_size < 1 ||
        c->ioa_size > 3 || c->k < 1 || c->w < 1 || count < 0)
        die("bad parameter size or count", NULL);
    if (c->n_addresses == 0)
        c->addresses[c->n_addresses++] = 1;
    if (c->balanced && c->n_addresses > 1)
        die("a balanced link has one address", NULL);
    if (serial && !c->serial[0])
        die("--serial DEVICE is required", NULL);
    /* Without --type, the serial server gets all 32 types, while the 104 server skips the 11 CP24
       types and gets 21. */
    if (n_types == 0)
        for (int i = 0; i < N_TYPES; i++)
            if (serial || !has_cp24_time(monitoring_types[i]))
                types[n_types++] = monitoring_types[i];
    /* count points are made for each type within each CA, so the total is CAs × types × count. */
    for (int ci = 0; ci < c->n_cas; ci++)
        for (int t = 0; t < n_types; t++)
            for (int i = 0; i < count; i++) {
                struct sim_point p;
                default_point(&p, types[t], c->cas[ci], i);
                /* With more than 100 objects, type 1 index 120 would get IOA 220 and collide with
                   type 2 index 20; it gets 100120 instead. */
                if (count > 100) /* keep IOAs of one type unique when counts are large */
                    p.ioa = types[t] * 100000 + i;
                sim_point_add(c, &p);
            }
    /* The file is read after defaults and options, so its points replace the generated ones, and
       its fault, periodic, spontaneous and sequence lines override the command line. */
    if (config) {
        bool have_points = false, have_cas = cas_given;
        load_file(c, config, &have_points, &have_cas);
    }
}
