/* Serial ports on termios. */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>
#include "hal_serial.h"

/* Parity and flow-control codes: those of the device's build, which the
 * stock form's parity letter maps onto. */
enum { PARITY_NONE, PARITY_ODD, PARITY_EVEN, PARITY_MARK, PARITY_SPACE };
/* FLOW_DRIVER: the stock form has no flow-control setting; RTS/CTS stays
 * as the driver had it. */
enum { FLOW_NONE, FLOW_RTSCTS, FLOW_XONXOFF, FLOW_DRIVER };

/* buf holds bytes read ahead; those from bufPos to bufLen are still unread. timeout is the poll
   wait in ms used by readByte. */
struct sSerialPort {
    char name[100];
    int baudRate;
    uint8_t dataBits, parity, stopBits, flowControl;
    int fd;
    int timeout;
    SerialPortError lastError;
    uint8_t buf[256]; /* bytes read ahead of readByte */
    int bufPos, bufLen;
};

/* Names of 100 characters or more are rejected, so strcpy fits with its terminator. fd -1 marks
   the port closed; the read timeout defaults to 100 ms. */
static SerialPort serial_port_new(const char* interfaceName, int baudRate, uint8_t dataBits, uint8_t parity,
                                  uint8_t stopBits, uint8_t flowControl)
{
    if (!interfaceName || strlen(interfaceName) >= sizeof(((struct sSerialPort*)0)->name))
        return NULL;
    SerialPort self = calloc(1, sizeof(*self));
    if (!self)
        return NULL;
    strcpy(self->name, interfaceName);
    self->baudRate = baudRate;
    self->dataBits = dataBits;
    self->parity = parity;
    self->stopBits = stopBits;
    self->flowControl = flowControl;
    self->fd = -1;
    self->timeout = 100;
    return self;
}

#ifdef FB_LIB60870_STOCK
/* 'N' gives no parity, 'E' even, and any other letter odd; RTS/CTS is left to the driver. */
SerialPort SerialPort_create(const char* interfaceName, int baudRate, uint8_t dataBits, char parity,
                             uint8_t stopBits)
{
    uint8_t code = parity == 'N' ? PARITY_NONE : parity == 'E' ? PARITY_EVEN : PARITY_ODD;
    return serial_port_new(interfaceName, baudRate, dataBits, code, stopBits, FLOW_DRIVER);
}
#else
/* Rejects unknown codes; FLOW_DRIVER is not accepted here. */
SerialPort SerialPort_create(const char* interfaceName, int baudRate, uint8_t dataBits, uint8_t parity,
                             uint8_t stopBits, uint8_t flowControl)
{
    if (parity > PARITY_SPACE || flowControl > FLOW_XONXOFF)
        return NULL;
    return serial_port_new(interfaceName, baudRate, dataBits, parity, stopBits, flowControl);
}
#endif

/* Closes the port if open; NULL is accepted. */
void SerialPort_destroy(SerialPort self)
{
    if (self && self->fd >= 0)
        close(self->fd);
    free(self);
}

/* Only exact rates in the table match; any other sets ok to false and yields B9600. */
static speed_t baud_constant(int baud, bool* ok)
{
    static const struct { int baud; speed_t c; } table[] = {
        {110, B110}, {300, B300}, {600, B600}, {1200, B1200}, {2400, B2400}, {4800, B4800},
        {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
    };
    for (size_t i = 0; i < sizeof(table) / sizeof(table[0]); i++)
        if (table[i].baud == baud) {
            *ok = true;
            return table[i].c;
        }
    *ok = false;
    return B9600;
}

/* The port opens non-blocking without becoming the controlling terminal. An unsupported baud rate
   is recorded in lastError, but the port still opens at 9600 and true is returned. */
bool SerialPort_open(SerialPort self)
{
    self->lastError = SERIAL_PORT_ERROR_NONE;
    self->fd = open(self->name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (self->fd < 0) {
        self->lastError = SERIAL_PORT_ERROR_OPEN_FAILED;
        return false;
    }
    struct termios t;
    if (tcgetattr(self->fd, &t) != 0) {
        close(self->fd);
        self->fd = -1;
        self->lastError = SERIAL_PORT_ERROR_INVALID_ARGUMENT;
        return false;
    }
    cfmakeraw(&t);
    bool baudOk;
    speed_t speed = baud_constant(self->baudRate, &baudOk);
    if (!baudOk)
        self->lastError = SERIAL_PORT_ERROR_INVALID_BAUDRATE;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);

    /* Size, parity and stop bits are cleared so each open starts from a known state; RTS/CTS is
       kept only for FLOW_DRIVER. */
    t.c_cflag &= ~(tcflag_t)(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    if (self->flowControl != FLOW_DRIVER)
        t.c_cflag &= ~(tcflag_t)CRTSCTS;
    t.c_cflag |= CLOCAL | CREAD;
    switch (self->dataBits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    /* Any data bit count other than 5, 6 or 7 gives 8. */
    default: t.c_cflag |= CS8; break;
    }
    switch (self->parity) {
    case PARITY_ODD: t.c_cflag |= PARENB | PARODD; break;
    case PARITY_EVEN: t.c_cflag |= PARENB; break;
    /* Mark and space parity use CMSPAR, with PARODD selecting mark. */
    case PARITY_MARK: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case PARITY_SPACE: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    t.c_iflag &= ~(tcflag_t)(IXON | IXOFF | IXANY | INPCK);
    /* IGNPAR drops bytes with parity errors; input checking is enabled only when parity is set. */
    t.c_iflag |= IGNBRK | IGNPAR;
    if (self->parity != PARITY_NONE)
        t.c_iflag |= INPCK;
    /* Only 2 selects two stop bits; any other value gives one. */
    if (self->stopBits == 2)
        t.c_cflag |= CSTOPB;
    if (self->flowControl == FLOW_RTSCTS)
        t.c_cflag |= CRTSCTS;
    else if (self->flowControl == FLOW_XONXOFF)
        t.c_iflag |= IXON | IXOFF;
    /* Reads return at once; waiting is done by poll in readByte. */
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    /* Stale bytes in both directions are discarded before the new settings apply. */
    tcflush(self->fd, TCIOFLUSH);
    if (tcsetattr(self->fd, TCSANOW, &t) != 0) {
        close(self->fd);
        self->fd = -1;
        self->lastError = SERIAL_PORT_ERROR_INVALID_ARGUMENT;
        return false;
    }
    self->bufPos = self->bufLen = 0;
    return true;
}

void SerialPort_close(SerialPort self)
{
    if (self->fd >= 0) {
        close(self->fd);
        self->fd = -1;
    }
}

int SerialPort_getBaudRate(SerialPort self) { return self->baudRate; }
void SerialPort_setTimeout(SerialPort self, int timeout) { self->timeout = timeout; }
SerialPortError SerialPort_getLastError(SerialPort self) { return self->lastError; }

/* Clears the read-ahead buffer and flushes both kernel queues. */
void SerialPort_discardInBuffer(SerialPort self)
{
    self->bufPos = self->bufLen = 0;
    if (self->fd >= 0)
        tcflush(self->fd, TCIOFLUSH);
}

/* Serves buffered bytes first; otherwise waits up to timeout ms, reads up to 256 bytes, returns
   the first and keeps the rest. Returns -1 on timeout, a closed port, end of data or error. */
int SerialPort_readByte(SerialPort self)
{
    if (self->bufPos < self->bufLen)
        return self->buf[self->bufPos++];
    if (self->fd < 0)
        return -1;
    struct pollfd p = {.fd = self->fd, .events = POLLIN};
    if (poll(&p, 1, self->timeout) <= 0)
        return -1;
    ssize_t n = read(self->fd, self->buf, sizeof(self->buf));
    if (n <= 0)
        return -1;
    self->bufPos = 1;
    self->bufLen = (int)n;
    return self->buf[0];
}

/* Partial writes continue where they stopped; when the port is full it waits up to 1 s for room,
   else returns -1. */
int SerialPort_write(SerialPort self, uint8_t* buffer, int startPos, int numberOfBytes)
{
    if (self->fd < 0)
        return -1;
    int done = 0;
    while (done < numberOfBytes) {
        ssize_t n = write(self->fd, buffer + startPos + done, (size_t)(numberOfBytes - done));
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            struct pollfd p = {.fd = self->fd, .events = POLLOUT};
            if (poll(&p, 1, 1000) <= 0)
                return -1;
            continue;
        }
        if (n < 0)
            return -1;
        done += (int)n;
    }
    /* Returns only after the bytes have left the port. */
    tcdrain(self->fd);
    return done;
}
