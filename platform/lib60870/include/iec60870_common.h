/*
 * Declares the shared IEC 60870-5-101/104 application-layer vocabulary: type identifications,
 * causes of transmission, the parameter sets for ASDU field sizes and 104 APCI timing, the
 * fixed-size time and counter encodings, and the ASDU API. An ASDU handle either lives on the heap
 * (create, createFromBuffer, clone without a buffer) or inside a caller's sCS101_StaticASDU
 * (initializeStatic, clone with a buffer). Only heap handles may be passed to CS101_ASDU_destroy.
 * An ASDU is built by creating it with its header fields and then adding information objects; the
 * first object added fixes the type ID.
 */
#ifndef IEC60870_COMMON_H_
#define IEC60870_COMMON_H_

#include <stdint.h>
#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* TCP port for plain 104 connections; the TLS port is declared even though this build has no TLS
   support. */
#define IEC_60870_5_104_DEFAULT_PORT 2404
#define IEC_60870_5_104_DEFAULT_TLS_PORT 19998

/* Returned field by field through Lib60870_getLibraryVersionInfo. */
#define LIB60870_VERSION_MAJOR 2
#define LIB60870_VERSION_MINOR 3
#define LIB60870_VERSION_PATCH 6

typedef struct {
    int major;
    int minor;
    int patch;
} Lib60870VersionInfo;

/* Balanced mode lets either station start a transfer. Unbalanced mode has a primary station that
   polls the secondaries. */
typedef enum {
    IEC60870_LINK_LAYER_BALANCED = 0,
    IEC60870_LINK_LAYER_UNBALANCED = 1
} IEC60870_LinkLayerMode;

/* Reported per link address through IEC60870_LinkLayerStateChangedHandler whenever the link layer
   moves between these states. */
typedef enum {
    LL_STATE_IDLE,
    LL_STATE_ERROR,
    LL_STATE_BUSY,
    LL_STATE_AVAILABLE
} LinkLayerState;

typedef void (*IEC60870_LinkLayerStateChangedHandler)(void* parameter, int address, LinkLayerState newState);

/* Receives each raw frame as bytes. The sent flag tells outgoing frames from incoming ones. */
typedef void (*IEC60870_RawMessageHandler)(void* parameter, uint8_t* msg, int msgSize, bool sent);

typedef struct sCS101_AppLayerParameters* CS101_AppLayerParameters;

/* Both ends must agree on these sizes, because every offset inside an ASDU is derived from them.
   For example, COT 2, CA 2 and IOA 3 give a 6-octet header, and each non-sequence element starts
   with 3 address octets. */
struct sCS101_AppLayerParameters {
    int sizeOfTypeId;      /* always 1 */
    int sizeOfVSQ;         /* always 1 */
    int sizeOfCOT;         /* 1, or 2 with the originator address */
    int originatorAddress; /* written when sizeOfCOT == 2 */
    int sizeOfCA;          /* 1 or 2 */
    int sizeOfIOA;         /* 1, 2 or 3 */
    int maxSizeOfASDU;     /* largest ASDU built */
};

typedef struct sCS104_APCIParameters* CS104_APCIParameters;

/* Times in seconds. */
struct sCS104_APCIParameters {
    /* k is the largest number of unacknowledged I-format APDUs a sender may have outstanding. w is
       how many received I-format APDUs may pass before an acknowledgement is sent. */
    int k;
    int w;
    /* t0 limits connection establishment, t1 waits for acknowledgement of a sent APDU, t2 delays
       an acknowledgement when there is no data, and t3 starts a test frame on an idle link. */
    int t0;
    int t1;
    int t2;
    int t3;
};

/* The values are the type identification octet as sent on the wire. Numbers not listed here have
   no element size in the coder and cannot be decoded. */
typedef enum {
    M_SP_NA_1 = 1,
    M_SP_TA_1 = 2,
    M_DP_NA_1 = 3,
    M_DP_TA_1 = 4,
    M_ST_NA_1 = 5,
    M_ST_TA_1 = 6,
    M_BO_NA_1 = 7,
    M_BO_TA_1 = 8,
    M_ME_NA_1 = 9,
    M_ME_TA_1 = 10,
    M_ME_NB_1 = 11,
    M_ME_TB_1 = 12,
    M_ME_NC_1 = 13,
    M_ME_TC_1 = 14,
    M_IT_NA_1 = 15,
    M_IT_TA_1 = 16,
    M_EP_TA_1 = 17,
    M_EP_TB_1 = 18,
    M_EP_TC_1 = 19,
    M_PS_NA_1 = 20,
    M_ME_ND_1 = 21,
    M_SP_TB_1 = 30,
    M_DP_TB_1 = 31,
    M_ST_TB_1 = 32,
    M_BO_TB_1 = 33,
    M_ME_TD_1 = 34,
    M_ME_TE_1 = 35,
    M_ME_TF_1 = 36,
    M_IT_TB_1 = 37,
    M_EP_TD_1 = 38,
    M_EP_TE_1 = 39,
    M_EP_TF_1 = 40,
    S_IT_TC_1 = 41,
    C_SC_NA_1 = 45,
    C_DC_NA_1 = 46,
    C_RC_NA_1 = 47,
    C_SE_NA_1 = 48,
    C_SE_NB_1 = 49,
    C_SE_NC_1 = 50,
    C_BO_NA_1 = 51,
    C_SC_TA_1 = 58,
    C_DC_TA_1 = 59,
    C_RC_TA_1 = 60,
    C_SE_TA_1 = 61,
    C_SE_TB_1 = 62,
    C_SE_TC_1 = 63,
    C_BO_TA_1 = 64,
    M_EI_NA_1 = 70,
    S_CH_NA_1 = 81,
    S_RP_NA_1 = 82,
    S_AR_NA_1 = 83,
    S_KR_NA_1 = 84,
    S_KS_NA_1 = 85,
    S_KC_NA_1 = 86,
    S_ER_NA_1 = 87,
    S_US_NA_1 = 90,
    S_UQ_NA_1 = 91,
    S_UR_NA_1 = 92,
    S_UK_NA_1 = 93,
    S_UA_NA_1 = 94,
    S_UC_NA_1 = 95,
    C_IC_NA_1 = 100,
    C_CI_NA_1 = 101,
    C_RD_NA_1 = 102,
    C_CS_NA_1 = 103,
    C_TS_NA_1 = 104,
    C_RP_NA_1 = 105,
    C_CD_NA_1 = 106,
    C_TS_TA_1 = 107,
    P_ME_NA_1 = 110,
    P_ME_NB_1 = 111,
    P_ME_NC_1 = 112,
    P_AC_NA_1 = 113,
    F_FR_NA_1 = 120,
    F_SR_NA_1 = 121,
    F_SC_NA_1 = 122,
    F_LS_NA_1 = 123,
    F_AF_NA_1 = 124,
    F_SG_NA_1 = 125,
    F_DR_TA_1 = 126,
    F_SC_NB_1 = 127
} IEC60870_5_TypeID;

typedef IEC60870_5_TypeID TypeID;

/* Gives a readable name for a type ID, for logging. */
const char* TypeID_toString(TypeID self);

typedef struct sCS101_ASDU* CS101_ASDU;

/* Its first five fields mirror the internal ASDU struct, so a pointer to it can be used as a
   CS101_ASDU. The asdu and payload fields point into encodedData, which holds header plus payload
   and caps an ASDU at 256 octets. */
typedef struct {
    CS101_AppLayerParameters parameters;
    uint8_t* asdu;
    int asduHeaderLength;
    uint8_t* payload;
    int payloadSize;
    uint8_t encodedData[256];
} sCS101_StaticASDU;

typedef sCS101_StaticASDU* CS101_StaticASDU;

typedef struct sCP16Time2a* CP16Time2a;
struct sCP16Time2a {
    /* Elapsed milliseconds, stored little-endian. */
    uint8_t encodedValue[2];
};

typedef struct sCP24Time2a* CP24Time2a;
struct sCP24Time2a {
    /* Two millisecond octets (seconds times 1000 plus milliseconds), then minute with the invalid
       and substituted flags. */
    uint8_t encodedValue[3];
};

typedef struct sCP32Time2a* CP32Time2a;
struct sCP32Time2a {
    uint8_t encodedValue[4];
};

typedef struct sCP56Time2a* CP56Time2a;
struct sCP56Time2a {
    /* Millisecond pair, minute, hour with the summer flag, day of month with day of week, month,
       and two-digit year, in wire order. */
    uint8_t encodedValue[7];
};

typedef struct sBinaryCounterReading* BinaryCounterReading;
struct sBinaryCounterReading {
    /* Four octets of signed counter value, little-endian, then sequence number, carry, adjusted
       and invalid flags in the fifth octet. */
    uint8_t encodedValue[5];
};

typedef struct sFrame* Frame;

/* The COT occupies only the low six bits of its octet; the top two bits are the test and negative
   flags, so values above 63 cannot be stored. */
typedef enum {
    CS101_COT_PERIODIC = 1,
    CS101_COT_BACKGROUND_SCAN = 2,
    CS101_COT_SPONTANEOUS = 3,
    CS101_COT_INITIALIZED = 4,
    CS101_COT_REQUEST = 5,
    CS101_COT_ACTIVATION = 6,
    CS101_COT_ACTIVATION_CON = 7,
    CS101_COT_DEACTIVATION = 8,
    CS101_COT_DEACTIVATION_CON = 9,
    CS101_COT_ACTIVATION_TERMINATION = 10,
    CS101_COT_RETURN_INFO_REMOTE = 11,
    CS101_COT_RETURN_INFO_LOCAL = 12,
    CS101_COT_FILE_TRANSFER = 13,
    CS101_COT_AUTHENTICATION = 14,
    CS101_COT_MAINTENANCE_OF_AUTH_SESSION_KEY = 15,
    CS101_COT_MAINTENANCE_OF_USER_ROLE_AND_UPDATE_KEY = 16,
    CS101_COT_INTERROGATED_BY_STATION = 20,
    CS101_COT_INTERROGATED_BY_GROUP_1 = 21,
    CS101_COT_INTERROGATED_BY_GROUP_2 = 22,
    CS101_COT_INTERROGATED_BY_GROUP_3 = 23,
    CS101_COT_INTERROGATED_BY_GROUP_4 = 24,
    CS101_COT_INTERROGATED_BY_GROUP_5 = 25,
    CS101_COT_INTERROGATED_BY_GROUP_6 = 26,
    CS101_COT_INTERROGATED_BY_GROUP_7 = 27,
    CS101_COT_INTERROGATED_BY_GROUP_8 = 28,
    CS101_COT_INTERROGATED_BY_GROUP_9 = 29,
    CS101_COT_INTERROGATED_BY_GROUP_10 = 30,
    CS101_COT_INTERROGATED_BY_GROUP_11 = 31,
    CS101_COT_INTERROGATED_BY_GROUP_12 = 32,
    CS101_COT_INTERROGATED_BY_GROUP_13 = 33,
    CS101_COT_INTERROGATED_BY_GROUP_14 = 34,
    CS101_COT_INTERROGATED_BY_GROUP_15 = 35,
    CS101_COT_INTERROGATED_BY_GROUP_16 = 36,
    CS101_COT_REQUESTED_BY_GENERAL_COUNTER = 37,
    CS101_COT_REQUESTED_BY_GROUP_1_COUNTER = 38,
    CS101_COT_REQUESTED_BY_GROUP_2_COUNTER = 39,
    CS101_COT_REQUESTED_BY_GROUP_3_COUNTER = 40,
    CS101_COT_REQUESTED_BY_GROUP_4_COUNTER = 41,
    CS101_COT_UNKNOWN_TYPE_ID = 44,
    CS101_COT_UNKNOWN_COT = 45,
    CS101_COT_UNKNOWN_CA = 46,
    CS101_COT_UNKNOWN_IOA = 47
} CS101_CauseOfTransmission;

const char* CS101_CauseOfTransmission_toString(CS101_CauseOfTransmission self);

/* Turns the library's diagnostic printing on or off globally. */
void Lib60870_enableDebugOutput(bool value);
Lib60870VersionInfo Lib60870_getLibraryVersionInfo(void);

/* ASDU: data unit identifier plus information objects. */
bool CS101_ASDU_isTest(CS101_ASDU self);
/* Setters write straight into the encoded header octets of the ASDU, so they work on received
   views too and change the caller's buffer. */
void CS101_ASDU_setTest(CS101_ASDU self, bool value);
bool CS101_ASDU_isNegative(CS101_ASDU self);
void CS101_ASDU_setNegative(CS101_ASDU self, bool value);
/* Originator address, or -1 when the COT has one octet. */
int CS101_ASDU_getOA(CS101_ASDU self);
CS101_CauseOfTransmission CS101_ASDU_getCOT(CS101_ASDU self);
void CS101_ASDU_setCOT(CS101_ASDU self, CS101_CauseOfTransmission value);
int CS101_ASDU_getCA(CS101_ASDU self);
void CS101_ASDU_setCA(CS101_ASDU self, int ca);
IEC60870_5_TypeID CS101_ASDU_getTypeID(CS101_ASDU self);
void CS101_ASDU_setTypeID(CS101_ASDU self, IEC60870_5_TypeID typeId);
bool CS101_ASDU_isSequence(CS101_ASDU self);
void CS101_ASDU_setSequence(CS101_ASDU self, bool isSequence);
/* Read from the low seven bits of the VSQ octet, so it never exceeds 127. */
int CS101_ASDU_getNumberOfElements(CS101_ASDU self);
void CS101_ASDU_setNumberOfElements(CS101_ASDU self, int numberOfElements);
uint8_t* CS101_ASDU_getPayload(CS101_ASDU self);
int CS101_ASDU_getPayloadSize(CS101_ASDU self);
/* Appends raw octets after the current payload without touching the element count. It fails when
   the result would pass 256 octets in total. */
bool CS101_ASDU_addPayload(CS101_ASDU self, uint8_t* buffer, int size);
/* Frees the handle only. A received view leaves its message buffer with the caller. */
void CS101_ASDU_destroy(CS101_ASDU self);
/* Heap-allocates a static-sized ASDU and initialises its header, leaving the type ID zero until
   the first object is added. Returns NULL when allocation fails. */
CS101_ASDU CS101_ASDU_create(CS101_AppLayerParameters parameters, bool isSequence, CS101_CauseOfTransmission cot,
                             int oa, int ca, bool isTest, bool isNegative);
CS101_ASDU CS101_ASDU_initializeStatic(CS101_StaticASDU self, CS101_AppLayerParameters parameters, bool isSequence,
                                       CS101_CauseOfTransmission cot, int oa, int ca, bool isTest, bool isNegative);
/* A view over msg (not copied); NULL when msg is shorter than the header. */
CS101_ASDU CS101_ASDU_createFromBuffer(CS101_AppLayerParameters parameters, uint8_t* msg, int msgLength);
/* With clone NULL the copy is heap-allocated. Otherwise it is written into the given buffer.
   Either way the octets are copied, so the result no longer depends on the source message. */
CS101_ASDU CS101_ASDU_clone(CS101_ASDU self, CS101_StaticASDU clone);
/* Empties the payload and sets the count to zero, but keeps the type ID and the other header
   fields. */
void CS101_ASDU_removeAllElements(CS101_ASDU self);

#ifdef __cplusplus
}
#endif

#include "cs101_information_objects.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Appends the object's address (when needed) and octets. It fails on a type that differs from
   earlier elements, a gap in a sequence, a 128th element, or a size past maxSizeOfASDU. */
bool CS101_ASDU_addInformationObject(CS101_ASDU self, InformationObject io);
/* Decoded element on the heap (destroy it), or NULL when it cannot be
 * decoded from the bytes present. */
InformationObject CS101_ASDU_getElement(CS101_ASDU self, int index);
/* As above, decoding into io when not NULL (at least
 * InformationObject_getMaxSizeInMemory() bytes). */
InformationObject CS101_ASDU_getElementEx(CS101_ASDU self, InformationObject io, int index);

#ifdef __cplusplus
}
#endif
#endif
