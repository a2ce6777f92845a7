#ifndef LINK_LAYER_PARAMETERS_H_
#define LINK_LAYER_PARAMETERS_H_

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sLinkLayerParameters* LinkLayerParameters;

struct sLinkLayerParameters {
    int addressLength;     /* link address octets: 0, 1 or 2 */
    int timeoutForAck;     /* ms before a request is repeated */
    int timeoutRepeat;     /* ms after the first send until the link is in error */
    bool useSingleCharACK; /* answer ACK (and "no data") with E5 */
    int timeoutLinkState;  /* ms before retrying the link status request */
};

#ifdef __cplusplus
}
#endif
#endif
