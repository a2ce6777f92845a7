#ifndef APL_INTERNAL_H_
#define APL_INTERNAL_H_

#include <stdint.h>
#include <stdbool.h>
#include "iec60870_common.h"

/* Largest information element (without IOA) of any type the library knows. */
#define IO_MAX_ELEMENT_SIZE 12

/* One storage shape for every type: the element octets as on the wire. Time-
 * tagged types keep the untimed octets in front, so the casts between a
 * timed handle and its base handle read the same fields. */
struct sInformationObject {
    int objectAddress;
    TypeID type;
    int size;
    uint8_t data[IO_MAX_ELEMENT_SIZE];
};

#define IO(x) ((struct sInformationObject*)(x))

/* Received and built ASDUs share this prefix of sCS101_StaticASDU. */
struct sCS101_ASDU {
    CS101_AppLayerParameters parameters;
    uint8_t* asdu;
    int asduHeaderLength;
    uint8_t* payload;
    int payloadSize;
};

/* Element octets of a type, or -1 when the type is unknown. */
int io_element_size(TypeID type);
/* Commands, parameters and system types are never encoded as a sequence. */
bool io_type_is_command(TypeID type);
/* Resets storage (or allocates it when NULL) as an object of the type. */
struct sInformationObject* io_init(void* self, int ioa, TypeID type);

/* One command object as a single-element ASDU in buf, with the OA of p;
 * NULL if it does not fit. */
CS101_ASDU apl_command_asdu(CS101_StaticASDU buf, CS101_AppLayerParameters p, CS101_CauseOfTransmission cot, int ca,
                            InformationObject io);

static inline uint16_t get_u16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
static inline void put_u16(uint8_t* p, unsigned v) { p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); }
static inline uint32_t get_u32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static inline void put_u32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); p[2] = (uint8_t)(v >> 16); p[3] = (uint8_t)(v >> 24);
}

/* Little-endian unsigned field of 1 to 3 octets. */
static inline int get_uint(const uint8_t* p, int size)
{
    int v = 0;
    for (int i = size - 1; i >= 0; i--)
        v = (v << 8) | p[i];
    return v;
}
static inline void put_uint(uint8_t* p, int size, int v)
{
    for (int i = 0; i < size; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

#endif
