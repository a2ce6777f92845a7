/* Commands of the CS104 client, each one ASDU in one I-frame. */
#include <stdlib.h>
#include <string.h>
#include "cs104_internal.h"

/* The ASDU is built in a stack buffer that lasts only for this call. If building fails, nothing is
   sent and the result is false. */
static bool send_command(CS104_Connection self, CS101_CauseOfTransmission cot, int ca, InformationObject io)
{
    sCS101_StaticASDU buf;
    CS101_ASDU asdu = apl_command_asdu(&buf, &self->alp, cot, ca, io);
    return asdu && CS104_Connection_sendASDU(self, asdu);
}

bool CS104_Connection_sendInterrogationCommand(CS104_Connection self, CS101_CauseOfTransmission cot, int ca,
                                               QualifierOfInterrogation qoi)
{
    struct sInformationObject io;
    /* Interrogation uses information object address 0. */
    return send_command(self, cot, ca, (InformationObject)InterrogationCommand_create((InterrogationCommand)&io, 0, qoi));
}

bool CS104_Connection_sendCounterInterrogationCommand(CS104_Connection self, CS101_CauseOfTransmission cot, int ca,
                                                      uint8_t qcc)
{
    struct sInformationObject io;
    CounterInterrogationCommand_create((CounterInterrogationCommand)&io, 0, qcc);
    return send_command(self, cot, ca, &io);
}

bool CS104_Connection_sendReadCommand(CS104_Connection self, int ca, int ioa)
{
    struct sInformationObject io;
    ReadCommand_create((ReadCommand)&io, ioa);
    /* Uses cause REQUEST and the given object address. Clock synchronisation and test commands
       below use ACTIVATION instead. */
    return send_command(self, CS101_COT_REQUEST, ca, &io);
}

#ifndef FB_LIB60870_STOCK
bool CS104_Connection_sendReadCommandEx(CS104_Connection self, int ca, int ioa, int noo)
{
    if (noo < 1)
        return false;
    pthread_mutex_lock(&self->lock);
    /* Free window slots are checked for all noo ASDUs before any is sent, so too small a window
       sends nothing. Holding the lock keeps the frames in sequence. */
    bool ok = self->running && self->sentCapacity - self->sentCount >= noo;
    for (int i = 0; ok && i < noo; i++) {
        struct sInformationObject io;
        sCS101_StaticASDU buf;
        /* Object addresses are consecutive: ioa 100 and noo 3 read 100, 101 and 102. A later
           failure stops the loop, but frames already sent stay sent. */
        ReadCommand_create((ReadCommand)&io, ioa + i);
        CS101_ASDU asdu = apl_command_asdu(&buf, &self->alp, CS101_COT_REQUEST, ca, &io);
        ok = asdu && cs104_send_asdu_locked(self, asdu);
    }
    pthread_mutex_unlock(&self->lock);
    return ok;
}
#endif

bool CS104_Connection_sendClockSyncCommand(CS104_Connection self, int ca, CP56Time2a newTime)
{
    struct sInformationObject io;
    ClockSynchronizationCommand_create((ClockSynchronizationCommand)&io, 0, newTime);
    return send_command(self, CS101_COT_ACTIVATION, ca, &io);
}

bool CS104_Connection_sendTestCommand(CS104_Connection self, int ca)
{
    struct sInformationObject* io = io_init(NULL, 0, C_TS_NA_1);
    if (!io)
        return false;
    io->data[0] = 0xaa; /* fixed test bit pattern */
    io->data[1] = 0x55;
    bool ok = send_command(self, CS101_COT_ACTIVATION, ca, io);
    /* The object is released whether or not the send succeeded. */
    free(io);
    return ok;
}

bool CS104_Connection_sendTestCommandWithTimestamp(CS104_Connection self, int ca, uint16_t tsc, CP56Time2a timestamp)
{
    struct sInformationObject io;
    io_init(&io, 0, C_TS_TA_1);
    /* The counter fills data octets 0–1 and the 7-octet time fills octets 2–8. With no timestamp
       those octets stay as io_init set them. */
    put_u16(io.data, tsc);
    if (timestamp)
        memcpy(io.data + 2, timestamp->encodedValue, 7);
    return send_command(self, CS101_COT_ACTIVATION, ca, &io);
}

bool CS104_Connection_sendProcessCommandEx(CS104_Connection self, CS101_CauseOfTransmission cot, int ca,
                                           InformationObject sc)
{
    return send_command(self, cot, ca, sc);
}

bool CS104_Connection_sendProcessCommand(CS104_Connection self, TypeID typeId, CS101_CauseOfTransmission cot,
                                         int ca, InformationObject command)
{
    sCS101_StaticASDU buf;
    CS101_ASDU asdu = apl_command_asdu(&buf, &self->alp, cot, ca, command);
    if (!asdu)
        return false;
    /* A typeId of 0 keeps the type that apl_command_asdu took from the command, and any other
       value replaces it. */
    if (typeId != 0)
        CS101_ASDU_setTypeID(asdu, typeId);
    return CS104_Connection_sendASDU(self, asdu);
}

