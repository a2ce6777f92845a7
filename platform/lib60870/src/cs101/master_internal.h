#ifndef CS101_MASTER_INTERNAL_H_
#define CS101_MASTER_INTERNAL_H_

/* CS101 master internals shared by the API, the primary link and the two
 * link modes. */

#include <pthread.h>
#include <stdatomic.h>
#include "hal_serial.h"
#include "cs101_master.h"
#include "hal_time.h"
#include "../apl/apl_internal.h"
#include "ft12.h"

enum prim_fc { FC_RESET_LINK = 0, FC_TEST = 2, FC_USER_DATA_CON = 3, FC_USER_DATA_NOREPLY = 4,
               FC_REQUEST_STATUS = 9, FC_REQUEST_CLASS1 = 10, FC_REQUEST_CLASS2 = 11 };
enum sec_fc { FC_ACK = 0, FC_NACK = 1, FC_RESP_USER_DATA = 8, FC_RESP_NO_DATA = 9, FC_STATUS = 11,
              FC_NOT_FUNCTIONING = 14, FC_NOT_IMPLEMENTED = 15 };

/* What the primary station waits for. */
enum wait { W_NONE, W_STATUS, W_RESET_ACK, W_ACK, W_RESPONSE };
enum link { L_IDLE, L_RESETTING, L_AVAILABLE, L_ERROR };

struct link_station {
    int address;
    enum link link;
    enum wait wait;
    LinkLayerState reported;
    bool fcb;             /* next FCB to send */
    bool class1, class2;  /* requests to make */
    bool hasUserData;
    uint8_t userData[256];
    int userDataLength;
    bool sendTest;
    uint8_t frame[FT12_MAX_FRAME]; /* last primary frame, repeated on time-out */
    int frameLength;
    msSinceEpoch firstSentAt, sentAt, retryAt;
};

struct queued_asdu {
    uint8_t data[256];
    int length;
};

struct sCS101_Master {
    SerialPort port;
    struct sLinkLayerParameters ll;
    struct sCS101_AppLayerParameters al;
    IEC60870_LinkLayerMode mode;

    struct link_station* slaves; /* unbalanced: one per slave; balanced: the remote station */
    int nSlaves, capSlaves, current;
    int selected; /* useSlaveAddress */

    /* balanced */
    struct link_station remote;
    int ownAddress;
    bool dir;
    int idleTimeout;
    msSinceEpoch lastReceivedAt;
    bool expectFcbValid, expectedFcb; /* secondary side: last FCB seen */
    pthread_mutex_t queueLock;
    struct queued_asdu* queue;
    int queueSize, queueHead, queueCount;

    pthread_t thread;
    atomic_bool running;
    bool threadStarted;

    CS101_ASDUReceivedHandler asduHandler;
    void* asduHandlerParameter;
    IEC60870_LinkLayerStateChangedHandler stateHandler;
    void* stateHandlerParameter;
    IEC60870_RawMessageHandler rawHandler;
    void* rawHandlerParameter;
};

static inline bool master_is_balanced(CS101_Master self) { return self->mode == IEC60870_LINK_LAYER_BALANCED; }

/* The station of a link address (balanced: the one remote station). */
struct link_station* master_find_station(CS101_Master self, int address);
void master_run_unbalanced(CS101_Master self);
void master_run_balanced(CS101_Master self);

/* Primary station towards one remote station (link_primary.c). */
void link_report(CS101_Master self, struct link_station* s, LinkLayerState state);
void link_write(CS101_Master self, uint8_t* f, int len);
uint8_t link_primary_control(CS101_Master self, int fc, bool fcv, bool fcb);
void link_send_primary(CS101_Master self, struct link_station* s, int fc, const uint8_t* asdu, int asduLength,
                       enum wait w);
void link_deliver(CS101_Master self, int address, const uint8_t* asdu, int length);
void link_handle_answer(CS101_Master self, struct link_station* s, const struct ft12_frame* f);
bool link_primary_idle(CS101_Master self, struct link_station* s, msSinceEpoch now);

#endif
