/*
 * Encodes and checks FT1.2 frames. ft12_fixed and ft12_variable write a control octet, a
 * low-octet-first address and an optional ASDU into a caller buffer. ft12_read takes one frame off
 * the port and checks its header, checksum and end octet. ft12_parse then splits that checked
 * buffer without copying it.
 */
#include "ft12.h"

#include <string.h>

#define START_FIXED 0x10
#define START_VARIABLE 0x68
#define END 0x16
#define OCTET_TIMEOUT_MS 300

uint8_t ft12_checksum(const uint8_t* p, int n)
{
    /* Sum modulo 256 by truncation: 0xF0 + 0x20 = 0x110 gives 0x10. */
    unsigned s = 0;
    for (int i = 0; i < n; i++)
        s += p[i];
    return (uint8_t)s;
}

/* Low octet first: address 0x1234 with len 2 writes 34 12, and len 0 writes nothing. */
static uint8_t* put_address(uint8_t* p, int address, int len)
{
    for (int i = 0; i < len; i++)
        *p++ = (uint8_t)(address >> (8 * i));
    return p;
}

int ft12_fixed(uint8_t* out, uint8_t c, int address, int addressLength)
{
    uint8_t* p = out;
    *p++ = START_FIXED;
    *p++ = c;
    p = put_address(p, address, addressLength);
    *p = ft12_checksum(out + 1, (int)(p - out - 1));
    p++;
    *p++ = END;
    return (int)(p - out);
}

int ft12_variable(uint8_t* out, uint8_t c, int address, int addressLength, const uint8_t* asdu, int asduLength)
{
    int l = 1 + addressLength + asduLength;
    /* L counts the control, address and ASDU octets and must fit the length octet, which is sent
       twice. */
    if (l > 255 || asduLength < 0)
        return -1;
    uint8_t* p = out;
    *p++ = START_VARIABLE;
    *p++ = (uint8_t)l;
    *p++ = (uint8_t)l;
    *p++ = START_VARIABLE;
    *p++ = c;
    p = put_address(p, address, addressLength);
    memcpy(p, asdu, (size_t)asduLength);
    p += asduLength;
    *p = ft12_checksum(out + 4, l);
    p++;
    *p++ = END;
    return (int)(p - out);
}

static bool read_n(SerialPort port, uint8_t* p, int n)
{
    for (int i = 0; i < n; i++) {
        int b = SerialPort_readByte(port);
        if (b < 0)
            return false;
        p[i] = (uint8_t)b;
    }
    return true;
}

int ft12_read(SerialPort port, uint8_t* buf, int addressLength, int firstByteMs)
{
    SerialPort_setTimeout(port, firstByteMs);
    int b = SerialPort_readByte(port);
    if (b < 0)
        return 0;
    SerialPort_setTimeout(port, OCTET_TIMEOUT_MS);
    buf[0] = (uint8_t)b;

    switch (b) {
    case FT12_ACK:
        return 1;
    case START_FIXED: {
        int n = 1 + addressLength + 2;
        if (!read_n(port, buf + 1, n))
            return -1;
        /* buf[n] must be the end octet and buf[n-1] the checksum of the control and address
           octets. */
        if (buf[n] != END || ft12_checksum(buf + 1, 1 + addressLength) != buf[n - 1])
            return -1;
        return n + 1;
    }
    case START_VARIABLE: {
        if (!read_n(port, buf + 1, 3))
            return -1;
        int l = buf[1];
        /* Unequal length copies mean the reader is out of step, so pending input is dropped. An L
           below control plus address leaves no room for the header ft12_parse reads. */
        if (buf[2] != l || buf[3] != START_VARIABLE || l < 1 + addressLength) {
            SerialPort_discardInBuffer(port);
            return -1;
        }
        if (!read_n(port, buf + 4, l + 2))
            return -1;
        if (buf[4 + l + 1] != END || ft12_checksum(buf + 4, l) != buf[4 + l])
            return -1;
        return 4 + l + 2;
    }
    default:
        SerialPort_discardInBuffer(port); /* out of step: start over with the next frame */
        return -1;
    }
}

static int get_address(const uint8_t* p, int len)
{
    int a = 0;
    for (int i = len - 1; i >= 0; i--)
        a = (a << 8) | p[i];
    return a;
}

void ft12_parse(const uint8_t* buf, int len, int addressLength, struct ft12_frame* f)
{
    memset(f, 0, sizeof(*f));
    /* Only the single-character ACK is one octet long, so the other fields stay zero. */
    if (len == 1) {
        f->single = true;
        return;
    }
    const uint8_t* body = buf[0] == START_FIXED ? buf + 1 : buf + 4;
    f->c = body[0];
    f->address = get_address(body + 1, addressLength);
    if (buf[0] == START_VARIABLE) {
        f->asdu = body + 1 + addressLength;
        /* The length octet minus the control and address octets. asdu points into buf, which must
           outlive f. */
        f->asduLength = buf[1] - 1 - addressLength;
    }
}
