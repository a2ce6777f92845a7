/* Information objects: construction from values and accessors over the
 * element octets as they travel on the wire. */
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include "apl_internal.h"

/* Element octets without the IOA, indexed by type ID. Zero marks an unknown type except for
   C_RD_NA_1, which carries only an address. For example, M_ME_TF_1 is 4 float + 1 QDS + 7 time =
   12. */
static const int8_t element_sizes[128] = {
    [M_SP_NA_1] = 1, [M_SP_TA_1] = 4, [M_DP_NA_1] = 1, [M_DP_TA_1] = 4, [M_ST_NA_1] = 2, [M_ST_TA_1] = 5,
    [M_BO_NA_1] = 5, [M_BO_TA_1] = 8, [M_ME_NA_1] = 3, [M_ME_TA_1] = 6, [M_ME_NB_1] = 3, [M_ME_TB_1] = 6,
    [M_ME_NC_1] = 5, [M_ME_TC_1] = 8, [M_IT_NA_1] = 5, [M_IT_TA_1] = 8, [M_EP_TA_1] = 6, [M_EP_TB_1] = 7,
    [M_EP_TC_1] = 7, [M_PS_NA_1] = 5, [M_ME_ND_1] = 2,
    [M_SP_TB_1] = 8, [M_DP_TB_1] = 8, [M_ST_TB_1] = 9, [M_BO_TB_1] = 12, [M_ME_TD_1] = 10, [M_ME_TE_1] = 10,
    [M_ME_TF_1] = 12, [M_IT_TB_1] = 12, [M_EP_TD_1] = 10, [M_EP_TE_1] = 11, [M_EP_TF_1] = 11,
    [C_SC_NA_1] = 1, [C_DC_NA_1] = 1, [C_RC_NA_1] = 1, [C_SE_NA_1] = 3, [C_SE_NB_1] = 3, [C_SE_NC_1] = 5,
    [C_BO_NA_1] = 4, [C_SC_TA_1] = 8, [C_DC_TA_1] = 8, [C_RC_TA_1] = 8, [C_SE_TA_1] = 10, [C_SE_TB_1] = 10,
    [C_SE_TC_1] = 12, [C_BO_TA_1] = 11,
    [M_EI_NA_1] = 1, [C_IC_NA_1] = 1, [C_CI_NA_1] = 1, [C_RD_NA_1] = 0, [C_CS_NA_1] = 7, [C_TS_NA_1] = 2,
    [C_RP_NA_1] = 1, [C_CD_NA_1] = 2, [C_TS_TA_1] = 9, [P_ME_NA_1] = 3, [P_ME_NB_1] = 3, [P_ME_NC_1] = 5,
    [P_AC_NA_1] = 1,
};

int io_element_size(TypeID type)
{
    /* The unsigned cast also rejects negative values before the table is indexed. */
    if ((unsigned)type >= 128)
        return -1;
    if (element_sizes[type] == 0 && type != C_RD_NA_1)
        return -1;
    return element_sizes[type];
}

bool io_type_is_command(TypeID type)
{
    /* Every ID from 45 up counts as a command here, including end of initialisation (70) and the
       system and parameter types. */
    return type >= C_SC_NA_1;
}

struct sInformationObject* io_init(void* self, int ioa, TypeID type)
{
    /* Caller storage must be at least InformationObject_getMaxSizeInMemory() bytes, because the
       whole struct is cleared. */
    struct sInformationObject* io = self ? self : malloc(sizeof(*io));
    if (!io)
        return NULL;
    /* Zeroing the data leaves any field a constructor does not set, such as a missing time tag, as
       zero octets. */
    memset(io, 0, sizeof(*io));
    io->objectAddress = ioa;
    io->type = type;
    /* An unknown type gets size -1, which CS101_ASDU_addInformationObject rejects. */
    io->size = io_element_size(type);
    return io;
}

int InformationObject_getMaxSizeInMemory(void) { return (int)sizeof(struct sInformationObject); }
int InformationObject_getObjectAddress(InformationObject self) { return self->objectAddress; }
TypeID InformationObject_getType(InformationObject self) { return self->type; }
/* Only for heap objects from a create call with NULL storage or from CS101_ASDU_getElement. */
void InformationObject_destroy(InformationObject self) { free(self); }

/* Every typed destroy is a plain free of the one allocation that holds the element data. */
#define DESTROY(cls) void cls##_destroy(cls self) { free(self); }
/* Returns a pointer into the object's data, not a copy, so it is valid only as long as the object
   and changes made through it alter the object. */
#define TIMESTAMP(cls, tt, offset) \
    tt cls##_getTimestamp(cls self) { return (tt)(IO(self)->data + (offset)); }

/* A NULL time or a failed allocation leaves the zeroed octets, so a create call can skip the time
   tag. */
static inline void put_time(struct sInformationObject* io, int offset, const void* t, int size)
{
    if (io && t)
        memcpy(io->data + offset, t, (size_t)size);
}

/* Normalized values: raw int16 / 32768. */
float NormalizedValue_fromScaled(int scaledValue)
{
    /* Clamping to the int16 range keeps the result within -1.0 to just under 1.0. For example,
       16384 gives 0.5. */
    if (scaledValue > 32767)
        scaledValue = 32767;
    if (scaledValue < -32768)
        scaledValue = -32768;
    return (float)scaledValue / 32768.0f;
}

int NormalizedValue_toScaled(float normalizedValue)
{
    /* 1.0 itself cannot be stored, so it is clamped to 32767/32768, which scales to 32767; -1.0
       scales to -32768. */
    if (normalizedValue > 32767.0f / 32768.0f)
        normalizedValue = 32767.0f / 32768.0f;
    if (normalizedValue < -1.0f)
        normalizedValue = -1.0f;
    /* Rounding to nearest, not truncation: 0.49999 becomes 16384. */
    return (int)lroundf(normalizedValue * 32768.0f);
}

/* The two octets are read as signed, so 0x8000 gives -1.0. */
static inline float get_nva(const uint8_t* p) { return (float)(int16_t)get_u16(p) / 32768.0f; }
static inline void put_nva(uint8_t* p, float v) { put_u16(p, (unsigned)NormalizedValue_toScaled(v)); }

/* Copies the bit pattern through a uint32 to avoid aliasing, with the wire order fixed as
   little-endian whatever the host order. */
static inline float get_float(const uint8_t* p)
{
    uint32_t u = get_u32(p);
    float f;
    memcpy(&f, &u, sizeof(f));
    return f;
}
static inline void put_float(uint8_t* p, float f)
{
    uint32_t u;
    memcpy(&u, &f, sizeof(u));
    put_u32(p, u);
}

/* Single point: SIQ */
static struct sInformationObject* sp_init(void* self, TypeID t, int ioa, bool value, QualityDescriptor q)
{
    /* The value is bit 0 and only the high four bits of the quality are kept, since the low bits
       of this octet belong to the value. */
    struct sInformationObject* io = io_init(self, ioa, t);
    if (io)
        io->data[0] = (uint8_t)((q & 0xf0) | (value ? 1 : 0));
    return io;
}
SinglePointInformation SinglePointInformation_create(SinglePointInformation self, int ioa, bool value,
                                                     QualityDescriptor quality)
{
    return (SinglePointInformation)sp_init(self, M_SP_NA_1, ioa, value, quality);
}
SinglePointWithCP24Time2a SinglePointWithCP24Time2a_create(SinglePointWithCP24Time2a self, int ioa, bool value,
                                                           QualityDescriptor quality, const CP24Time2a timestamp)
{
    /* The time tag follows the one-octet SIQ. */
    struct sInformationObject* io = sp_init(self, M_SP_TA_1, ioa, value, quality);
    put_time(io, 1, timestamp, 3);
    return (SinglePointWithCP24Time2a)io;
}
SinglePointWithCP56Time2a SinglePointWithCP56Time2a_create(SinglePointWithCP56Time2a self, int ioa, bool value,
                                                           QualityDescriptor quality, const CP56Time2a timestamp)
{
    struct sInformationObject* io = sp_init(self, M_SP_TB_1, ioa, value, quality);
    put_time(io, 1, timestamp, 7);
    return (SinglePointWithCP56Time2a)io;
}
/* Timed variants share this layout, so their handles can be passed to the untimed getters. */
bool SinglePointInformation_getValue(SinglePointInformation self) { return IO(self)->data[0] & 0x01; }
QualityDescriptor SinglePointInformation_getQuality(SinglePointInformation self) { return IO(self)->data[0] & 0xf0; }
TIMESTAMP(SinglePointWithCP24Time2a, CP24Time2a, 1)
TIMESTAMP(SinglePointWithCP56Time2a, CP56Time2a, 1)
DESTROY(SinglePointInformation)
DESTROY(SinglePointWithCP24Time2a)
DESTROY(SinglePointWithCP56Time2a)

/* Double point: DIQ */
static struct sInformationObject* dp_init(void* self, TypeID t, int ioa, DoublePointValue v, QualityDescriptor q)
{
    struct sInformationObject* io = io_init(self, ioa, t);
    /* Two value bits allow the four double-point states; the higher bits of the value are dropped. */
    if (io)
        io->data[0] = (uint8_t)((q & 0xf0) | (v & 0x03));
    return io;
}
DoublePointInformation DoublePointInformation_create(DoublePointInformation self, int ioa, DoublePointValue value,
                                                     QualityDescriptor quality)
{
    return (DoublePointInformation)dp_init(self, M_DP_NA_1, ioa, value, quality);
}
DoublePointWithCP24Time2a DoublePointWithCP24Time2a_create(DoublePointWithCP24Time2a self, int ioa,
                                                           DoublePointValue value, QualityDescriptor quality,
                                                           const CP24Time2a timestamp)
{
    struct sInformationObject* io = dp_init(self, M_DP_TA_1, ioa, value, quality);
    put_time(io, 1, timestamp, 3);
    return (DoublePointWithCP24Time2a)io;
}
DoublePointWithCP56Time2a DoublePointWithCP56Time2a_create(DoublePointWithCP56Time2a self, int ioa,
                                                           DoublePointValue value, QualityDescriptor quality,
                                                           const CP56Time2a timestamp)
{
    struct sInformationObject* io = dp_init(self, M_DP_TB_1, ioa, value, quality);
    put_time(io, 1, timestamp, 7);
    return (DoublePointWithCP56Time2a)io;
}
DoublePointValue DoublePointInformation_getValue(DoublePointInformation self)
{
    return (DoublePointValue)(IO(self)->data[0] & 0x03);
}
QualityDescriptor DoublePointInformation_getQuality(DoublePointInformation self) { return IO(self)->data[0] & 0xf0; }
TIMESTAMP(DoublePointWithCP24Time2a, CP24Time2a, 1)
TIMESTAMP(DoublePointWithCP56Time2a, CP56Time2a, 1)
DESTROY(DoublePointInformation)
DESTROY(DoublePointWithCP24Time2a)
DESTROY(DoublePointWithCP56Time2a)

/* Step position: VTI (7-bit signed value, bit 7 transient), QDS */
static struct sInformationObject* st_init(void* self, TypeID t, int ioa, int value, bool transient,
                                          QualityDescriptor q)
{
    struct sInformationObject* io = io_init(self, ioa, t);
    if (io) {
        /* The value is cut to seven bits: -1 is stored as 0x7f and 64 reads back as -64. */
        io->data[0] = (uint8_t)((value & 0x7f) | (transient ? 0x80 : 0));
        io->data[1] = q;
    }
    return io;
}
StepPositionInformation StepPositionInformation_create(StepPositionInformation self, int ioa, int value,
                                                       bool isTransient, QualityDescriptor quality)
{
    return (StepPositionInformation)st_init(self, M_ST_NA_1, ioa, value, isTransient, quality);
}
StepPositionWithCP24Time2a StepPositionWithCP24Time2a_create(StepPositionWithCP24Time2a self, int ioa, int value,
                                                             bool isTransient, QualityDescriptor quality,
                                                             const CP24Time2a timestamp)
{
    struct sInformationObject* io = st_init(self, M_ST_TA_1, ioa, value, isTransient, quality);
    /* The time tag follows the VTI and QDS octets. */
    put_time(io, 2, timestamp, 3);
    return (StepPositionWithCP24Time2a)io;
}
StepPositionWithCP56Time2a StepPositionWithCP56Time2a_create(StepPositionWithCP56Time2a self, int ioa, int value,
                                                             bool isTransient, QualityDescriptor quality,
                                                             const CP56Time2a timestamp)
{
    struct sInformationObject* io = st_init(self, M_ST_TB_1, ioa, value, isTransient, quality);
    put_time(io, 2, timestamp, 7);
    return (StepPositionWithCP56Time2a)io;
}
/* Same object address as InformationObject_getObjectAddress, offered on the step-position type. */
int StepPositionInformation_getObjectAddress(StepPositionInformation self) { return IO(self)->objectAddress; }
int StepPositionInformation_getValue(StepPositionInformation self)
{
    int v = IO(self)->data[0] & 0x7f;
    /* Sign-extends the seven-bit field: 0x7f gives -1 and 63 stays 63. */
    return v >= 64 ? v - 128 : v;
}
bool StepPositionInformation_isTransient(StepPositionInformation self) { return IO(self)->data[0] & 0x80; }
QualityDescriptor StepPositionInformation_getQuality(StepPositionInformation self) { return IO(self)->data[1]; }
TIMESTAMP(StepPositionWithCP24Time2a, CP24Time2a, 2)
TIMESTAMP(StepPositionWithCP56Time2a, CP56Time2a, 2)
DESTROY(StepPositionInformation)
DESTROY(StepPositionWithCP24Time2a)
DESTROY(StepPositionWithCP56Time2a)

/* Bit string of 32 bits: BSI, QDS */
static struct sInformationObject* bo_init(void* self, TypeID t, int ioa, uint32_t value, QualityDescriptor q)
{
    struct sInformationObject* io = io_init(self, ioa, t);
    if (io) {
        /* The 32 bits go little-endian, followed by QDS at octet 4 and any time tag at 5. */
        put_u32(io->data, value);
        io->data[4] = q;
    }
    return io;
}
BitString32 BitString32_create(BitString32 self, int ioa, uint32_t value)
{
    /* These forms take no quality and store IEC60870_QUALITY_GOOD. */
    return (BitString32)bo_init(self, M_BO_NA_1, ioa, value, IEC60870_QUALITY_GOOD);
}
BitString32 BitString32_createEx(BitString32 self, int ioa, uint32_t value, QualityDescriptor quality)
{
    return (BitString32)bo_init(self, M_BO_NA_1, ioa, value, quality);
}
Bitstring32WithCP24Time2a Bitstring32WithCP24Time2a_createEx(Bitstring32WithCP24Time2a self, int ioa,
                                                             uint32_t value, QualityDescriptor quality,
                                                             const CP24Time2a timestamp)
{
    struct sInformationObject* io = bo_init(self, M_BO_TA_1, ioa, value, quality);
    put_time(io, 5, timestamp, 3);
    return (Bitstring32WithCP24Time2a)io;
}
Bitstring32WithCP24Time2a Bitstring32WithCP24Time2a_create(Bitstring32WithCP24Time2a self, int ioa, uint32_t value,
                                                           const CP24Time2a timestamp)
{
    return Bitstring32WithCP24Time2a_createEx(self, ioa, value, IEC60870_QUALITY_GOOD, timestamp);
}
Bitstring32WithCP56Time2a Bitstring32WithCP56Time2a_createEx(Bitstring32WithCP56Time2a self, int ioa,
                                                             uint32_t value, QualityDescriptor quality,
                                                             const CP56Time2a timestamp)
{
    struct sInformationObject* io = bo_init(self, M_BO_TB_1, ioa, value, quality);
    put_time(io, 5, timestamp, 7);
    return (Bitstring32WithCP56Time2a)io;
}
Bitstring32WithCP56Time2a Bitstring32WithCP56Time2a_create(Bitstring32WithCP56Time2a self, int ioa, uint32_t value,
                                                           const CP56Time2a timestamp)
{
    return Bitstring32WithCP56Time2a_createEx(self, ioa, value, IEC60870_QUALITY_GOOD, timestamp);
}
uint32_t BitString32_getValue(BitString32 self) { return get_u32(IO(self)->data); }
QualityDescriptor BitString32_getQuality(BitString32 self) { return IO(self)->data[4]; }
TIMESTAMP(Bitstring32WithCP24Time2a, CP24Time2a, 5)
TIMESTAMP(Bitstring32WithCP56Time2a, CP56Time2a, 5)
DESTROY(BitString32)
DESTROY(Bitstring32WithCP24Time2a)
DESTROY(Bitstring32WithCP56Time2a)

/* Measured value, normalized: NVA, QDS */
static struct sInformationObject* nva_init(void* self, TypeID t, int ioa, float value, QualityDescriptor q)
{
    struct sInformationObject* io = io_init(self, ioa, t);
    if (io) {
        /* The value is stored as a scaled int16, so precision is 1/32768 and out-of-range input is
           clamped. */
        put_nva(io->data, value);
        /* QDS follows the two value octets, and any time tag starts at 3. */
        io->data[2] = q;
    }
    return io;
}
MeasuredValueNormalized MeasuredValueNormalized_create(MeasuredValueNormalized self, int ioa, float value,
                                                       QualityDescriptor quality)
{
    return (MeasuredValueNormalized)nva_init(self, M_ME_NA_1, ioa, value, quality);
}
MeasuredValueNormalizedWithCP24Time2a MeasuredValueNormalizedWithCP24Time2a_create(
    MeasuredValueNormalizedWithCP24Time2a self, int ioa, float value, QualityDescriptor quality,
    const CP24Time2a timestamp)
{
    struct sInformationObject* io = nva_init(self, M_ME_TA_1, ioa, value, quality);
    put_time(io, 3, timestamp, 3);
    return (MeasuredValueNormalizedWithCP24Time2a)io;
}
MeasuredValueNormalizedWithCP56Time2a MeasuredValueNormalizedWithCP56Time2a_create(
    MeasuredValueNormalizedWithCP56Time2a self, int ioa, float value, QualityDescriptor quality,
    const CP56Time2a timestamp)
{
    struct sInformationObject* io = nva_init(self, M_ME_TD_1, ioa, value, quality);
    put_time(io, 3, timestamp, 7);
    return (MeasuredValueNormalizedWithCP56Time2a)io;
}
float MeasuredValueNormalized_getValue(MeasuredValueNormalized self) { return get_nva(IO(self)->data); }
QualityDescriptor MeasuredValueNormalized_getQuality(MeasuredValueNormalized self) { return IO(self)->data[2]; }
TIMESTAMP(MeasuredValueNormalizedWithCP24Time2a, CP24Time2a, 3)
TIMESTAMP(MeasuredValueNormalizedWithCP56Time2a, CP56Time2a, 3)
DESTROY(MeasuredValueNormalized)
DESTROY(MeasuredValueNormalizedWithCP24Time2a)
DESTROY(MeasuredValueNormalizedWithCP56Time2a)

/* Measured value, scaled: SVA, QDS */
static struct sInformationObject* sva_init(void* self, TypeID t, int ioa, int value, QualityDescriptor q)
{
    struct sInformationObject* io = io_init(self, ioa, t);
    if (io) {
        /* Only the low 16 bits are kept: 40000 is stored as 0x9C40 and reads back as -25536. */
        put_u16(io->data, (unsigned)value);
        io->data[2] = q;
    }
    return io;
}
MeasuredValueScaled MeasuredValueScaled_create(MeasuredValueScaled self, int ioa, int value,
                                               QualityDescriptor quality)
{
    return (MeasuredValueScaled)sva_init(self, M_ME_NB_1, ioa, value, quality);
}
MeasuredValueScaledWithCP24Time2a MeasuredValueScaledWithCP24Time2a_create(MeasuredValueScaledWithCP24Time2a self,
                                                                           int ioa, int value,
                                                                           QualityDescriptor quality,
                                                                           const CP24Time2a timestamp)
{
    struct sInformationObject* io = sva_init(self, M_ME_TB_1, ioa, value, quality);
    put_time(io, 3, timestamp, 3);
    return (MeasuredValueScaledWithCP24Time2a)io;
}
MeasuredValueScaledWithCP56Time2a MeasuredValueScaledWithCP56Time2a_create(MeasuredValueScaledWithCP56Time2a self,
                                                                           int ioa, int value,
                                                                           QualityDescriptor quality,
                                                                           const CP56Time2a timestamp)
{
    struct sInformationObject* io = sva_init(self, M_ME_TE_1, ioa, value, quality);
    put_time(io, 3, timestamp, 7);
    return (MeasuredValueScaledWithCP56Time2a)io;
}
/* The cast to int16 restores negative values. */
int MeasuredValueScaled_getValue(MeasuredValueScaled self) { return (int16_t)get_u16(IO(self)->data); }
QualityDescriptor MeasuredValueScaled_getQuality(MeasuredValueScaled self) { return IO(self)->data[2]; }
TIMESTAMP(MeasuredValueScaledWithCP24Time2a, CP24Time2a, 3)
TIMESTAMP(MeasuredValueScaledWithCP56Time2a, CP56Time2a, 3)
DESTROY(MeasuredValueScaled)
DESTROY(MeasuredValueScaledWithCP24Time2a)
DESTROY(MeasuredValueScaledWithCP56Time2a)

/* Measured value, short floating point: IEEE 754 single, QDS */
static struct sInformationObject* flt_init(void* self, TypeID t, int ioa, float value, QualityDescriptor q)
{
    struct sInformationObject* io = io_init(self, ioa, t);
    if (io) {
        /* Four octets of IEEE single, then QDS at 4 and any time tag at 5. */
        put_float(io->data, value);
        io->data[4] = q;
    }
    return io;
}
MeasuredValueShort MeasuredValueShort_create(MeasuredValueShort self, int ioa, float value,
                                             QualityDescriptor quality)
{
    return (MeasuredValueShort)flt_init(self, M_ME_NC_1, ioa, value, quality);
}
MeasuredValueShortWithCP24Time2a MeasuredValueShortWithCP24Time2a_create(MeasuredValueShortWithCP24Time2a self,
                                                                         int ioa, float value,
                                                                         QualityDescriptor quality,
                                                                         const CP24Time2a timestamp)
{
    struct sInformationObject* io = flt_init(self, M_ME_TC_1, ioa, value, quality);
    put_time(io, 5, timestamp, 3);
    return (MeasuredValueShortWithCP24Time2a)io;
}
MeasuredValueShortWithCP56Time2a MeasuredValueShortWithCP56Time2a_create(MeasuredValueShortWithCP56Time2a self,
                                                                         int ioa, float value,
                                                                         QualityDescriptor quality,
                                                                         const CP56Time2a timestamp)
{
    struct sInformationObject* io = flt_init(self, M_ME_TF_1, ioa, value, quality);
    put_time(io, 5, timestamp, 7);
    return (MeasuredValueShortWithCP56Time2a)io;
}
float MeasuredValueShort_getValue(MeasuredValueShort self) { return get_float(IO(self)->data); }
QualityDescriptor MeasuredValueShort_getQuality(MeasuredValueShort self) { return IO(self)->data[4]; }
TIMESTAMP(MeasuredValueShortWithCP24Time2a, CP24Time2a, 5)
TIMESTAMP(MeasuredValueShortWithCP56Time2a, CP56Time2a, 5)
DESTROY(MeasuredValueShort)
DESTROY(MeasuredValueShortWithCP24Time2a)
DESTROY(MeasuredValueShortWithCP56Time2a)

/* Integrated totals: BCR */
BinaryCounterReading BinaryCounterReading_create(BinaryCounterReading self, int32_t value, int seqNumber,
                                                 bool hasCarry, bool isAdjusted, bool isInvalid)
{
    /* A NULL self allocates zeroed storage that the caller owns and frees with
       BinaryCounterReading_destroy. */
    if (!self && !(self = calloc(1, sizeof(*self))))
        return NULL;
    put_u32(self->encodedValue, (uint32_t)value);
    /* The sequence number keeps five bits, so 33 is stored as 1; carry, adjusted and invalid take
       bits 5 to 7. */
    self->encodedValue[4] = (uint8_t)((seqNumber & 0x1f) | (hasCarry ? 0x20 : 0) | (isAdjusted ? 0x40 : 0) |
                                      (isInvalid ? 0x80 : 0));
    return self;
}
void BinaryCounterReading_destroy(BinaryCounterReading self) { free(self); }
int32_t BinaryCounterReading_getValue(BinaryCounterReading self) { return (int32_t)get_u32(self->encodedValue); }
int BinaryCounterReading_getSequenceNumber(BinaryCounterReading self) { return self->encodedValue[4] & 0x1f; }
bool BinaryCounterReading_hasCarry(BinaryCounterReading self) { return self->encodedValue[4] & 0x20; }
bool BinaryCounterReading_isAdjusted(BinaryCounterReading self) { return self->encodedValue[4] & 0x40; }
bool BinaryCounterReading_isInvalid(BinaryCounterReading self) { return self->encodedValue[4] & 0x80; }

static struct sInformationObject* it_init(void* self, TypeID t, int ioa, const BinaryCounterReading bcr)
{
    /* The five BCR octets are copied into the object. A NULL reading leaves a zero counter with
       all flags clear. */
    struct sInformationObject* io = io_init(self, ioa, t);
    put_time(io, 0, bcr, 5);
    return io;
}
IntegratedTotals IntegratedTotals_create(IntegratedTotals self, int ioa, const BinaryCounterReading value)
{
    return (IntegratedTotals)it_init(self, M_IT_NA_1, ioa, value);
}
IntegratedTotalsWithCP24Time2a IntegratedTotalsWithCP24Time2a_create(IntegratedTotalsWithCP24Time2a self, int ioa,
                                                                     const BinaryCounterReading value,
                                                                     const CP24Time2a timestamp)
{
    struct sInformationObject* io = it_init(self, M_IT_TA_1, ioa, value);
    put_time(io, 5, timestamp, 3);
    return (IntegratedTotalsWithCP24Time2a)io;
}
IntegratedTotalsWithCP56Time2a IntegratedTotalsWithCP56Time2a_create(IntegratedTotalsWithCP56Time2a self, int ioa,
                                                                     const BinaryCounterReading value,
                                                                     const CP56Time2a timestamp)
{
    struct sInformationObject* io = it_init(self, M_IT_TB_1, ioa, value);
    put_time(io, 5, timestamp, 7);
    return (IntegratedTotalsWithCP56Time2a)io;
}
/* Returns a pointer into the object whose octets have the BinaryCounterReading layout; it is not a
   separate allocation and must not be destroyed on its own. */
BinaryCounterReading IntegratedTotals_getBCR(IntegratedTotals self) { return (BinaryCounterReading)IO(self)->data; }
TIMESTAMP(IntegratedTotalsWithCP24Time2a, CP24Time2a, 5)
TIMESTAMP(IntegratedTotalsWithCP56Time2a, CP56Time2a, 5)
DESTROY(IntegratedTotals)
DESTROY(IntegratedTotalsWithCP24Time2a)
DESTROY(IntegratedTotalsWithCP56Time2a)

/* Event of protection equipment: SEP, CP16 elapsed time, time tag */
EventState SingleEvent_getEventState(const SingleEvent self) { return (EventState)(*self & 0x03); }
/* The event state uses the low two bits and the quality the upper six. */
QualityDescriptorP SingleEvent_getQDP(const SingleEvent self) { return *self & 0xfc; }
void SingleEvent_setEventState(SingleEvent self, EventState eventState)
{
    *self = (uint8_t)((*self & 0xfc) | (eventState & 0x03));
}
/* Each setter keeps the other part of the shared octet. */
void SingleEvent_setQDP(SingleEvent self, QualityDescriptorP qdp) { *self = (uint8_t)((*self & 0x03) | (qdp & 0xfc)); }

/* Event octet at 0, elapsed time at 1 and 2, and the time tag after them at 3. */
static struct sInformationObject* ep_init(void* self, TypeID t, int ioa, const SingleEvent ev, const CP16Time2a el)
{
    struct sInformationObject* io = io_init(self, ioa, t);
    put_time(io, 0, ev, 1);
    put_time(io, 1, el, 2);
    return io;
}
EventOfProtectionEquipment EventOfProtectionEquipment_create(EventOfProtectionEquipment self, int ioa,
                                                             const SingleEvent event, const CP16Time2a elapsedTime,
                                                             const CP24Time2a timestamp)
{
    struct sInformationObject* io = ep_init(self, M_EP_TA_1, ioa, event, elapsedTime);
    put_time(io, 3, timestamp, 3);
    return (EventOfProtectionEquipment)io;
}
EventOfProtectionEquipmentWithCP56Time2a EventOfProtectionEquipmentWithCP56Time2a_create(
    EventOfProtectionEquipmentWithCP56Time2a self, int ioa, const SingleEvent event, const CP16Time2a elapsedTime,
    const CP56Time2a timestamp)
{
    struct sInformationObject* io = ep_init(self, M_EP_TD_1, ioa, event, elapsedTime);
    put_time(io, 3, timestamp, 7);
    return (EventOfProtectionEquipmentWithCP56Time2a)io;
}
/* Returns a pointer to the event octet inside the object, so setters applied to it change the
   object. */
SingleEvent EventOfProtectionEquipment_getEvent(EventOfProtectionEquipment self) { return IO(self)->data; }
CP16Time2a EventOfProtectionEquipment_getElapsedTime(EventOfProtectionEquipment self)
{
    return (CP16Time2a)(IO(self)->data + 1);
}
TIMESTAMP(EventOfProtectionEquipment, CP24Time2a, 3)
SingleEvent EventOfProtectionEquipmentWithCP56Time2a_getEvent(EventOfProtectionEquipmentWithCP56Time2a self)
{
    return IO(self)->data;
}
CP16Time2a EventOfProtectionEquipmentWithCP56Time2a_getElapsedTime(EventOfProtectionEquipmentWithCP56Time2a self)
{
    return (CP16Time2a)(IO(self)->data + 1);
}
TIMESTAMP(EventOfProtectionEquipmentWithCP56Time2a, CP56Time2a, 3)
DESTROY(EventOfProtectionEquipment)
DESTROY(EventOfProtectionEquipmentWithCP56Time2a)

/* Packed start events (SPE) and output circuit info (OCI): flags, QDP, CP16, time tag */
static struct sInformationObject* packed_init(void* self, TypeID t, int ioa, uint8_t flags, QualityDescriptorP qdp,
                                              const CP16Time2a el)
{
    /* Flags at 0, QDP at 1, CP16 at 2 and 3; the time tag then goes to offset 4. */
    struct sInformationObject* io = io_init(self, ioa, t);
    if (io) {
        io->data[0] = flags;
        io->data[1] = qdp;
    }
    put_time(io, 2, el, 2);
    return io;
}
/* Generates the getters, destroy and create for one packed type. The fields differ only in flag
   type, time-tag format, type ID and the name of the CP16 getter. */
#define PACKED_CLASS(cls, getter, ftype, ttype, tid, tsize, elname)                                          \
    ftype cls##_##getter(cls self) { return IO(self)->data[0]; }                                           \
    QualityDescriptorP cls##_getQuality(cls self) { return IO(self)->data[1]; }                            \
    CP16Time2a cls##_##elname(cls self) { return (CP16Time2a)(IO(self)->data + 2); }                       \
    TIMESTAMP(cls, ttype, 4)                                                                               \
    DESTROY(cls)                                                                                           \
    cls cls##_create(cls self, int ioa, ftype flags, QualityDescriptorP qdp, const CP16Time2a el,          \
                     const ttype timestamp)                                                                \
    {                                                                                                      \
        struct sInformationObject* io = packed_init(self, tid, ioa, flags, qdp, el);                       \
        put_time(io, 4, timestamp, tsize);                                                                 \
        return (cls)io;                                                                                    \
    }

/* With the element table, the CP24 forms take 4 + 3 = 7 octets and the CP56 forms 4 + 7 = 11. */
PACKED_CLASS(PackedStartEventsOfProtectionEquipment, getEvent, StartEvent, CP24Time2a, M_EP_TB_1, 3,
             getElapsedTime)
PACKED_CLASS(PackedStartEventsOfProtectionEquipmentWithCP56Time2a, getEvent, StartEvent, CP56Time2a, M_EP_TE_1, 7,
             getElapsedTime)
PACKED_CLASS(PackedOutputCircuitInfo, getOCI, OutputCircuitInfo, CP24Time2a, M_EP_TC_1, 3, getOperatingTime)
PACKED_CLASS(PackedOutputCircuitInfoWithCP56Time2a, getOCI, OutputCircuitInfo, CP56Time2a, M_EP_TF_1, 7,
             getOperatingTime)

/* Packed single points with status change detection: SCD, QDS */
uint16_t StatusAndStatusChangeDetection_getSTn(const StatusAndStatusChangeDetection self)
{
    /* Status bits in the first two octets, change-detection bits in the next two, both
       little-endian. */
    return get_u16(self->encodedValue);
}
uint16_t StatusAndStatusChangeDetection_getCDn(const StatusAndStatusChangeDetection self)
{
    return get_u16(self->encodedValue + 2);
}
bool StatusAndStatusChangeDetection_getST(const StatusAndStatusChangeDetection self, int index)
{
    /* An index outside 0 to 15 gives false instead of shifting past the 16 bits. */
    return index >= 0 && index < 16 && (StatusAndStatusChangeDetection_getSTn(self) >> index) & 1;
}
bool StatusAndStatusChangeDetection_getCD(const StatusAndStatusChangeDetection self, int index)
{
    return index >= 0 && index < 16 && (StatusAndStatusChangeDetection_getCDn(self) >> index) & 1;
}
void StatusAndStatusChangeDetection_setSTn(StatusAndStatusChangeDetection self, uint16_t value)
{
    put_u16(self->encodedValue, value);
}
void StatusAndStatusChangeDetection_setCDn(StatusAndStatusChangeDetection self, uint16_t value)
{
    put_u16(self->encodedValue + 2, value);
}
PackedSinglePointWithSCD PackedSinglePointWithSCD_create(PackedSinglePointWithSCD self, int ioa,
                                                         const StatusAndStatusChangeDetection scd,
                                                         QualityDescriptor qds)
{
    struct sInformationObject* io = io_init(self, ioa, M_PS_NA_1);
    /* The four SCD octets are copied in, a NULL SCD leaves them zero, and QDS goes to octet 4. */
    put_time(io, 0, scd, 4);
    if (io)
        io->data[4] = qds;
    return (PackedSinglePointWithSCD)io;
}
StatusAndStatusChangeDetection PackedSinglePointWithSCD_getSCD(PackedSinglePointWithSCD self)
{
    return (StatusAndStatusChangeDetection)IO(self)->data;
}
QualityDescriptor PackedSinglePointWithSCD_getQuality(PackedSinglePointWithSCD self) { return IO(self)->data[4]; }
DESTROY(PackedSinglePointWithSCD)

/* Normalized value without quality: NVA */
MeasuredValueNormalizedWithoutQuality MeasuredValueNormalizedWithoutQuality_create(
    MeasuredValueNormalizedWithoutQuality self, int ioa, float value)
{
    /* This type has no quality octet, so its element is just the two value octets. */
    struct sInformationObject* io = io_init(self, ioa, M_ME_ND_1);
    if (io)
        put_nva(io->data, value);
    return (MeasuredValueNormalizedWithoutQuality)io;
}
float MeasuredValueNormalizedWithoutQuality_getValue(MeasuredValueNormalizedWithoutQuality self)
{
    return get_nva(IO(self)->data);
}
DESTROY(MeasuredValueNormalizedWithoutQuality)

/* System and command objects used by a master */
static struct sInformationObject* byte_init(void* self, TypeID t, int ioa, uint8_t b)
{
    /* Shared by system and command types whose element is a single qualifier octet. */
    struct sInformationObject* io = io_init(self, ioa, t);
    if (io)
        io->data[0] = b;
    return io;
}
EndOfInitialization EndOfInitialization_create(EndOfInitialization self, uint8_t coi)
{
    /* End of initialisation is always built with IOA 0. */
    return (EndOfInitialization)byte_init(self, M_EI_NA_1, 0, coi);
}
uint8_t EndOfInitialization_getCOI(EndOfInitialization self) { return IO(self)->data[0]; }
DESTROY(EndOfInitialization)

InterrogationCommand InterrogationCommand_create(InterrogationCommand self, int ioa, uint8_t qoi)
{
    /* The qualifier octet is stored as given, without checking its range. */
    return (InterrogationCommand)byte_init(self, C_IC_NA_1, ioa, qoi);
}
uint8_t InterrogationCommand_getQOI(InterrogationCommand self) { return IO(self)->data[0]; }
DESTROY(InterrogationCommand)

CounterInterrogationCommand CounterInterrogationCommand_create(CounterInterrogationCommand self, int ioa,
                                                               QualifierOfCIC qcc)
{
    return (CounterInterrogationCommand)byte_init(self, C_CI_NA_1, ioa, qcc);
}
QualifierOfCIC CounterInterrogationCommand_getQCC(CounterInterrogationCommand self) { return IO(self)->data[0]; }
DESTROY(CounterInterrogationCommand)

ReadCommand ReadCommand_create(ReadCommand self, int ioa) { return (ReadCommand)io_init(self, ioa, C_RD_NA_1); }
/* The read command has no data octets, so its element is only the IOA. */
DESTROY(ReadCommand)

ClockSynchronizationCommand ClockSynchronizationCommand_create(ClockSynchronizationCommand self, int ioa,
                                                               const CP56Time2a timestamp)
{
    struct sInformationObject* io = io_init(self, ioa, C_CS_NA_1);
    /* The whole element is the seven-octet CP56 time; a NULL timestamp leaves it zero. */
    put_time(io, 0, timestamp, 7);
    return (ClockSynchronizationCommand)io;
}
CP56Time2a ClockSynchronizationCommand_getTime(ClockSynchronizationCommand self)
{
    /* A pointer into the object, so edits to the returned time change the command itself. */
    return (CP56Time2a)IO(self)->data;
}
DESTROY(ClockSynchronizationCommand)
