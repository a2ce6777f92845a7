/* IEC 60870-5-101 master: API, configuration and the application commands. */
#include <stdlib.h>
#include <string.h>
#include "master_internal.h"

/* Both default structs are copied into a new master whenever the caller passes NULL for the
   matching parameters. */
static const struct sLinkLayerParameters default_ll = {
    .addressLength = 1, .timeoutForAck = 200, .timeoutRepeat = 1000, .useSingleCharACK = true,
    .timeoutLinkState = 5000};
static const struct sCS101_AppLayerParameters default_al = {
    .sizeOfTypeId = 1, .sizeOfVSQ = 1, .sizeOfCOT = 2, .originatorAddress = 0, .sizeOfCA = 2, .sizeOfIOA = 3,
    .maxSizeOfASDU = 249};

CS101_Master CS101_Master_createEx(SerialPort port, const LinkLayerParameters llParameters,
                                   const CS101_AppLayerParameters alParameters, IEC60870_LinkLayerMode mode,
                                   int queueSize)
{
    CS101_Master self = calloc(1, sizeof(*self));
    if (!self)
        return NULL;
    self->port = port;
    /* The parameters are copied by value, so a later change to the caller's struct has no effect;
       the getters return pointers into these copies instead. */
    self->ll = llParameters ? *llParameters : default_ll;
    self->al = alParameters ? *alParameters : default_al;
    self->mode = mode;
    self->dir = true;
    self->idleTimeout = 5000;
    /* A size of zero or less falls back to 100 slots. */
    self->queueSize = queueSize > 0 ? queueSize : 100;
    /* Only balanced mode uses the ring queue; unbalanced mode keeps one pending ASDU per slave
       station, so its queue stays NULL. */
    self->queue = mode == IEC60870_LINK_LAYER_BALANCED ? calloc((size_t)self->queueSize, sizeof(*self->queue)) : NULL;
    /* A failed queue allocation releases the master, and the caller gets NULL instead of a
       half-built object. */
    if (mode == IEC60870_LINK_LAYER_BALANCED && !self->queue) {
        free(self);
        return NULL;
    }
    self->remote.reported = LL_STATE_IDLE;
    pthread_mutex_init(&self->queueLock, NULL);
    return self;
}

CS101_Master CS101_Master_create(SerialPort port, const LinkLayerParameters llParameters,
                                 const CS101_AppLayerParameters alParameters, IEC60870_LinkLayerMode mode)
{
    return CS101_Master_createEx(port, llParameters, alParameters, mode, 100);
}

void CS101_Master_destroy(CS101_Master self)
{
    if (!self)
        return;
    pthread_mutex_destroy(&self->queueLock);
    free(self->queue);
    free(self->slaves);
    free(self);
}

/* In balanced mode the single remote station is returned for any address; otherwise this is a
   linear search, and NULL means the address was never added. */
struct link_station* master_find_station(CS101_Master self, int address)
{
    if (master_is_balanced(self))
        return &self->remote;
    for (int i = 0; i < self->nSlaves; i++)
        if (self->slaves[i].address == address)
            return &self->slaves[i];
    return NULL;
}

/* Duplicate addresses and balanced mode are ignored. Capacity grows 4, 8, 16 and so on. If realloc
   fails, the old array is kept and the slave is silently not added. Growth can move the array, so
   earlier station pointers must not be kept. */
void CS101_Master_addSlave(CS101_Master self, int address)
{
    if (master_is_balanced(self) || master_find_station(self, address))
        return;
    if (self->nSlaves == self->capSlaves) {
        int cap = self->capSlaves ? self->capSlaves * 2 : 4;
        struct link_station* s = realloc(self->slaves, (size_t)cap * sizeof(*s));
        if (!s)
            return;
        self->slaves = s;
        self->capSlaves = cap;
    }
    struct link_station* s = &self->slaves[self->nSlaves++];
    /* Zeroing clears every pending flag and buffer, so a new station starts with nothing to send. */
    memset(s, 0, sizeof(*s));
    s->address = address;
}

void CS101_Master_useSlaveAddress(CS101_Master self, int address)
{
    /* The selected address is the target that sendASDU and sendLinkLayerTestFunction use. */
    self->selected = address;
    if (master_is_balanced(self))
        self->remote.address = address;
}

void CS101_Master_pollSingleSlave(CS101_Master self, int address)
{
    struct link_station* s = master_is_balanced(self) ? NULL : master_find_station(self, address);
    if (s)
        s->class2 = true;
}

/* Returns false in balanced mode and for unknown addresses. */
bool CS101_Master_isChannelReady(CS101_Master self, int address)
{
    struct link_station* s = master_is_balanced(self) ? NULL : master_find_station(self, address);
    /* Only what is queued and not yet sent counts, not the link state: a
     * poll already on the line does not block the next request. */
    return s && !s->hasUserData && !s->class1 && !s->class2;
}

void CS101_Master_setDIR(CS101_Master self, bool dir) { self->dir = dir; }
void CS101_Master_setOwnAddress(CS101_Master self, int address) { self->ownAddress = address; }
void CS101_Master_setIdleTimeout(CS101_Master self, int timeoutInMs) { self->idleTimeout = timeoutInMs; }
/* The getters return pointers to the master's own copies, so writing through them changes the live
   configuration. */
LinkLayerParameters CS101_Master_getLinkLayerParameters(CS101_Master self) { return &self->ll; }
CS101_AppLayerParameters CS101_Master_getAppLayerParameters(CS101_Master self) { return &self->al; }

void CS101_Master_setASDUReceivedHandler(CS101_Master self, CS101_ASDUReceivedHandler handler, void* parameter)
{
    self->asduHandler = handler;
    self->asduHandlerParameter = parameter;
}
void CS101_Master_setLinkLayerStateChanged(CS101_Master self, IEC60870_LinkLayerStateChangedHandler handler,
                                           void* parameter)
{
    self->stateHandler = handler;
    self->stateHandlerParameter = parameter;
}
void CS101_Master_setRawMessageHandler(CS101_Master self, IEC60870_RawMessageHandler handler, void* parameter)
{
    self->rawHandler = handler;
    self->rawHandlerParameter = parameter;
}

void CS101_Master_run(CS101_Master self)
{
    if (master_is_balanced(self))
        master_run_balanced(self);
    else
        master_run_unbalanced(self);
}

static void* master_thread(void* arg)
{
    CS101_Master self = arg;
    /* The loop checks the flag only between run calls, so stop waits for the current call to
       return. */
    while (atomic_load(&self->running))
        CS101_Master_run(self);
    return NULL;
}

void CS101_Master_start(CS101_Master self)
{
    /* A second start while the thread exists does nothing; if thread creation fails, running is
       cleared again so the state reads as stopped. */
    if (self->threadStarted)
        return;
    atomic_store(&self->running, true);
    if (pthread_create(&self->thread, NULL, master_thread, self) == 0)
        self->threadStarted = true;
    else
        atomic_store(&self->running, false);
}

void CS101_Master_stop(CS101_Master self)
{
    atomic_store(&self->running, false);
    if (self->threadStarted) {
        pthread_join(self->thread, NULL);
        self->threadStarted = false;
    }
}

/* ---- application layer ---- */

void CS101_Master_sendASDU(CS101_Master self, CS101_ASDU asdu)
{
    /* The length byte of a variable frame counts the control byte, the link address and the ASDU
       and cannot exceed 255. With addressLength 1 the limit is 253 bytes, with 2 it is 252; longer
       ASDUs are dropped without notice. */
    int len = asdu->asduHeaderLength + asdu->payloadSize;
    if (len > 255 - 1 - self->ll.addressLength)
        return;
    if (master_is_balanced(self)) {
        pthread_mutex_lock(&self->queueLock);
        /* The queue is a ring: with size 100, head 5 and count 100, head becomes 6 and count 99.
           The new entry lands at (6 + 99) % 100 = 5, over the evicted one. */
        if (self->queueCount == self->queueSize) { /* full: the oldest goes */
            self->queueHead = (self->queueHead + 1) % self->queueSize;
            self->queueCount--;
        }
        struct queued_asdu* q = &self->queue[(self->queueHead + self->queueCount) % self->queueSize];
        memcpy(q->data, asdu->asdu, (size_t)len);
        q->length = len;
        self->queueCount++;
        pthread_mutex_unlock(&self->queueLock);
        return;
    }
    /* A broadcast is written out at once as user data needing no reply and never enters a station
       slot. */
    int broadcast = self->ll.addressLength == 2 ? 65535 : 255;
    if (self->selected == broadcast) {
        uint8_t f[FT12_MAX_FRAME];
        link_write(self, f, ft12_variable(f, link_primary_control(self, FC_USER_DATA_NOREPLY, false, false), broadcast,
                                           self->ll.addressLength, asdu->asdu, len));
        return;
    }
    struct link_station* s = master_find_station(self, self->selected);
    /* Each station holds one pending ASDU. A second one sent before the first has gone is dropped,
       as is any ASDU for an unknown station. */
    if (!s || s->hasUserData)
        return;
    memcpy(s->userData, asdu->asdu, (size_t)len);
    s->userDataLength = len;
    s->hasUserData = true;
}

static void send_command(CS101_Master self, CS101_CauseOfTransmission cot, int ca, InformationObject io)
{
    sCS101_StaticASDU buf;
    /* The ASDU lives in a stack buffer; this is safe because sendASDU copies its bytes before
       returning. If building fails, nothing is sent. */
    CS101_ASDU asdu = apl_command_asdu(&buf, &self->al, cot, ca, io);
    if (asdu)
        CS101_Master_sendASDU(self, asdu);
}

void CS101_Master_sendLinkLayerTestFunction(CS101_Master self)
{
    /* This only sets a flag on the selected station; in balanced mode the remote station is
       flagged whatever address is selected. */
    struct link_station* s = master_find_station(self, self->selected);
    if (s)
        s->sendTest = true;
}

void CS101_Master_sendInterrogationCommand(CS101_Master self, CS101_CauseOfTransmission cot, int ca,
                                           QualifierOfInterrogation qoi)
{
    struct sInformationObject io;
    /* Station-wide commands use information object address 0. */
    InterrogationCommand_create((InterrogationCommand)&io, 0, qoi);
    send_command(self, cot, ca, &io);
}

void CS101_Master_sendCounterInterrogationCommand(CS101_Master self, CS101_CauseOfTransmission cot, int ca,
                                                  uint8_t qcc)
{
    struct sInformationObject io;
    CounterInterrogationCommand_create((CounterInterrogationCommand)&io, 0, qcc);
    send_command(self, cot, ca, &io);
}

void CS101_Master_sendReadCommand(CS101_Master self, int ca, int ioa)
{
    struct sInformationObject io;
    ReadCommand_create((ReadCommand)&io, ioa);
    send_command(self, CS101_COT_REQUEST, ca, &io);
}

void CS101_Master_sendClockSyncCommand(CS101_Master self, int ca, CP56Time2a time)
{
    struct sInformationObject io;
    ClockSynchronizationCommand_create((ClockSynchronizationCommand)&io, 0, time);
    send_command(self, CS101_COT_ACTIVATION, ca, &io);
}

void CS101_Master_sendTestCommand(CS101_Master self, int ca)
{
    struct sInformationObject io;
    /* Two fixed data bytes are written into the object before it is sent with activation cause. */
    io_init(&io, 0, C_TS_NA_1);
    io.data[0] = 0xaa;
    io.data[1] = 0x55;
    send_command(self, CS101_COT_ACTIVATION, ca, &io);
}

void CS101_Master_sendProcessCommand(CS101_Master self, CS101_CauseOfTransmission cot, int ca,
                                     InformationObject command)
{
    /* The caller's object and cause are passed through unchanged, so the caller decides both. */
    send_command(self, cot, ca, command);
}
