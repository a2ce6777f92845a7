#ifndef HAL_SOCKET_H_
#define HAL_SOCKET_H_

#include "hal_base.h"

/* Internal: the CS104 client's TCP transport (not exported). */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sSocket* Socket;

/* IPv4 TCP client socket; connect waits at most timeoutInMs. */
Socket TcpSocket_create(void);
bool Socket_bind(Socket self, const char* srcAddress, int srcPort);
bool Socket_connect(Socket self, const char* address, int port, int timeoutInMs);
/* Waits up to timeoutInMs for readable data; true when readable or closed. */
bool Socket_waitReadable(Socket self, int timeoutInMs);
/* Bytes read (0 when none are ready), -1 when the peer closed or on error. */
int Socket_read(Socket self, uint8_t* buf, int size);
int Socket_write(Socket self, uint8_t* buf, int size);
void Socket_destroy(Socket self);

#ifdef __cplusplus
}
#endif
#endif
