/* IPv4 TCP client sockets. */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>
#include "hal_socket.h"

/* Wraps one file descriptor. */
struct sSocket {
    int fd;
};

/* A NULL or empty host gives INADDR_ANY. Numeric IPv4 text is parsed directly; otherwise the first
   IPv4 result of getaddrinfo is used. */
static bool resolve(const char* host, int port, struct sockaddr_in* sa)
{
    memset(sa, 0, sizeof(*sa));
    sa->sin_family = AF_INET;
    sa->sin_port = htons((uint16_t)port);
    if (!host || !*host) {
        sa->sin_addr.s_addr = htonl(INADDR_ANY);
        return true;
    }
    if (inet_pton(AF_INET, host, &sa->sin_addr) == 1)
        return true;
    struct addrinfo hints = {.ai_family = AF_INET, .ai_socktype = SOCK_STREAM}, *res;
    if (getaddrinfo(host, NULL, &hints, &res) != 0)
        return false;
    sa->sin_addr = ((struct sockaddr_in*)res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return true;
}

Socket TcpSocket_create(void)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return NULL;
    Socket s = malloc(sizeof(*s));
    if (!s) {
        close(fd);
        return NULL;
    }
    s->fd = fd;
    return s;
}

/* A port of 0 or less lets the kernel choose one. */
bool Socket_bind(Socket self, const char* srcAddress, int srcPort)
{
    struct sockaddr_in sa;
    if (!resolve(srcAddress, srcPort > 0 ? srcPort : 0, &sa))
        return false;
    return bind(self->fd, (struct sockaddr*)&sa, sizeof(sa)) == 0;
}

/* The socket is switched to non-blocking and stays so. An in-progress connect waits up to
   timeoutInMs for writability, then SO_ERROR gives the outcome. TCP_NODELAY sends small frames at
   once instead of coalescing them. */
bool Socket_connect(Socket self, const char* address, int port, int timeoutInMs)
{
    struct sockaddr_in sa;
    if (!resolve(address, port, &sa))
        return false;
    int flags = fcntl(self->fd, F_GETFL);
    fcntl(self->fd, F_SETFL, flags | O_NONBLOCK);
    if (connect(self->fd, (struct sockaddr*)&sa, sizeof(sa)) != 0) {
        if (errno != EINPROGRESS)
            return false;
        struct pollfd p = {.fd = self->fd, .events = POLLOUT};
        if (poll(&p, 1, timeoutInMs) != 1)
            return false;
        int err = 0;
        socklen_t len = sizeof(err);
        if (getsockopt(self->fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
            return false;
    }
    int one = 1;
    setsockopt(self->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return true;
}

/* poll also counts hangup and errors, so a closed socket reports readable and the following read
   returns -1. */
bool Socket_waitReadable(Socket self, int timeoutInMs)
{
    struct pollfd p = {.fd = self->fd, .events = POLLIN};
    return poll(&p, 1, timeoutInMs) > 0;
}

/* recv returning 0 means the peer closed, reported as -1; would-block and interruption report 0. */
int Socket_read(Socket self, uint8_t* buf, int size)
{
    ssize_t n = recv(self->fd, buf, (size_t)size, MSG_DONTWAIT);
    if (n == 0)
        return -1;
    if (n < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
    return (int)n;
}

/* Writes everything (the socket is non-blocking, so wait for room). */
int Socket_write(Socket self, uint8_t* buf, int size)
{
    int done = 0;
    while (done < size) {
        ssize_t n = send(self->fd, buf + done, (size_t)(size - done), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                struct pollfd p = {.fd = self->fd, .events = POLLOUT};
                if (poll(&p, 1, 1000) <= 0)
                    return -1;
                continue;
            }
            return -1;
        }
        done += (int)n;
    }
    return done;
}

/* NULL is ignored. */
void Socket_destroy(Socket self)
{
    if (!self)
        return;
    close(self->fd);
    free(self);
}
