/* Decodes arbitrary octets as an ASDU with every parameter size combination
 * chosen by the first octet; every element accessor must stay in bounds. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include "iec60870_common.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 300)
        return 0;
    struct sCS101_AppLayerParameters p = {1, 1, 1 + (data[0] & 1), 0, 1 + ((data[0] >> 1) & 1),
                                          1 + ((data[0] >> 2) % 3), 249};
    uint8_t* copy = malloc(size - 1 ? size - 1 : 1);
    memcpy(copy, data + 1, size - 1);
    CS101_ASDU a = CS101_ASDU_createFromBuffer(&p, copy, (int)size - 1);
    if (a) {
        (void)CS101_ASDU_getCA(a);
        (void)CS101_ASDU_getOA(a);
        for (int i = 0; i < 130; i++) {
            InformationObject io = CS101_ASDU_getElement(a, i);
            if (io) {
                (void)InformationObject_getObjectAddress(io);
                InformationObject_destroy(io);
            }
        }
        sCS101_StaticASDU clone;
        CS101_ASDU c = CS101_ASDU_clone(a, &clone);
        if (c)
            (void)CS101_ASDU_getNumberOfElements(c);
        CS101_ASDU_destroy(a);
    }
    free(copy);
    return 0;
}
