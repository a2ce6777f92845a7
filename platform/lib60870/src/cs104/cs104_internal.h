#ifndef CS104_INTERNAL_H_
#define CS104_INTERNAL_H_

#include <limits.h>
#include <pthread.h>
#include <stdatomic.h>
#include "cs104_connection.h"
#include "../hal/hal_socket.h"
#include "hal_time.h"
#include "../apl/apl_internal.h"
#include "apci.h"

#ifndef HOST_NAME_MAX
#define HOST_NAME_MAX 64
#endif

enum conn_state { ST_INACTIVE, ST_WAIT_STARTDT, ST_ACTIVE, ST_WAIT_STOPDT };

struct sent_frame {
    int seq;
    msSinceEpoch sentAt;
};

struct sCS104_Connection {
    char hostname[HOST_NAME_MAX + 1];
    int tcpPort;
    char localAddress[HOST_NAME_MAX + 1];
    int localPort;
    struct sCS104_APCIParameters apci;
    struct sCS101_AppLayerParameters alp;

    pthread_mutex_t lock; /* guards everything below except the flags */
    pthread_cond_t connectDone;
    pthread_t thread;
    bool threadStarted;
    atomic_bool closeRequested;
    int connectResult; /* 0 pending, 1 connected, -1 failed */
    int connectWaiters; /* callers inside CS104_Connection_connect */

    Socket socket;
    bool running;
    enum conn_state state;
    int ns, nr;
    int unackedReceived;
    msSinceEpoch firstUnackedAt;
    msSinceEpoch lastReceivedAt;
    bool testfrPending;
    msSinceEpoch testfrDeadline;
    struct sent_frame* sent; /* ring of unconfirmed I-frames, k entries */
    int sentCapacity, sentOldest, sentCount;
    atomic_bool windowFull; /* sentCount == sentCapacity, readable without the lock */

    uint8_t rbuf[APDU_MAX * 2];
    int rlen;

    CS101_ASDUReceivedHandler asduHandler;
    void* asduHandlerParameter;
    CS104_ConnectionHandler connectionHandler;
    void* connectionHandlerParameter;
    IEC60870_RawMessageHandler rawHandler;
    void* rawHandlerParameter;
};

/* Sends one I-frame; false when not connected or the k window is full.
 * Lock held. */
bool cs104_send_asdu_locked(CS104_Connection self, CS101_ASDU asdu);

#endif
