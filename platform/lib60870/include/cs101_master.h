/*
 * Declares the C interface of a CS101 serial master behind an opaque handle. A master is created
 * over a SerialPort that the caller opens and closes, together with link and application layer
 * parameters and a link layer mode. It is then driven either by CS101_Master_start and
 * CS101_Master_stop on its own thread, or by calling CS101_Master_run repeatedly. Callers register
 * handlers for received ASDUs, link layer state changes and raw messages.
 */
#ifndef CS101_MASTER_H_
#define CS101_MASTER_H_

#include "iec60870_master.h"
#include "link_layer_parameters.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sCS101_Master* CS101_Master;

/* Include hal_serial.h first for SerialPort. NULL parameters select the
 * defaults. The port is opened and closed by the caller. */
CS101_Master CS101_Master_create(SerialPort port, const LinkLayerParameters llParameters,
                                 const CS101_AppLayerParameters alParameters, IEC60870_LinkLayerMode mode);
CS101_Master CS101_Master_createEx(SerialPort port, const LinkLayerParameters llParameters,
                                   const CS101_AppLayerParameters alParameters, IEC60870_LinkLayerMode mode,
                                   int queueSize);
void CS101_Master_destroy(CS101_Master self);

/* Own thread calling CS101_Master_run. */
void CS101_Master_start(CS101_Master self);
/* Ends the thread begun by CS101_Master_start; a master driven by direct CS101_Master_run calls
   uses neither start nor stop. */
void CS101_Master_stop(CS101_Master self);
/* One step: at most one received frame, then the link state machine once. */
void CS101_Master_run(CS101_Master self);

void CS101_Master_addSlave(CS101_Master self, int address);
/* Takes a link address as an int; the send calls below have no link address parameter of their
   own. */
void CS101_Master_useSlaveAddress(CS101_Master self, int address);
void CS101_Master_pollSingleSlave(CS101_Master self, int address);
bool CS101_Master_isChannelReady(CS101_Master self, int address);
void CS101_Master_setDIR(CS101_Master self, bool dir);
void CS101_Master_setOwnAddress(CS101_Master self, int address);
void CS101_Master_setIdleTimeout(CS101_Master self, int timeoutInMs);

LinkLayerParameters CS101_Master_getLinkLayerParameters(CS101_Master self);
CS101_AppLayerParameters CS101_Master_getAppLayerParameters(CS101_Master self);

void CS101_Master_sendLinkLayerTestFunction(CS101_Master self);
void CS101_Master_sendInterrogationCommand(CS101_Master self, CS101_CauseOfTransmission cot, int ca,
                                           QualifierOfInterrogation qoi);
void CS101_Master_sendCounterInterrogationCommand(CS101_Master self, CS101_CauseOfTransmission cot, int ca,
                                                  uint8_t qcc);
/* Here ca is the common address of the ASDU and ioa is the information object address to read. */
void CS101_Master_sendReadCommand(CS101_Master self, int ca, int ioa);
void CS101_Master_sendClockSyncCommand(CS101_Master self, int ca, CP56Time2a time);
void CS101_Master_sendTestCommand(CS101_Master self, int ca);
void CS101_Master_sendProcessCommand(CS101_Master self, CS101_CauseOfTransmission cot, int ca,
                                     InformationObject command);
void CS101_Master_sendASDU(CS101_Master self, CS101_ASDU asdu);

/* Each handler setter pairs a callback with a void* parameter for the caller's context. */
void CS101_Master_setASDUReceivedHandler(CS101_Master self, CS101_ASDUReceivedHandler handler, void* parameter);
void CS101_Master_setLinkLayerStateChanged(CS101_Master self, IEC60870_LinkLayerStateChangedHandler handler,
                                           void* parameter);
void CS101_Master_setRawMessageHandler(CS101_Master self, IEC60870_RawMessageHandler handler, void* parameter);

#ifdef __cplusplus
}
#endif
#endif
