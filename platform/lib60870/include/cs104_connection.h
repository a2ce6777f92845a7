#ifndef CS104_CONNECTION_H_
#define CS104_CONNECTION_H_

#include "tls_config.h"
#include "iec60870_master.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sCS104_Connection* CS104_Connection;

typedef enum {
    CS104_CONNECTION_OPENED = 0,
    CS104_CONNECTION_CLOSED = 1,
    CS104_CONNECTION_STARTDT_CON_RECEIVED = 2,
    CS104_CONNECTION_STOPDT_CON_RECEIVED = 3,
    CS104_CONNECTION_FAILED = 4
} CS104_ConnectionEvent;

typedef void (*CS104_ConnectionHandler)(void* parameter, CS104_Connection connection, CS104_ConnectionEvent event);

/* tcpPort -1 selects 2404. Nothing is sent until connect. */
CS104_Connection CS104_Connection_create(const char* hostname, int tcpPort);
/* This build has no TLS: always NULL. */
CS104_Connection CS104_Connection_createSecure(const char* hostname, int tcpPort, TLSConfiguration tlsConfig);
void CS104_Connection_setLocalAddress(CS104_Connection self, const char* localIpAddress, int localPort);
void CS104_Connection_setAPCIParameters(CS104_Connection self, const CS104_APCIParameters parameters);
CS104_APCIParameters CS104_Connection_getAPCIParameters(CS104_Connection self);
void CS104_Connection_setAppLayerParameters(CS104_Connection self, const CS101_AppLayerParameters parameters);
CS101_AppLayerParameters CS104_Connection_getAppLayerParameters(CS104_Connection self);
/* Deprecated: connect always uses t0. */
void CS104_Connection_setConnectTimeout(CS104_Connection self, int millies);

void CS104_Connection_connectAsync(CS104_Connection self);
/* Blocks until TCP is up (true) or the attempt failed (false), at most t0. */
bool CS104_Connection_connect(CS104_Connection self);

void CS104_Connection_sendStartDT(CS104_Connection self);
void CS104_Connection_sendStopDT(CS104_Connection self);

/* Each send returns false when not connected or the k window is full. */
bool CS104_Connection_sendInterrogationCommand(CS104_Connection self, CS101_CauseOfTransmission cot, int ca,
                                               QualifierOfInterrogation qoi);
bool CS104_Connection_sendCounterInterrogationCommand(CS104_Connection self, CS101_CauseOfTransmission cot, int ca,
                                                      uint8_t qcc);
bool CS104_Connection_sendReadCommand(CS104_Connection self, int ca, int ioa);
/* Addition of this build: reads noo consecutive objects from ioa on, one
 * C_RD_NA_1 per object; false (nothing sent) unless all fit in the k window. */
bool CS104_Connection_sendReadCommandEx(CS104_Connection self, int ca, int ioa, int noo);
bool CS104_Connection_sendClockSyncCommand(CS104_Connection self, int ca, CP56Time2a newTime);
bool CS104_Connection_sendTestCommand(CS104_Connection self, int ca);
bool CS104_Connection_sendTestCommandWithTimestamp(CS104_Connection self, int ca, uint16_t tsc,
                                                   CP56Time2a timestamp);
bool CS104_Connection_sendProcessCommand(CS104_Connection self, TypeID typeId, CS101_CauseOfTransmission cot,
                                         int ca, InformationObject command);
bool CS104_Connection_sendProcessCommandEx(CS104_Connection self, CS101_CauseOfTransmission cot, int ca,
                                           InformationObject sc);
bool CS104_Connection_sendASDU(CS104_Connection self, CS101_ASDU asdu);

/* True while k sent I-frames wait for acknowledgement, so the next send is
 * refused for the window; false does not promise a send succeeds (the link
 * may be down). Keeps the last window state after CLOSED until the next
 * connect. Lock-free: callable from any thread and from the handlers. */
bool CS104_Connection_isTransmitBufferFull(CS104_Connection self);

/* The ASDU handler runs on the connection thread with the connection locked:
 * it must not call send, close or destroy. */
void CS104_Connection_setASDUReceivedHandler(CS104_Connection self, CS101_ASDUReceivedHandler handler,
                                             void* parameter);
void CS104_Connection_setConnectionHandler(CS104_Connection self, CS104_ConnectionHandler handler,
                                           void* parameter);
void CS104_Connection_setRawMessageHandler(CS104_Connection self, IEC60870_RawMessageHandler handler,
                                           void* parameter);

/* Join the connection thread. From a connection handler (a channel tearing
 * down on FAILED or CLOSED) the thread is left to end by itself instead, and
 * after destroy it frees the connection once the handler returns; no further
 * events are raised. FAILED and CLOSED are the thread's last actions. */
void CS104_Connection_close(CS104_Connection self);
void CS104_Connection_destroy(CS104_Connection self);

#ifdef __cplusplus
}
#endif
#endif
