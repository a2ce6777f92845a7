#ifndef SIM_IEC_H_
#define SIM_IEC_H_

/* Shared state of the IEC 60870-5 outstation simulators. */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#define SIM_MAX_ADDRESSES 8 /* unbalanced stations on one line */
#define SIM_ASDU_MAX 249

struct sim_point {
    int type;
    int ca;
    int ioa;
    double value;
    uint8_t quality;
    bool transient;   /* step position */
    uint16_t changed; /* status change bits of packed single points */
    int elapsed_ms;   /* protection equipment CP16 */
    uint64_t time_ms; /* time tag, UTC */
};

enum sim_fault {
    FAULT_NONE = 0,
    FAULT_SILENCE = 1 << 0,        /* ignore every request */
    FAULT_DELAY = 1 << 1,          /* wait delay_ms before each answer */
    FAULT_GARBAGE = 1 << 2,        /* answer an interrogation with bytes that are no frame */
    FAULT_DROP = 1 << 3,           /* drop the link after drop_after data frames */
    FAULT_NO_TERMINATION = 1 << 4, /* leave out the activation termination */
};

struct sim_config {
    /* application layer */
    int cot_size, ca_size, ioa_size;
    int* cas; /* every CA served, in the order given */
    int n_cas, cap_cas;
    struct sim_point* points;
    size_t n_points, cap_points;
    bool sequence;        /* pack consecutive IOAs as SQ=1 */
    int periodic_s;       /* 0: off */
    int spontaneous_s;    /* 0: off */
    int spontaneous_oa;   /* OA written in spontaneous data */
    unsigned faults;
    int delay_ms;
    int drop_after;
    /* CS104 */
    char listen[64];
    int k, w, t3;
    /* CS101 */
    char serial[128];
    bool balanced;
    int addresses[SIM_MAX_ADDRESSES]; /* own link addresses; several in unbalanced mode share the line */
    int n_addresses;
    int peer_address, link_address_size;
    int baud;
    char parity; /* N, E, O */
    bool single_char_ack;
    int ack_timeout_ms;
};

/* Command line and config file; exits with a message on bad input. */
void sim_config_parse(struct sim_config* c, int argc, char** argv, bool serial);
int sim_point_add(struct sim_config* c, const struct sim_point* p);
void sim_ca_add(struct sim_config* c, int ca);
bool sim_ca_known(const struct sim_config* c, int ca);

/* Application layer: the answers to one received ASDU. An empty answer
 * (NULL, 0) asks the link to send bytes that are no frame (garbage fault). */
typedef void (*sim_emit_fn)(void* ctx, const uint8_t* asdu, int len);

struct sim_app {
    struct sim_config* cfg;
    sim_emit_fn emit;
    void* ctx;
    uint64_t next_periodic, next_spontaneous;
    unsigned spont_counter;
};

void sim_app_init(struct sim_app* app, struct sim_config* cfg, sim_emit_fn emit, void* ctx);
/* Handles one request ASDU; answers go to emit in order. */
void sim_app_request(struct sim_app* app, const uint8_t* asdu, int len);
/* Periodic and spontaneous data when due. */
void sim_app_tick(struct sim_app* app, uint64_t now_ms);

/* ASDU encoding. */
struct sim_asdu {
    uint8_t buf[256];
    int len, count, max;
    const struct sim_config* cfg;
    int last_ioa;
};
void sim_asdu_begin(struct sim_asdu* a, const struct sim_config* c, int type, int cot, bool negative, int oa, int ca);
/* false when the ASDU is full (or the type cannot be written). */
bool sim_asdu_add(struct sim_asdu* a, const struct sim_point* p);
/* Raw information object: IOA and element octets as given. */
bool sim_asdu_add_raw(struct sim_asdu* a, int ioa, const uint8_t* element, int size);
int sim_element_size(int type);

/* FIFO of ASDUs waiting for the link. */
struct sim_queued {
    uint8_t data[256];
    int len;
};
struct sim_queue {
    struct sim_queued* entries;
    int head, count, cap;
};
bool sim_queue_push(struct sim_queue* q, const uint8_t* asdu, int len);
const struct sim_queued* sim_queue_front(const struct sim_queue* q);
void sim_queue_pop(struct sim_queue* q);
void sim_queue_free(struct sim_queue* q);

uint64_t sim_now_ms(void);
void sim_sleep_ms(int ms);

#endif
