/* ASDU coding: data unit identifier and information objects, with the
 * application-layer parameter sizes (COT 1-2, CA 1-2, IOA 1-3 octets). */
#include <stdlib.h>
#include <string.h>
#include "apl_internal.h"

/* The SQ bit of the VSQ octet; when set, only the first element carries an address and the rest
   follow consecutively. */
#define VSQ_SQ 0x80
#define COT_TEST 0x80
#define COT_NEGATIVE 0x40

/* Type ID and VSQ take one octet each, then COT and CA. For example, COT 2 and CA 2 give 6 header
   octets and COT 1 with CA 1 gives 4. */
static inline int header_length(CS101_AppLayerParameters p) { return 2 + p->sizeOfCOT + p->sizeOfCA; }

bool CS101_ASDU_isTest(CS101_ASDU self) { return self->asdu[2] & COT_TEST; }
bool CS101_ASDU_isNegative(CS101_ASDU self) { return self->asdu[2] & COT_NEGATIVE; }
static inline void set_cot_flag(CS101_ASDU self, uint8_t bit, bool v)
{
    self->asdu[2] = v ? (uint8_t)(self->asdu[2] | bit) : (uint8_t)(self->asdu[2] & ~bit);
}
void CS101_ASDU_setTest(CS101_ASDU self, bool value) { set_cot_flag(self, COT_TEST, value); }
void CS101_ASDU_setNegative(CS101_ASDU self, bool value) { set_cot_flag(self, COT_NEGATIVE, value); }

/* The originator address is the second COT octet, which exists only when sizeOfCOT is 2. */
int CS101_ASDU_getOA(CS101_ASDU self) { return self->parameters->sizeOfCOT < 2 ? -1 : self->asdu[3]; }
CS101_CauseOfTransmission CS101_ASDU_getCOT(CS101_ASDU self)
{
    /* The mask drops the test and negative bits that share this octet. */
    return (CS101_CauseOfTransmission)(self->asdu[2] & 0x3f);
}
void CS101_ASDU_setCOT(CS101_ASDU self, CS101_CauseOfTransmission value)
{
    /* Keeps the test and negative flags while replacing the cause. */
    self->asdu[2] = (uint8_t)((self->asdu[2] & 0xc0) | (value & 0x3f));
}

int CS101_ASDU_getCA(CS101_ASDU self)
{
    /* The CA follows the COT, little-endian. With sizeOfCOT 2 it starts at octet 4. */
    return get_uint(self->asdu + 2 + self->parameters->sizeOfCOT, self->parameters->sizeOfCA);
}
void CS101_ASDU_setCA(CS101_ASDU self, int ca)
{
    /* Out-of-range addresses are clamped rather than truncated. With a one-octet CA, 300 becomes
       255 and -5 becomes 0. */
    int max = self->parameters->sizeOfCA == 1 ? 255 : 65535;
    ca = ca < 0 ? 0 : ca > max ? max : ca;
    put_uint(self->asdu + 2 + self->parameters->sizeOfCOT, self->parameters->sizeOfCA, ca);
}

IEC60870_5_TypeID CS101_ASDU_getTypeID(CS101_ASDU self) { return (IEC60870_5_TypeID)self->asdu[0]; }
void CS101_ASDU_setTypeID(CS101_ASDU self, IEC60870_5_TypeID typeId) { self->asdu[0] = (uint8_t)typeId; }
bool CS101_ASDU_isSequence(CS101_ASDU self) { return self->asdu[1] & VSQ_SQ; }
void CS101_ASDU_setSequence(CS101_ASDU self, bool isSequence)
{
    /* Clearing masks with 0x7f so the element count in the same octet survives. */
    self->asdu[1] = isSequence ? (uint8_t)(self->asdu[1] | VSQ_SQ) : (uint8_t)(self->asdu[1] & 0x7f);
}
int CS101_ASDU_getNumberOfElements(CS101_ASDU self) { return self->asdu[1] & 0x7f; }
void CS101_ASDU_setNumberOfElements(CS101_ASDU self, int numberOfElements)
{
    /* Counts wrap modulo 128, so callers must keep them at 127 or below. */
    self->asdu[1] = (uint8_t)((self->asdu[1] & VSQ_SQ) | (numberOfElements & 0x7f));
}
uint8_t* CS101_ASDU_getPayload(CS101_ASDU self) { return self->payload; }
int CS101_ASDU_getPayloadSize(CS101_ASDU self) { return self->payloadSize; }

bool CS101_ASDU_addPayload(CS101_ASDU self, uint8_t* buffer, int size)
{
    /* Checks only the 256-octet buffer size, not the maxSizeOfASDU parameter that element adds
       obey. */
    if (size < 0 || self->asduHeaderLength + self->payloadSize + size > 256)
        return false;
    memcpy(self->payload + self->payloadSize, buffer, (size_t)size);
    self->payloadSize += size;
    return true;
}

/* Suits handles from create, clone without a buffer and createFromBuffer, which all come from
   malloc; a caller's static buffer must not be passed. */
void CS101_ASDU_destroy(CS101_ASDU self) { free(self); }

CS101_ASDU CS101_ASDU_initializeStatic(CS101_StaticASDU self, CS101_AppLayerParameters parameters, bool isSequence,
                                       CS101_CauseOfTransmission cot, int oa, int ca, bool isTest, bool isNegative)
{
    /* The cast relies on the static struct starting with the same five fields as the internal
       ASDU. */
    CS101_ASDU asdu = (CS101_ASDU)self;
    asdu->parameters = parameters;
    asdu->asdu = self->encodedData;
    asdu->asduHeaderLength = header_length(parameters);
    asdu->payload = self->encodedData + asdu->asduHeaderLength;
    asdu->payloadSize = 0;
    /* Zeroing the header first lets the flag setters below OR into clean octets. It also leaves
       the type ID and element count at zero. */
    memset(self->encodedData, 0, (size_t)asdu->asduHeaderLength);
    CS101_ASDU_setSequence(asdu, isSequence);
    CS101_ASDU_setCOT(asdu, cot);
    CS101_ASDU_setTest(asdu, isTest);
    CS101_ASDU_setNegative(asdu, isNegative);
    /* The OA is stored only when the COT has a second octet and is truncated to 8 bits; with one
       COT octet it is dropped. */
    if (parameters->sizeOfCOT > 1)
        self->encodedData[3] = (uint8_t)oa;
    CS101_ASDU_setCA(asdu, ca);
    return asdu;
}

CS101_ASDU CS101_ASDU_create(CS101_AppLayerParameters parameters, bool isSequence, CS101_CauseOfTransmission cot,
                             int oa, int ca, bool isTest, bool isNegative)
{
    /* Allocates the full static struct so that the 256-octet encoding buffer comes with the
       handle. */
    CS101_StaticASDU self = malloc(sizeof(*self));
    if (!self)
        return NULL;
    return CS101_ASDU_initializeStatic(self, parameters, isSequence, cot, oa, ca, isTest, isNegative);
}

CS101_ASDU CS101_ASDU_createFromBuffer(CS101_AppLayerParameters parameters, uint8_t* msg, int msgLength)
{
    int hl = header_length(parameters);
    if (msgLength < hl)
        return NULL;
    /* Allocates only the five-field view. msg is not copied and must outlive the handle. */
    CS101_ASDU self = malloc(sizeof(*self));
    if (!self)
        return NULL;
    *self = (struct sCS101_ASDU){parameters, msg, hl, msg + hl, msgLength - hl};
    return self;
}

CS101_ASDU CS101_ASDU_clone(CS101_ASDU self, CS101_StaticASDU clone)
{
    int len = self->asduHeaderLength + self->payloadSize;
    /* A view over a message longer than 256 octets cannot fit the static buffer, so cloning fails
       instead of overrunning. */
    if (len > 256)
        return NULL;
    if (!clone && !(clone = malloc(sizeof(*clone))))
        return NULL;
    CS101_ASDU c = (CS101_ASDU)clone;
    /* memmove tolerates overlap between source and destination, such as cloning an ASDU into its
       own buffer. */
    memmove(clone->encodedData, self->asdu, (size_t)len);
    c->parameters = self->parameters;
    c->asdu = clone->encodedData;
    c->asduHeaderLength = self->asduHeaderLength;
    c->payload = clone->encodedData + self->asduHeaderLength;
    c->payloadSize = self->payloadSize;
    return c;
}

void CS101_ASDU_removeAllElements(CS101_ASDU self)
{
    self->payloadSize = 0;
    CS101_ASDU_setNumberOfElements(self, 0);
}

bool CS101_ASDU_addInformationObject(CS101_ASDU self, InformationObject io)
{
    /* The element count in the VSQ is the only record of how many objects were added, so payload
       and count must be changed together. */
    int count = CS101_ASDU_getNumberOfElements(self);
    int ioa_size = self->parameters->sizeOfIOA;
    bool seq = CS101_ASDU_isSequence(self);

    if (io->size < 0 || count >= 127)
        return false;
    if (count == 0)
        CS101_ASDU_setTypeID(self, io->type);
    else if (CS101_ASDU_getTypeID(self) != io->type)
        return false;
    /* A sequence holds consecutive addresses: with the first IOA 100 and two elements present, the
       next must be 102. */
    if (seq && count > 0 && io->objectAddress != get_uint(self->payload, ioa_size) + count)
        return false;

    /* Only the first element of a sequence carries its address. With IOA 3 and a 5-octet short
       float, the first add needs 8 octets and later ones 5. */
    int need = (seq && count > 0 ? 0 : ioa_size) + io->size;
    int max = self->parameters->maxSizeOfASDU;
    /* A missing or oversized limit falls back to the 256-octet buffer. */
    if (max > 256 || max <= 0)
        max = 256;
    if (self->asduHeaderLength + self->payloadSize + need > max)
        return false;

    uint8_t* p = self->payload + self->payloadSize;
    if (!(seq && count > 0)) {
        put_uint(p, ioa_size, io->objectAddress);
        p += ioa_size;
    }
    memcpy(p, io->data, (size_t)io->size);
    self->payloadSize += need;
    CS101_ASDU_setNumberOfElements(self, count + 1);
    return true;
}

InformationObject CS101_ASDU_getElementEx(CS101_ASDU self, InformationObject io, int index)
{
    TypeID type = CS101_ASDU_getTypeID(self);
    int size = io_element_size(type);
    int ioa_size = self->parameters->sizeOfIOA;
    int offset, ioa;

    /* Unknown types, whose size is -1, and IOA sizes outside 1 to 3 cannot be located in the
       payload, so they give NULL. */
    if (size < 0 || index < 0 || index > 127 || ioa_size < 1 || ioa_size > 3)
        return NULL;
    /* These commands carry one object; the upstream library ignores the index. */
    if (type == C_IC_NA_1 || type == C_CI_NA_1 || type == C_RD_NA_1 || type == C_CS_NA_1)
        index = 0;

    /* Commands are read as one address per element even when the SQ bit is set. */
    if (CS101_ASDU_isSequence(self) && !io_type_is_command(type)) {
        /* In a sequence the single leading IOA is skipped. With IOA 3 and element size 5, index 2
           sits at offset 13 and its address is the first IOA plus 2. */
        offset = ioa_size + index * size;
        if (offset + size > self->payloadSize)
            return NULL;
        ioa = get_uint(self->payload, ioa_size) + index;
    } else {
        /* Each element repeats its IOA. With IOA 3 and size 5, index 2 starts at 16, its address
           fills octets 16 to 18, and its data starts at 19. */
        offset = index * (ioa_size + size);
        if (offset + ioa_size + size > self->payloadSize)
            return NULL;
        ioa = get_uint(self->payload + offset, ioa_size);
        offset += ioa_size;
    }

    /* A NULL io makes io_init allocate, which is how getElement returns a heap object. */
    struct sInformationObject* obj = io_init(io, ioa, type);
    if (obj)
        memcpy(obj->data, self->payload + offset, (size_t)size);
    return obj;
}

InformationObject CS101_ASDU_getElement(CS101_ASDU self, int index)
{
    /* The caller owns and must destroy the returned object. */
    return CS101_ASDU_getElementEx(self, NULL, index);
}

CS101_ASDU apl_command_asdu(CS101_StaticASDU buf, CS101_AppLayerParameters p, CS101_CauseOfTransmission cot, int ca,
                            InformationObject io)
{
    /* Commands go out as a single non-sequence element, without the test or negative flags, and
       with the configured originator address. */
    CS101_ASDU a = CS101_ASDU_initializeStatic(buf, p, false, cot, p->originatorAddress, ca, false, false);
    if (!CS101_ASDU_addInformationObject(a, io))
        return NULL;
    return a;
}
