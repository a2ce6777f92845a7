/*
 * Builds and reads the six-octet IEC 104 header: the start octet, a length counting four control
 * octets plus the ASDU, and the control field. The control field's low bits select the I, S or U
 * format, and it holds 15-bit send and receive numbers.
 */
#ifndef CS104_APCI_H_
#define CS104_APCI_H_

/* IEC 60870-5-104 APCI: start octet, length, four control octets. */

#include <stdbool.h>
#include <stdint.h>

#define APCI_START 0x68
#define APCI_HEADER 6 /* start, length, control field */
#define APDU_MAX 255
#define SEQ_MODULO 32768

enum apci_u_function {
    U_STARTDT_ACT = 0x07,
    U_STARTDT_CON = 0x0b,
    U_STOPDT_ACT = 0x13,
    U_STOPDT_CON = 0x23,
    U_TESTFR_ACT = 0x43,
    U_TESTFR_CON = 0x83,
};

enum apci_format { APCI_I, APCI_S, APCI_U };

/* Bit 0 clear means I. Otherwise bits 0–1 equal to 01 mean S, and 11 mean U. */
static inline enum apci_format apci_format(const uint8_t* frame)
{
    if (!(frame[2] & 0x01))
        return APCI_I;
    return (frame[2] & 0x03) == 0x01 ? APCI_S : APCI_U;
}

/* The number is shifted left one bit over two octets: 300 gives 0x58 0x02, and apci_get_seq
   returns (0x58>>1) | (2<<7) = 300. */
static inline void apci_put_seq(uint8_t* p, int seq)
{
    p[0] = (uint8_t)((seq & 0x7f) << 1);
    p[1] = (uint8_t)((seq >> 7) & 0xff);
}
static inline int apci_get_seq(const uint8_t* p) { return (p[0] >> 1) | (p[1] << 7); }

static inline int apci_ns(const uint8_t* frame) { return apci_get_seq(frame + 2); }
static inline int apci_nr(const uint8_t* frame) { return apci_get_seq(frame + 4); }

/* Fills the six header octets of an I-frame carrying asduLength octets. */
static inline void apci_i_header(uint8_t* frame, int asduLength, int ns, int nr)
{
    frame[0] = APCI_START;
    frame[1] = (uint8_t)(asduLength + 4);
    apci_put_seq(frame + 2, ns);
    apci_put_seq(frame + 4, nr);
}

static inline void apci_s_frame(uint8_t* frame, int nr)
{
    frame[0] = APCI_START;
    frame[1] = 4;
    frame[2] = 0x01;
    frame[3] = 0;
    apci_put_seq(frame + 4, nr);
}

static inline void apci_u_frame(uint8_t* frame, enum apci_u_function f)
{
    frame[0] = APCI_START;
    frame[1] = 4;
    frame[2] = (uint8_t)f;
    frame[3] = frame[4] = frame[5] = 0;
}

#endif
