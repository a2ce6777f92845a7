#ifndef SIM_FT12_H_
#define SIM_FT12_H_

/* FT1.2 framing for the simulated secondary/balanced station. */

#include <stdbool.h>
#include <stdint.h>

#define FT12_E5 0xe5
#define FT12_FRAME_MAX 261

struct ft12_rx {
    uint8_t buf[1024];
    int len;
    int address_size;
};

struct ft12_msg {
    bool single;
    uint8_t c;
    int address;
    const uint8_t* asdu;
    int asdu_len;
};

uint8_t ft12_sum(const uint8_t* p, int n);
int ft12_build_fixed(uint8_t* out, uint8_t c, int address, int address_size);
int ft12_build_variable(uint8_t* out, uint8_t c, int address, int address_size, const uint8_t* asdu, int len);
/* Takes the first complete, valid frame out of rx into frame (FT12_FRAME_MAX);
 * returns its length or 0. Bytes that cannot start a frame are skipped;
 * frames with a bad checksum or length are dropped. */
int ft12_take(struct ft12_rx* rx, uint8_t* frame);
void ft12_split(const uint8_t* frame, int len, int address_size, struct ft12_msg* m);

#endif
