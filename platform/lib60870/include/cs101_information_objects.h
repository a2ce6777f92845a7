/*
 * Declares the flag constants, qualifier values, time tags and opaque object handles used to build
 * and read IEC 60870-5 information objects. Each object type has a _create that fills the storage
 * passed as self and returns it as a handle, getters for its fields and a _destroy; the benchmark
 * creates objects in its own stack storage this way. Time tags come as CP16Time2a elapsed times,
 * CP24Time2a times and CP56Time2a dated times, and most measured and status types appear untimed,
 * with CP24 and with CP56. The example clients take objects from an ASDU, cast them to the type
 * its TypeID names, read them and destroy them.
 */
#ifndef CS101_INFORMATION_OBJECTS_H_
#define CS101_INFORMATION_OBJECTS_H_

#include <stdint.h>
#include <stdbool.h>
#include "iec60870_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* All seven are plain uint8_t, so the compiler treats them as one type: a QualityDescriptorP
   passed where a QualityDescriptor is expected, or any raw byte, compiles without a warning. The
   constants below give the values each one takes. */
typedef uint8_t QualityDescriptor;
typedef uint8_t QualityDescriptorP;
typedef uint8_t StartEvent;
typedef uint8_t OutputCircuitInfo;
typedef uint8_t QualifierOfInterrogation;
typedef uint8_t QualifierOfCIC;
typedef uint8_t CauseOfInitialization;

/* Quality flags are single bits combined with OR, and IEC60870_QUALITY_GOOD is the empty set. For
   example BLOCKED | INVALID gives 0x10 | 0x80 = 0x90, and a flag is tested with (q &
   IEC60870_QUALITY_INVALID) != 0; no constant here uses 0x02. */
#define IEC60870_QUALITY_GOOD                 0
#define IEC60870_QUALITY_OVERFLOW             0x01
#define IEC60870_QUALITY_RESERVED             0x04
#define IEC60870_QUALITY_ELAPSED_TIME_INVALID 0x08
#define IEC60870_QUALITY_BLOCKED              0x10
#define IEC60870_QUALITY_SUBSTITUTED          0x20
#define IEC60870_QUALITY_NON_TOPICAL          0x40
#define IEC60870_QUALITY_INVALID              0x80

/* StartEvent bits, OR-ed into the event passed to the packed start-event creators; GS | SL2 gives
   0x01 | 0x04 = 0x05. NONE is zero, and the eight constants together cover all eight bits of the
   byte. */
#define IEC60870_START_EVENT_NONE 0
#define IEC60870_START_EVENT_GS   0x01
#define IEC60870_START_EVENT_SL1  0x02
#define IEC60870_START_EVENT_SL2  0x04
#define IEC60870_START_EVENT_SL3  0x08
#define IEC60870_START_EVENT_SIE  0x10
#define IEC60870_START_EVENT_SRD  0x20
#define IEC60870_START_EVENT_RES1 0x40
#define IEC60870_START_EVENT_RES2 0x80

/* OutputCircuitInfo bits for the packed output-circuit creators, combined with OR; only the low
   four bits have names, so GC | CL3 is 0x09. */
#define IEC60870_OUTPUT_CI_GC  0x01
#define IEC60870_OUTPUT_CI_CL1 0x02
#define IEC60870_OUTPUT_CI_CL2 0x04
#define IEC60870_OUTPUT_CI_CL3 0x08

/* Qualifiers for InterrogationCommand_create and for the interrogation requests of the example
   clients, which all send IEC60870_QOI_STATION. Group n is 20 + n, so group 1 is 21 and group 16
   is 36. */
#define IEC60870_QOI_STATION  20
#define IEC60870_QOI_GROUP_1  21
#define IEC60870_QOI_GROUP_2  22
#define IEC60870_QOI_GROUP_3  23
#define IEC60870_QOI_GROUP_4  24
#define IEC60870_QOI_GROUP_5  25
#define IEC60870_QOI_GROUP_6  26
#define IEC60870_QOI_GROUP_7  27
#define IEC60870_QOI_GROUP_8  28
#define IEC60870_QOI_GROUP_9  29
#define IEC60870_QOI_GROUP_10 30
#define IEC60870_QOI_GROUP_11 31
#define IEC60870_QOI_GROUP_12 32
#define IEC60870_QOI_GROUP_13 33
#define IEC60870_QOI_GROUP_14 34
#define IEC60870_QOI_GROUP_15 35
#define IEC60870_QOI_GROUP_16 36

/* A QualifierOfCIC holds two fields in one byte: the request group in the low bits (1 to 4, or 5
   for general) and the freeze action in the top two bits (0x00, 0x40, 0x80 or 0xc0). OR one of
   each, e.g. RQT_GENERAL | FRZ_FREEZE_WITH_RESET = 0x05 | 0x80 = 0x85; FRZ_READ is zero, so
   RQT_GROUP_2 alone means read group 2. */
#define IEC60870_QCC_RQT_GROUP_1 1
#define IEC60870_QCC_RQT_GROUP_2 2
#define IEC60870_QCC_RQT_GROUP_3 3
#define IEC60870_QCC_RQT_GROUP_4 4
#define IEC60870_QCC_RQT_GENERAL 5
#define IEC60870_QCC_FRZ_READ 0x00
#define IEC60870_QCC_FRZ_FREEZE_WITHOUT_RESET 0x40
#define IEC60870_QCC_FRZ_FREEZE_WITH_RESET 0x80
#define IEC60870_QCC_FRZ_COUNTER_RESET 0xc0

/* Values for the coi byte of EndOfInitialization_create; they are plain numbers, not bits, so they
   are not combined. */
#define IEC60870_COI_LOCAL_SWITCH_ON 0
#define IEC60870_COI_LOCAL_MANUAL_RESET 1
#define IEC60870_COI_REMOTE_RESET 2

/* All four two-bit patterns have names, but only OFF (1) and ON (2) carry a state; 0 and 3 are the
   indeterminate ones. */
typedef enum {
    IEC60870_EVENTSTATE_INDETERMINATE_0 = 0,
    IEC60870_EVENTSTATE_OFF = 1,
    IEC60870_EVENTSTATE_ON = 2,
    IEC60870_EVENTSTATE_INDETERMINATE_3 = 3
} EventState;

/* Same numbering as EventState, OFF 1 and ON 2. print_value prints it as an int, so a switched-on
   point prints value=2, not 1. */
typedef enum {
    IEC60870_DOUBLE_POINT_INTERMEDIATE = 0,
    IEC60870_DOUBLE_POINT_OFF = 1,
    IEC60870_DOUBLE_POINT_ON = 2,
    IEC60870_DOUBLE_POINT_INDETERMINATE = 3
} DoublePointValue;

/* Only LOWER (1) and HIGHER (2) request a step; 0 and 3 are named invalid. */
typedef enum {
    IEC60870_STEP_INVALID_0 = 0,
    IEC60870_STEP_LOWER = 1,
    IEC60870_STEP_HIGHER = 2,
    IEC60870_STEP_INVALID_3 = 3
} StepCommandValue;

/* A SingleEvent is a pointer to one byte that carries both an EventState and a QualityDescriptorP,
   reached through the four accessors below; the setters write through the pointer, so it must
   point at writable storage. */
typedef uint8_t tSingleEvent;
typedef tSingleEvent* SingleEvent;

EventState SingleEvent_getEventState(const SingleEvent self);
QualityDescriptorP SingleEvent_getQDP(const SingleEvent self);
void SingleEvent_setEventState(SingleEvent self, EventState eventState);
void SingleEvent_setQDP(SingleEvent self, QualityDescriptorP qdp);

/* Four bytes holding the 16-bit STn and CDn words, reached through the accessors below; getST and
   getCD take an index and return a single flag as bool. */
typedef struct sStatusAndStatusChangeDetection tStatusAndStatusChangeDetection;
typedef tStatusAndStatusChangeDetection* StatusAndStatusChangeDetection;
struct sStatusAndStatusChangeDetection {
    uint8_t encodedValue[4];
};

uint16_t StatusAndStatusChangeDetection_getSTn(const StatusAndStatusChangeDetection self);
uint16_t StatusAndStatusChangeDetection_getCDn(const StatusAndStatusChangeDetection self);
bool StatusAndStatusChangeDetection_getST(const StatusAndStatusChangeDetection self, int index);
bool StatusAndStatusChangeDetection_getCD(const StatusAndStatusChangeDetection self, int index);
void StatusAndStatusChangeDetection_setSTn(StatusAndStatusChangeDetection self, uint16_t value);
void StatusAndStatusChangeDetection_setCDn(StatusAndStatusChangeDetection self, uint16_t value);

/* Time formats (fields are read and written as UTC). */
int CP16Time2a_getEplapsedTimeInMs(const CP16Time2a self);
/* A CP16Time2a holds one elapsed time in milliseconds; the protection-equipment types below use it
   for elapsedTime and operatingTime. */
void CP16Time2a_setEplapsedTimeInMs(CP16Time2a self, int value);

/* A CP24Time2a carries only minute, second and millisecond plus the invalid and substituted flags,
   with no hour or date, unlike CP56Time2a below. */
int CP24Time2a_getMillisecond(const CP24Time2a self);
void CP24Time2a_setMillisecond(CP24Time2a self, int value);
int CP24Time2a_getSecond(const CP24Time2a self);
void CP24Time2a_setSecond(CP24Time2a self, int value);
int CP24Time2a_getMinute(const CP24Time2a self);
void CP24Time2a_setMinute(CP24Time2a self, int value);
bool CP24Time2a_isInvalid(const CP24Time2a self);
void CP24Time2a_setInvalid(CP24Time2a self, bool value);
bool CP24Time2a_isSubstituted(const CP24Time2a self);
void CP24Time2a_setSubstituted(CP24Time2a self, bool value);

/* Both fill self from a millisecond timestamp, and the create form also returns self, which the
   benchmark ignores after filling a stack struct. toMsTimestamp converts back and is what the
   benchmark and the callgrind client read for each object. */
CP56Time2a CP56Time2a_createFromMsTimestamp(CP56Time2a self, uint64_t timestamp);
void CP56Time2a_setFromMsTimestamp(CP56Time2a self, uint64_t timestamp);
uint64_t CP56Time2a_toMsTimestamp(const CP56Time2a self);
int CP56Time2a_getMillisecond(const CP56Time2a self);
void CP56Time2a_setMillisecond(CP56Time2a self, int value);
int CP56Time2a_getSecond(const CP56Time2a self);
void CP56Time2a_setSecond(CP56Time2a self, int value);
int CP56Time2a_getMinute(const CP56Time2a self);
void CP56Time2a_setMinute(CP56Time2a self, int value);
int CP56Time2a_getHour(const CP56Time2a self);
void CP56Time2a_setHour(CP56Time2a self, int value);
int CP56Time2a_getDayOfWeek(const CP56Time2a self);
void CP56Time2a_setDayOfWeek(CP56Time2a self, int value);
int CP56Time2a_getDayOfMonth(const CP56Time2a self);
void CP56Time2a_setDayOfMonth(CP56Time2a self, int value);
int CP56Time2a_getMonth(const CP56Time2a self);
void CP56Time2a_setMonth(CP56Time2a self, int value);
int CP56Time2a_getYear(const CP56Time2a self);
void CP56Time2a_setYear(CP56Time2a self, int value);
/* Besides its calendar fields a CP56Time2a carries three flags: summer time, invalid and
   substituted; CP24Time2a has the last two but no summer-time flag. */
bool CP56Time2a_isSummerTime(const CP56Time2a self);
void CP56Time2a_setSummerTime(CP56Time2a self, bool value);
bool CP56Time2a_isInvalid(const CP56Time2a self);
void CP56Time2a_setInvalid(CP56Time2a self, bool value);
bool CP56Time2a_isSubstituted(const CP56Time2a self);
void CP56Time2a_setSubstituted(CP56Time2a self, bool value);

/* Like the object creators, this fills the caller's self and returns it; the sequence number and
   the three flags travel with the 32-bit value. print_value reaches one through
   IntegratedTotals_getBCR and prints only getValue. */
BinaryCounterReading BinaryCounterReading_create(BinaryCounterReading self, int32_t value, int seqNumber,
                                                 bool hasCarry, bool isAdjusted, bool isInvalid);
void BinaryCounterReading_destroy(BinaryCounterReading self);
int32_t BinaryCounterReading_getValue(BinaryCounterReading self);
int BinaryCounterReading_getSequenceNumber(BinaryCounterReading self);
bool BinaryCounterReading_hasCarry(BinaryCounterReading self);
bool BinaryCounterReading_isAdjusted(BinaryCounterReading self);
bool BinaryCounterReading_isInvalid(BinaryCounterReading self);

/* Convert between the float normalized form and the integer scaled form of a measured value, one
   direction each. */
float NormalizedValue_fromScaled(int scaledValue);
int NormalizedValue_toScaled(float normalizedValue);

/* Every object type below shares the base layout of InformationObject, and a
 * time-tagged type extends its untimed one, so handles may be cast along
 * those lines. */
typedef struct sInformationObject* InformationObject;

/* Size of the largest object in memory; the benchmark allocates one buffer of this size and has
   CS101_ASDU_getElementEx decode every element into it, so a smaller buffer could not take every
   type an ASDU may carry. */
int InformationObject_getMaxSizeInMemory(void);
/* Works on any handle through the shared base layout; interrogation_on_asdu prints it as ioa= for
   each element. */
int InformationObject_getObjectAddress(InformationObject self);
TypeID InformationObject_getType(InformationObject self);
/* interrogation_on_asdu and the callgrind client call this on every object from
   CS101_ASDU_getElement once it is read; the benchmark never calls it on objects decoded by
   getElementEx into its own buffer, nor on those created in its stack storage. */
void InformationObject_destroy(InformationObject self);

/* Untimed single point with a boolean value and a quality; print_value reads both M_SP_NA_1 and
   M_SP_TB_1 through SinglePointInformation_getValue. */
typedef struct sSinglePointInformation* SinglePointInformation;
SinglePointInformation SinglePointInformation_create(SinglePointInformation self, int ioa, bool value,
                                                     QualityDescriptor quality);
bool SinglePointInformation_getValue(SinglePointInformation self);
QualityDescriptor SinglePointInformation_getQuality(SinglePointInformation self);
void SinglePointInformation_destroy(SinglePointInformation self);

typedef struct sSinglePointWithCP24Time2a* SinglePointWithCP24Time2a;
SinglePointWithCP24Time2a SinglePointWithCP24Time2a_create(SinglePointWithCP24Time2a self, int ioa, bool value,
                                                           QualityDescriptor quality, const CP24Time2a timestamp);
CP24Time2a SinglePointWithCP24Time2a_getTimestamp(SinglePointWithCP24Time2a self);
void SinglePointWithCP24Time2a_destroy(SinglePointWithCP24Time2a self);

typedef struct sSinglePointWithCP56Time2a* SinglePointWithCP56Time2a;
SinglePointWithCP56Time2a SinglePointWithCP56Time2a_create(SinglePointWithCP56Time2a self, int ioa, bool value,
                                                           QualityDescriptor quality, const CP56Time2a timestamp);
CP56Time2a SinglePointWithCP56Time2a_getTimestamp(SinglePointWithCP56Time2a self);
void SinglePointWithCP56Time2a_destroy(SinglePointWithCP56Time2a self);

/* print_value reads M_DP_NA_1 and M_DP_TB_1 through this type's getter and prints the
   DoublePointValue as a number. */
typedef struct sDoublePointInformation* DoublePointInformation;
DoublePointInformation DoublePointInformation_create(DoublePointInformation self, int ioa, DoublePointValue value,
                                                     QualityDescriptor quality);
DoublePointValue DoublePointInformation_getValue(DoublePointInformation self);
QualityDescriptor DoublePointInformation_getQuality(DoublePointInformation self);
void DoublePointInformation_destroy(DoublePointInformation self);

typedef struct sDoublePointWithCP24Time2a* DoublePointWithCP24Time2a;
DoublePointWithCP24Time2a DoublePointWithCP24Time2a_create(DoublePointWithCP24Time2a self, int ioa,
                                                           DoublePointValue value, QualityDescriptor quality,
                                                           const CP24Time2a timestamp);
CP24Time2a DoublePointWithCP24Time2a_getTimestamp(DoublePointWithCP24Time2a self);
void DoublePointWithCP24Time2a_destroy(DoublePointWithCP24Time2a self);

typedef struct sDoublePointWithCP56Time2a* DoublePointWithCP56Time2a;
DoublePointWithCP56Time2a DoublePointWithCP56Time2a_create(DoublePointWithCP56Time2a self, int ioa,
                                                           DoublePointValue value, QualityDescriptor quality,
                                                           const CP56Time2a timestamp);
CP56Time2a DoublePointWithCP56Time2a_getTimestamp(DoublePointWithCP56Time2a self);
void DoublePointWithCP56Time2a_destroy(DoublePointWithCP56Time2a self);

/* The value is an int and isTransient a separate flag; this type alone has its own
   getObjectAddress, though InformationObject_getObjectAddress serves it through the shared base
   layout. */
typedef struct sStepPositionInformation* StepPositionInformation;
StepPositionInformation StepPositionInformation_create(StepPositionInformation self, int ioa, int value,
                                                       bool isTransient, QualityDescriptor quality);
int StepPositionInformation_getObjectAddress(StepPositionInformation self);
int StepPositionInformation_getValue(StepPositionInformation self);
bool StepPositionInformation_isTransient(StepPositionInformation self);
QualityDescriptor StepPositionInformation_getQuality(StepPositionInformation self);
void StepPositionInformation_destroy(StepPositionInformation self);

typedef struct sStepPositionWithCP24Time2a* StepPositionWithCP24Time2a;
StepPositionWithCP24Time2a StepPositionWithCP24Time2a_create(StepPositionWithCP24Time2a self, int ioa, int value,
                                                             bool isTransient, QualityDescriptor quality,
                                                             const CP24Time2a timestamp);
CP24Time2a StepPositionWithCP24Time2a_getTimestamp(StepPositionWithCP24Time2a self);
void StepPositionWithCP24Time2a_destroy(StepPositionWithCP24Time2a self);

typedef struct sStepPositionWithCP56Time2a* StepPositionWithCP56Time2a;
StepPositionWithCP56Time2a StepPositionWithCP56Time2a_create(StepPositionWithCP56Time2a self, int ioa, int value,
                                                             bool isTransient, QualityDescriptor quality,
                                                             const CP56Time2a timestamp);
CP56Time2a StepPositionWithCP56Time2a_getTimestamp(StepPositionWithCP56Time2a self);
void StepPositionWithCP56Time2a_destroy(StepPositionWithCP56Time2a self);

/* create takes no quality while createEx takes one; the two time-tagged bit-string types below
   split the same way. */
typedef struct sBitString32* BitString32;
BitString32 BitString32_create(BitString32 self, int ioa, uint32_t value);
BitString32 BitString32_createEx(BitString32 self, int ioa, uint32_t value, QualityDescriptor quality);
uint32_t BitString32_getValue(BitString32 self);
QualityDescriptor BitString32_getQuality(BitString32 self);
void BitString32_destroy(BitString32 self);

typedef struct sBitstring32WithCP24Time2a* Bitstring32WithCP24Time2a;
Bitstring32WithCP24Time2a Bitstring32WithCP24Time2a_create(Bitstring32WithCP24Time2a self, int ioa, uint32_t value,
                                                           const CP24Time2a timestamp);
Bitstring32WithCP24Time2a Bitstring32WithCP24Time2a_createEx(Bitstring32WithCP24Time2a self, int ioa,
                                                             uint32_t value, QualityDescriptor quality,
                                                             const CP24Time2a timestamp);
CP24Time2a Bitstring32WithCP24Time2a_getTimestamp(Bitstring32WithCP24Time2a self);
void Bitstring32WithCP24Time2a_destroy(Bitstring32WithCP24Time2a self);

typedef struct sBitstring32WithCP56Time2a* Bitstring32WithCP56Time2a;
Bitstring32WithCP56Time2a Bitstring32WithCP56Time2a_create(Bitstring32WithCP56Time2a self, int ioa, uint32_t value,
                                                           const CP56Time2a timestamp);
Bitstring32WithCP56Time2a Bitstring32WithCP56Time2a_createEx(Bitstring32WithCP56Time2a self, int ioa,
                                                             uint32_t value, QualityDescriptor quality,
                                                             const CP56Time2a timestamp);
CP56Time2a Bitstring32WithCP56Time2a_getTimestamp(Bitstring32WithCP56Time2a self);
void Bitstring32WithCP56Time2a_destroy(Bitstring32WithCP56Time2a self);

/* print_value prints M_ME_NA_1 and M_ME_TD_1 through this float getter with %g. */
typedef struct sMeasuredValueNormalized* MeasuredValueNormalized;
MeasuredValueNormalized MeasuredValueNormalized_create(MeasuredValueNormalized self, int ioa, float value,
                                                       QualityDescriptor quality);
float MeasuredValueNormalized_getValue(MeasuredValueNormalized self);
QualityDescriptor MeasuredValueNormalized_getQuality(MeasuredValueNormalized self);
void MeasuredValueNormalized_destroy(MeasuredValueNormalized self);

typedef struct sMeasuredValueNormalizedWithCP24Time2a* MeasuredValueNormalizedWithCP24Time2a;
MeasuredValueNormalizedWithCP24Time2a MeasuredValueNormalizedWithCP24Time2a_create(
    MeasuredValueNormalizedWithCP24Time2a self, int ioa, float value, QualityDescriptor quality,
    const CP24Time2a timestamp);
CP24Time2a MeasuredValueNormalizedWithCP24Time2a_getTimestamp(MeasuredValueNormalizedWithCP24Time2a self);
void MeasuredValueNormalizedWithCP24Time2a_destroy(MeasuredValueNormalizedWithCP24Time2a self);

typedef struct sMeasuredValueNormalizedWithCP56Time2a* MeasuredValueNormalizedWithCP56Time2a;
MeasuredValueNormalizedWithCP56Time2a MeasuredValueNormalizedWithCP56Time2a_create(
    MeasuredValueNormalizedWithCP56Time2a self, int ioa, float value, QualityDescriptor quality,
    const CP56Time2a timestamp);
CP56Time2a MeasuredValueNormalizedWithCP56Time2a_getTimestamp(MeasuredValueNormalizedWithCP56Time2a self);
void MeasuredValueNormalizedWithCP56Time2a_destroy(MeasuredValueNormalizedWithCP56Time2a self);

/* The scaled value is an int; print_value prints M_ME_NB_1 and M_ME_TE_1 through this getter with
   %d. */
typedef struct sMeasuredValueScaled* MeasuredValueScaled;
MeasuredValueScaled MeasuredValueScaled_create(MeasuredValueScaled self, int ioa, int value,
                                               QualityDescriptor quality);
int MeasuredValueScaled_getValue(MeasuredValueScaled self);
QualityDescriptor MeasuredValueScaled_getQuality(MeasuredValueScaled self);
void MeasuredValueScaled_destroy(MeasuredValueScaled self);

typedef struct sMeasuredValueScaledWithCP24Time2a* MeasuredValueScaledWithCP24Time2a;
MeasuredValueScaledWithCP24Time2a MeasuredValueScaledWithCP24Time2a_create(MeasuredValueScaledWithCP24Time2a self,
                                                                           int ioa, int value,
                                                                           QualityDescriptor quality,
                                                                           const CP24Time2a timestamp);
CP24Time2a MeasuredValueScaledWithCP24Time2a_getTimestamp(MeasuredValueScaledWithCP24Time2a self);
void MeasuredValueScaledWithCP24Time2a_destroy(MeasuredValueScaledWithCP24Time2a self);

typedef struct sMeasuredValueScaledWithCP56Time2a* MeasuredValueScaledWithCP56Time2a;
MeasuredValueScaledWithCP56Time2a MeasuredValueScaledWithCP56Time2a_create(MeasuredValueScaledWithCP56Time2a self,
                                                                           int ioa, int value,
                                                                           QualityDescriptor quality,
                                                                           const CP56Time2a timestamp);
CP56Time2a MeasuredValueScaledWithCP56Time2a_getTimestamp(MeasuredValueScaledWithCP56Time2a self);
void MeasuredValueScaledWithCP56Time2a_destroy(MeasuredValueScaledWithCP56Time2a self);

/* The short float type is what the benchmarks measure: time-tagged objects are read by casting to
   MeasuredValueShort for the value and using the CP56 getter for the time, and print_value covers
   M_ME_NC_1 and M_ME_TF_1 the same way. */
typedef struct sMeasuredValueShort* MeasuredValueShort;
MeasuredValueShort MeasuredValueShort_create(MeasuredValueShort self, int ioa, float value,
                                             QualityDescriptor quality);
float MeasuredValueShort_getValue(MeasuredValueShort self);
QualityDescriptor MeasuredValueShort_getQuality(MeasuredValueShort self);
void MeasuredValueShort_destroy(MeasuredValueShort self);

typedef struct sMeasuredValueShortWithCP24Time2a* MeasuredValueShortWithCP24Time2a;
MeasuredValueShortWithCP24Time2a MeasuredValueShortWithCP24Time2a_create(MeasuredValueShortWithCP24Time2a self,
                                                                         int ioa, float value,
                                                                         QualityDescriptor quality,
                                                                         const CP24Time2a timestamp);
CP24Time2a MeasuredValueShortWithCP24Time2a_getTimestamp(MeasuredValueShortWithCP24Time2a self);
void MeasuredValueShortWithCP24Time2a_destroy(MeasuredValueShortWithCP24Time2a self);

typedef struct sMeasuredValueShortWithCP56Time2a* MeasuredValueShortWithCP56Time2a;
/* The benchmark passes 64 bytes of 8-aligned stack storage as self and one shared timestamp for
   every object; only the IOA (100 + i) and the value (1.25 * i) change, so object 2 is IOA 102
   with 2.5. */
MeasuredValueShortWithCP56Time2a MeasuredValueShortWithCP56Time2a_create(MeasuredValueShortWithCP56Time2a self,
                                                                         int ioa, float value,
                                                                         QualityDescriptor quality,
                                                                         const CP56Time2a timestamp);
CP56Time2a MeasuredValueShortWithCP56Time2a_getTimestamp(MeasuredValueShortWithCP56Time2a self);
void MeasuredValueShortWithCP56Time2a_destroy(MeasuredValueShortWithCP56Time2a self);

/* Holds a BinaryCounterReading rather than a plain number: getBCR returns it, and the counter
   value needs a second call, BinaryCounterReading_getValue, as print_value does for M_IT_NA_1 and
   M_IT_TB_1. */
typedef struct sIntegratedTotals* IntegratedTotals;
IntegratedTotals IntegratedTotals_create(IntegratedTotals self, int ioa, const BinaryCounterReading value);
BinaryCounterReading IntegratedTotals_getBCR(IntegratedTotals self);
void IntegratedTotals_destroy(IntegratedTotals self);

typedef struct sIntegratedTotalsWithCP24Time2a* IntegratedTotalsWithCP24Time2a;
IntegratedTotalsWithCP24Time2a IntegratedTotalsWithCP24Time2a_create(IntegratedTotalsWithCP24Time2a self, int ioa,
                                                                     const BinaryCounterReading value,
                                                                     const CP24Time2a timestamp);
CP24Time2a IntegratedTotalsWithCP24Time2a_getTimestamp(IntegratedTotalsWithCP24Time2a self);
void IntegratedTotalsWithCP24Time2a_destroy(IntegratedTotalsWithCP24Time2a self);

typedef struct sIntegratedTotalsWithCP56Time2a* IntegratedTotalsWithCP56Time2a;
IntegratedTotalsWithCP56Time2a IntegratedTotalsWithCP56Time2a_create(IntegratedTotalsWithCP56Time2a self, int ioa,
                                                                     const BinaryCounterReading value,
                                                                     const CP56Time2a timestamp);
CP56Time2a IntegratedTotalsWithCP56Time2a_getTimestamp(IntegratedTotalsWithCP56Time2a self);
void IntegratedTotalsWithCP56Time2a_destroy(IntegratedTotalsWithCP56Time2a self);

/* Protection event with a CP24 time: the event state and its quality come in one SingleEvent and
   elapsedTime is a CP16Time2a; the CP56 type below has the same fields with a CP56Time2a
   timestamp. */
typedef struct sEventOfProtectionEquipment* EventOfProtectionEquipment;
EventOfProtectionEquipment EventOfProtectionEquipment_create(EventOfProtectionEquipment self, int ioa,
                                                             const SingleEvent event, const CP16Time2a elapsedTime,
                                                             const CP24Time2a timestamp);
SingleEvent EventOfProtectionEquipment_getEvent(EventOfProtectionEquipment self);
CP16Time2a EventOfProtectionEquipment_getElapsedTime(EventOfProtectionEquipment self);
CP24Time2a EventOfProtectionEquipment_getTimestamp(EventOfProtectionEquipment self);
void EventOfProtectionEquipment_destroy(EventOfProtectionEquipment self);

typedef struct sEventOfProtectionEquipmentWithCP56Time2a* EventOfProtectionEquipmentWithCP56Time2a;
EventOfProtectionEquipmentWithCP56Time2a EventOfProtectionEquipmentWithCP56Time2a_create(
    EventOfProtectionEquipmentWithCP56Time2a self, int ioa, const SingleEvent event, const CP16Time2a elapsedTime,
    const CP56Time2a timestamp);
SingleEvent EventOfProtectionEquipmentWithCP56Time2a_getEvent(EventOfProtectionEquipmentWithCP56Time2a self);
CP16Time2a EventOfProtectionEquipmentWithCP56Time2a_getElapsedTime(EventOfProtectionEquipmentWithCP56Time2a self);
CP56Time2a EventOfProtectionEquipmentWithCP56Time2a_getTimestamp(EventOfProtectionEquipmentWithCP56Time2a self);
void EventOfProtectionEquipmentWithCP56Time2a_destroy(EventOfProtectionEquipmentWithCP56Time2a self);

/* Packed start events: a StartEvent mask of IEC60870_START_EVENT_* bits and a QualityDescriptorP;
   the CP56 type below differs only in the timestamp. */
typedef struct sPackedStartEventsOfProtectionEquipment* PackedStartEventsOfProtectionEquipment;
PackedStartEventsOfProtectionEquipment PackedStartEventsOfProtectionEquipment_create(
    PackedStartEventsOfProtectionEquipment self, int ioa, StartEvent event, QualityDescriptorP qdp,
    const CP16Time2a elapsedTime, const CP24Time2a timestamp);
StartEvent PackedStartEventsOfProtectionEquipment_getEvent(PackedStartEventsOfProtectionEquipment self);
QualityDescriptorP PackedStartEventsOfProtectionEquipment_getQuality(PackedStartEventsOfProtectionEquipment self);
CP16Time2a PackedStartEventsOfProtectionEquipment_getElapsedTime(PackedStartEventsOfProtectionEquipment self);
CP24Time2a PackedStartEventsOfProtectionEquipment_getTimestamp(PackedStartEventsOfProtectionEquipment self);
void PackedStartEventsOfProtectionEquipment_destroy(PackedStartEventsOfProtectionEquipment self);

typedef struct sPackedStartEventsOfProtectionEquipmentWithCP56Time2a*
    PackedStartEventsOfProtectionEquipmentWithCP56Time2a;
PackedStartEventsOfProtectionEquipmentWithCP56Time2a PackedStartEventsOfProtectionEquipmentWithCP56Time2a_create(
    PackedStartEventsOfProtectionEquipmentWithCP56Time2a self, int ioa, StartEvent event, QualityDescriptorP qdp,
    const CP16Time2a elapsedTime, const CP56Time2a timestamp);
StartEvent PackedStartEventsOfProtectionEquipmentWithCP56Time2a_getEvent(
    PackedStartEventsOfProtectionEquipmentWithCP56Time2a self);
QualityDescriptorP PackedStartEventsOfProtectionEquipmentWithCP56Time2a_getQuality(
    PackedStartEventsOfProtectionEquipmentWithCP56Time2a self);
CP16Time2a PackedStartEventsOfProtectionEquipmentWithCP56Time2a_getElapsedTime(
    PackedStartEventsOfProtectionEquipmentWithCP56Time2a self);
CP56Time2a PackedStartEventsOfProtectionEquipmentWithCP56Time2a_getTimestamp(
    PackedStartEventsOfProtectionEquipmentWithCP56Time2a self);
void PackedStartEventsOfProtectionEquipmentWithCP56Time2a_destroy(
    PackedStartEventsOfProtectionEquipmentWithCP56Time2a self);

/* oci is an OR of IEC60870_OUTPUT_CI_* bits and operatingTime a CP16Time2a; the CP56 type below
   differs only in the timestamp. */
typedef struct sPackedOutputCircuitInfo* PackedOutputCircuitInfo;
PackedOutputCircuitInfo PackedOutputCircuitInfo_create(PackedOutputCircuitInfo self, int ioa,
                                                       OutputCircuitInfo oci, QualityDescriptorP qdp,
                                                       const CP16Time2a operatingTime, const CP24Time2a timestamp);
OutputCircuitInfo PackedOutputCircuitInfo_getOCI(PackedOutputCircuitInfo self);
QualityDescriptorP PackedOutputCircuitInfo_getQuality(PackedOutputCircuitInfo self);
CP16Time2a PackedOutputCircuitInfo_getOperatingTime(PackedOutputCircuitInfo self);
CP24Time2a PackedOutputCircuitInfo_getTimestamp(PackedOutputCircuitInfo self);
void PackedOutputCircuitInfo_destroy(PackedOutputCircuitInfo self);

typedef struct sPackedOutputCircuitInfoWithCP56Time2a* PackedOutputCircuitInfoWithCP56Time2a;
PackedOutputCircuitInfoWithCP56Time2a PackedOutputCircuitInfoWithCP56Time2a_create(
    PackedOutputCircuitInfoWithCP56Time2a self, int ioa, OutputCircuitInfo oci, QualityDescriptorP qdp,
    const CP16Time2a operatingTime, const CP56Time2a timestamp);
OutputCircuitInfo PackedOutputCircuitInfoWithCP56Time2a_getOCI(PackedOutputCircuitInfoWithCP56Time2a self);
QualityDescriptorP PackedOutputCircuitInfoWithCP56Time2a_getQuality(PackedOutputCircuitInfoWithCP56Time2a self);
CP16Time2a PackedOutputCircuitInfoWithCP56Time2a_getOperatingTime(PackedOutputCircuitInfoWithCP56Time2a self);
CP56Time2a PackedOutputCircuitInfoWithCP56Time2a_getTimestamp(PackedOutputCircuitInfoWithCP56Time2a self);
void PackedOutputCircuitInfoWithCP56Time2a_destroy(PackedOutputCircuitInfoWithCP56Time2a self);

/* Carries a StatusAndStatusChangeDetection block with one QualityDescriptor for the whole object. */
typedef struct sPackedSinglePointWithSCD* PackedSinglePointWithSCD;
PackedSinglePointWithSCD PackedSinglePointWithSCD_create(PackedSinglePointWithSCD self, int ioa,
                                                         const StatusAndStatusChangeDetection scd,
                                                         QualityDescriptor qds);
StatusAndStatusChangeDetection PackedSinglePointWithSCD_getSCD(PackedSinglePointWithSCD self);
QualityDescriptor PackedSinglePointWithSCD_getQuality(PackedSinglePointWithSCD self);
void PackedSinglePointWithSCD_destroy(PackedSinglePointWithSCD self);

/* The only measured type here without a quality: just an IOA and a float value. */
typedef struct sMeasuredValueNormalizedWithoutQuality* MeasuredValueNormalizedWithoutQuality;
MeasuredValueNormalizedWithoutQuality MeasuredValueNormalizedWithoutQuality_create(
    MeasuredValueNormalizedWithoutQuality self, int ioa, float value);
float MeasuredValueNormalizedWithoutQuality_getValue(MeasuredValueNormalizedWithoutQuality self);
void MeasuredValueNormalizedWithoutQuality_destroy(MeasuredValueNormalizedWithoutQuality self);

/* Takes no IOA; coi is one of the IEC60870_COI_* values. */
typedef struct sEndOfInitialization* EndOfInitialization;
EndOfInitialization EndOfInitialization_create(EndOfInitialization self, uint8_t coi);
uint8_t EndOfInitialization_getCOI(EndOfInitialization self);
void EndOfInitialization_destroy(EndOfInitialization self);

/* qoi is one of the IEC60870_QOI_* qualifiers, e.g. 20 for station or 23 for group 3; the example
   clients pass the qualifier to sendInterrogationCommand rather than creating this object
   themselves. */
typedef struct sInterrogationCommand* InterrogationCommand;
InterrogationCommand InterrogationCommand_create(InterrogationCommand self, int ioa, uint8_t qoi);
uint8_t InterrogationCommand_getQOI(InterrogationCommand self);
void InterrogationCommand_destroy(InterrogationCommand self);

/* qcc packs the request group and the freeze action, e.g. 0x85 from RQT_GENERAL and
   FRZ_FREEZE_WITH_RESET. */
typedef struct sCounterInterrogationCommand* CounterInterrogationCommand;
CounterInterrogationCommand CounterInterrogationCommand_create(CounterInterrogationCommand self, int ioa,
                                                               QualifierOfCIC qcc);
QualifierOfCIC CounterInterrogationCommand_getQCC(CounterInterrogationCommand self);
void CounterInterrogationCommand_destroy(CounterInterrogationCommand self);

/* Only an IOA: the read request names an object and carries no value. */
typedef struct sReadCommand* ReadCommand;
ReadCommand ReadCommand_create(ReadCommand self, int ioa);
void ReadCommand_destroy(ReadCommand self);

/* Carries a full CP56Time2a, the only time form in this header with a date. */
typedef struct sClockSynchronizationCommand* ClockSynchronizationCommand;
ClockSynchronizationCommand ClockSynchronizationCommand_create(ClockSynchronizationCommand self, int ioa,
                                                               const CP56Time2a timestamp);
CP56Time2a ClockSynchronizationCommand_getTime(ClockSynchronizationCommand self);
void ClockSynchronizationCommand_destroy(ClockSynchronizationCommand self);

#ifdef __cplusplus
}
#endif
#endif
