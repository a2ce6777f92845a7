/*
 * Builds and parses FT1.2 link frames: fixed frames of 0x10, control, address, checksum and 0x16;
 * variable frames of 0x68, L, L, 0x68, control, address, ASDU, checksum and 0x16; and the single
 * E5 character. ft12_take scans a receive buffer that the caller fills and drops bytes until a
 * frame with a valid header, checksum and end byte sits at the front, then hands that frame out.
 * ft12_split reads the control field, address and ASDU from such a frame without copying. Both
 * sides must use the same address width, because the receiver sizes fixed frames from it.
 */
#include "ft12.h"

#include <string.h>

/* The checksum is the byte sum modulo 256; n of zero or less gives 0. */
uint8_t ft12_sum(const uint8_t* p, int n)
{
    uint8_t s = 0;
    while (n-- > 0)
        s = (uint8_t)(s + *p++);
    return s;
}

/* The address goes out low byte first, so 0x0102 with size 2 becomes 02 01. The checksum covers
   the control and address bytes only, and the frame is 4 + address_size bytes long. */
int ft12_build_fixed(uint8_t* out, uint8_t c, int address, int address_size)
{
    int n = 0;
    out[n++] = 0x10;
    out[n++] = c;
    for (int i = 0; i < address_size; i++)
        out[n++] = (uint8_t)(address >> (8 * i));
    out[n] = ft12_sum(out + 1, n - 1);
    n++;
    out[n++] = 0x16;
    return n;
}

int ft12_build_variable(uint8_t* out, uint8_t c, int address, int address_size, const uint8_t* asdu, int len)
{
    /* L counts control, address and ASDU; the one-byte length field caps it at 255, so a longer
       frame is refused with -1 before anything is written. */
    int l = 1 + address_size + len;
    if (l > 255)
        return -1;
    out[0] = out[3] = 0x68;
    out[1] = out[2] = (uint8_t)l;
    int n = 4;
    out[n++] = c;
    for (int i = 0; i < address_size; i++)
        out[n++] = (uint8_t)(address >> (8 * i));
    memcpy(out + n, asdu, (size_t)len);
    n += len;
    /* The checksum spans the L bytes from the control byte on, so the whole frame is L + 6 bytes. */
    out[n] = ft12_sum(out + 4, l);
    n++;
    out[n++] = 0x16;
    return n;
}

static void consume(struct ft12_rx* rx, int n)
{
    /* n must not exceed len. */
    memmove(rx->buf, rx->buf + n, (size_t)(rx->len - n));
    rx->len -= n;
}

int ft12_take(struct ft12_rx* rx, uint8_t* frame)
{
    while (rx->len > 0) {
        uint8_t b = rx->buf[0];
        int need;
        if (b == FT12_E5)
            need = 1;
        else if (b == 0x10)
            need = 4 + rx->address_size;
        else if (b == 0x68) {
            /* Both length copies and the second 0x68 must be present before the header can be
               judged. */
            if (rx->len < 4)
                return 0;
            /* A broken header loses only its first byte, so a real frame starting inside it can
               still be found. */
            if (rx->buf[1] != rx->buf[2] || rx->buf[3] != 0x68) {
                consume(rx, 1);
                continue;
            }
            /* For example, L = 10 needs 16 bytes in all, and the largest case is 261, which is
               FT12_FRAME_MAX. */
            need = 6 + rx->buf[1];
        } else {
            consume(rx, 1);
            continue;
        }
        /* An incomplete frame stays in the buffer until later reads complete it. */
        if (rx->len < need)
            return 0;
        bool ok = true;
        /* E5 has no checksum, so ok stays true for it. */
        if (b == 0x10)
            ok = rx->buf[need - 1] == 0x16 && ft12_sum(rx->buf + 1, 1 + rx->address_size) == rx->buf[need - 2];
        else if (b == 0x68)
            ok = rx->buf[need - 1] == 0x16 && ft12_sum(rx->buf + 4, rx->buf[1]) == rx->buf[need - 2];
        if (!ok) {
            consume(rx, 1);
            continue;
        }
        memcpy(frame, rx->buf, (size_t)need);
        consume(rx, need);
        return need;
    }
    return 0;
}

void ft12_split(const uint8_t* frame, int len, int address_size, struct ft12_msg* m)
{
    /* Zeroing leaves address 0 and asdu NULL for frames that carry no such fields; asdu points
       into frame, so frame must outlive m. */
    memset(m, 0, sizeof(*m));
    if (len == 1) {
        m->single = true;
        return;
    }
    const uint8_t* body = frame[0] == 0x10 ? frame + 1 : frame + 4;
    m->c = body[0];
    for (int i = address_size - 1; i >= 0; i--)
        m->address = (m->address << 8) | body[1 + i];
    if (frame[0] == 0x68) {
        m->asdu = body + 1 + address_size;
        /* For example, L = 12 with a one-byte address leaves 10 ASDU bytes. */
        m->asdu_len = frame[1] - 1 - address_size;
    }
}
