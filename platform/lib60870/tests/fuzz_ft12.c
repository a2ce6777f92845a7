/* Octets on a serial line as the FT1.2 reader takes them: the input goes
 * into a pseudo-terminal whose other end is opened as the master's serial
 * port, and frames are read until the line goes quiet. The first octet
 * chooses the link address length (0, 1 or 2). Once the port has taken
 * every octet the terminal is hung up, so a cut frame ends at once instead
 * of after the octet time-out. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>
#include "ft12.h"
#include "serial_form.h"

static volatile unsigned sink;

static int queued(int fd)
{
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

static void pause_briefly(void) { nanosleep(&(struct timespec){0, 20000}, NULL); }

struct line {
    int master;
    int watch; /* the terminal end, for its input queue */
};

/* Hangs up once the port has read everything (or after about 2 s). */
static void* hang_up_when_drained(void* arg)
{
    struct line* l = arg;
    for (int i = 0; i < 100000 && queued(l->watch) > 0; i++)
        pause_briefly();
    close(l->master);
    return NULL;
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 2048)
        return 0;
    int addressLength = data[0] % 3;
    struct line l;
    l.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (l.master < 0 || grantpt(l.master) != 0 || unlockpt(l.master) != 0)
        abort();
    SerialPort port = TEST_SERIAL_PORT_8E1(ptsname(l.master));
    if (!port || !SerialPort_open(port))
        abort();
    l.watch = open(ptsname(l.master), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (l.watch < 0)
        abort();

    int want = (int)size - 1;
    if (want > 0 && write(l.master, data + 1, (size_t)want) != want)
        abort();
    for (int i = 0; i < 100000 && queued(l.watch) < want; i++)
        pause_briefly();
    pthread_t closer;
    if (pthread_create(&closer, NULL, hang_up_when_drained, &l) != 0)
        abort();

    uint8_t buf[FT12_MAX_FRAME];
    for (int n; (n = ft12_read(port, buf, addressLength, 2000)) != 0;) {
        if (n < 0)
            continue;
        struct ft12_frame f;
        ft12_parse(buf, n, addressLength, &f);
        sink += f.single + f.c + (unsigned)f.address;
        for (int i = 0; i < f.asduLength; i++)
            sink += f.asdu[i];
    }
    pthread_join(closer, NULL);
    SerialPort_destroy(port);
    close(l.watch);
    return 0;
}
