#ifndef IEC60870_MASTER_H_
#define IEC60870_MASTER_H_

#include "iec60870_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called for each received ASDU; the ASDU is valid only during the call.
 * address: link address of the sender (CS101 unbalanced), 0 (balanced), -1 (CS104). */
typedef bool (*CS101_ASDUReceivedHandler)(void* parameter, int address, CS101_ASDU asdu);

#ifdef __cplusplus
}
#endif
#endif
