/* Octets on a serial line as the FT1.2 reader takes them: frames are read
 * until the line goes quiet. The reader is built into this target and reads
 * through the serial port below, an in-memory line holding the input: a read
 * takes the next octet, and once the line is empty a read gives up at once,
 * as the reader's time-out would on a quiet line. Discarding the input
 * buffer drops everything, which on a real port has all arrived by then.
 * The first octet chooses the link address length (0, 1 or 2). */
#include <stdint.h>
#include <stdlib.h>
#include "ft12.h"

static volatile unsigned sink;

struct sSerialPort {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

void SerialPort_setTimeout(SerialPort self, int timeout)
{
    (void)self, (void)timeout;
}

int SerialPort_readByte(SerialPort self)
{
    return self->pos < self->size ? self->data[self->pos++] : -1;
}

void SerialPort_discardInBuffer(SerialPort self)
{
    self->pos = self->size;
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 2048)
        return 0;
    int addressLength = data[0] % 3;
    struct sSerialPort line = {data + 1, size - 1, 0};

    uint8_t buf[FT12_MAX_FRAME];
    for (int n; (n = ft12_read(&line, buf, addressLength, 2000)) != 0;) {
        if (n < 0)
            continue;
        struct ft12_frame f;
        ft12_parse(buf, n, addressLength, &f);
        sink += f.single + f.c + (unsigned)f.address;
        for (int i = 0; i < f.asduLength; i++)
            sink += f.asdu[i];
    }
    return 0;
}
