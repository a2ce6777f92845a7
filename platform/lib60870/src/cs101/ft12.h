#ifndef CS101_FT12_H_
#define CS101_FT12_H_

/* IEC 60870-5-1/-2 FT1.2 frames: single character, fixed and variable length. */

#include <stdbool.h>
#include <stdint.h>
#include "hal_serial.h"

#define FT12_ACK 0xe5
#define FT12_MAX_FRAME (4 + 255 + 2)

/* Control field bits */
#define FT12_DIR 0x80
#define FT12_PRM 0x40
#define FT12_FCB 0x20 /* primary */
#define FT12_FCV 0x10 /* primary */
#define FT12_ACD 0x20 /* secondary */
#define FT12_DFC 0x10 /* secondary */

struct ft12_frame {
    bool single;  /* E5 */
    uint8_t c;
    int address;
    const uint8_t* asdu; /* variable frames only */
    int asduLength;
};

uint8_t ft12_checksum(const uint8_t* p, int n);
/* Build a frame into out (FT12_MAX_FRAME octets); return its length, or -1
 * when the ASDU does not fit. */
int ft12_fixed(uint8_t* out, uint8_t c, int address, int addressLength);
int ft12_variable(uint8_t* out, uint8_t c, int address, int addressLength, const uint8_t* asdu, int asduLength);

/* Reads one frame into buf: waits firstByteMs for its start, then at most
 * 300 ms per octet. Returns the frame length, 0 when nothing arrived and -1
 * for a frame that failed a check (dropped). */
int ft12_read(SerialPort port, uint8_t* buf, int addressLength, int firstByteMs);
/* Splits a checked frame. */
void ft12_parse(const uint8_t* buf, int len, int addressLength, struct ft12_frame* f);

#endif
