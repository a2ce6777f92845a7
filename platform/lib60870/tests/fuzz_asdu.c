/* Decodes arbitrary octets as an ASDU with the parameter sizes chosen by the
 * first octet (bit 0: COT 1/2, bit 1: CA 1/2, bits 2-3: IOA 1/2/3 octets)
 * and reads every field of every element through its type's accessors:
 * each must stay inside the element's octets. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include "iec60870_common.h"
#include "cs101_information_objects.h"

/* Every value read is added into this volatile, so the compiler cannot drop any accessor call as
   having an unused result. */
static volatile unsigned sink;

static void use(unsigned v) { sink += v; }

/* A timestamp is read field by field through its accessors, so every octet those accessors cover
   is actually touched. */
static void use_cp24(CP24Time2a t)
{
    use((unsigned)CP24Time2a_getMillisecond(t) + (unsigned)CP24Time2a_getSecond(t) +
        (unsigned)CP24Time2a_getMinute(t) + CP24Time2a_isInvalid(t) + CP24Time2a_isSubstituted(t));
}

static void use_cp56(CP56Time2a t)
{
    use((unsigned)CP56Time2a_getMillisecond(t) + (unsigned)CP56Time2a_getSecond(t) +
        (unsigned)CP56Time2a_getMinute(t) + (unsigned)CP56Time2a_getHour(t) +
        (unsigned)CP56Time2a_getDayOfWeek(t) + (unsigned)CP56Time2a_getDayOfMonth(t) +
        (unsigned)CP56Time2a_getMonth(t) + (unsigned)CP56Time2a_getYear(t) + CP56Time2a_isSummerTime(t) +
        CP56Time2a_isInvalid(t) + CP56Time2a_isSubstituted(t) + (unsigned)CP56Time2a_toMsTimestamp(t));
}

/* f == f is false only for NaN. The result is therefore 2 for NaN, 1 for a positive value and 0
   otherwise. This avoids converting a float to unsigned, which is undefined for NaN or
   out-of-range values such as a negative or huge decoded number. */
static void use_float(float f) { use(f == f ? (unsigned)(f > 0) : 2u); }

static void use_bcr(BinaryCounterReading b)
{
    use((unsigned)BinaryCounterReading_getValue(b) + (unsigned)BinaryCounterReading_getSequenceNumber(b) +
        BinaryCounterReading_hasCarry(b) + BinaryCounterReading_isAdjusted(b) + BinaryCounterReading_isInvalid(b));
}

static void use_event(SingleEvent e) { use((unsigned)SingleEvent_getEventState(e) + SingleEvent_getQDP(e)); }

/* The element is cast to the class of its ASDU type and read through that class's accessors. For
   the CP24 variants, the timestamp is read first and the case then falls through, so the same
   object is also read through the untimed type's value and quality accessors. The CP56 variants
   read the timestamp and the value only. */
static void read_element(TypeID type, InformationObject io)
{
    /* Address and type are read for every element, including types the switch below does not
       handle. */
    use((unsigned)InformationObject_getObjectAddress(io) + (unsigned)InformationObject_getType(io));
    switch (type) {
    case M_SP_TA_1:
        use_cp24(SinglePointWithCP24Time2a_getTimestamp((SinglePointWithCP24Time2a)io));
        /* fall through */
    case M_SP_NA_1:
        use(SinglePointInformation_getValue((SinglePointInformation)io) +
            SinglePointInformation_getQuality((SinglePointInformation)io));
        break;
    case M_SP_TB_1:
        use_cp56(SinglePointWithCP56Time2a_getTimestamp((SinglePointWithCP56Time2a)io));
        use(SinglePointInformation_getValue((SinglePointInformation)io));
        break;
    case M_DP_TA_1:
        use_cp24(DoublePointWithCP24Time2a_getTimestamp((DoublePointWithCP24Time2a)io));
        /* fall through */
    case M_DP_NA_1:
        use((unsigned)DoublePointInformation_getValue((DoublePointInformation)io) +
            DoublePointInformation_getQuality((DoublePointInformation)io));
        break;
    case M_DP_TB_1:
        use_cp56(DoublePointWithCP56Time2a_getTimestamp((DoublePointWithCP56Time2a)io));
        use((unsigned)DoublePointInformation_getValue((DoublePointInformation)io));
        break;
    case M_ST_TA_1:
        use_cp24(StepPositionWithCP24Time2a_getTimestamp((StepPositionWithCP24Time2a)io));
        /* fall through */
    case M_ST_NA_1:
        use((unsigned)StepPositionInformation_getValue((StepPositionInformation)io) +
            StepPositionInformation_isTransient((StepPositionInformation)io) +
            StepPositionInformation_getQuality((StepPositionInformation)io) +
            (unsigned)StepPositionInformation_getObjectAddress((StepPositionInformation)io));
        break;
    case M_ST_TB_1:
        use_cp56(StepPositionWithCP56Time2a_getTimestamp((StepPositionWithCP56Time2a)io));
        use((unsigned)StepPositionInformation_getValue((StepPositionInformation)io));
        break;
    case M_BO_TA_1:
        use_cp24(Bitstring32WithCP24Time2a_getTimestamp((Bitstring32WithCP24Time2a)io));
        /* fall through */
    case M_BO_NA_1:
        use(BitString32_getValue((BitString32)io) + BitString32_getQuality((BitString32)io));
        break;
    case M_BO_TB_1:
        use_cp56(Bitstring32WithCP56Time2a_getTimestamp((Bitstring32WithCP56Time2a)io));
        use(BitString32_getValue((BitString32)io));
        break;
    case M_ME_TA_1:
        use_cp24(MeasuredValueNormalizedWithCP24Time2a_getTimestamp((MeasuredValueNormalizedWithCP24Time2a)io));
        /* fall through */
    case M_ME_NA_1:
        use_float(MeasuredValueNormalized_getValue((MeasuredValueNormalized)io));
        use(MeasuredValueNormalized_getQuality((MeasuredValueNormalized)io));
        break;
    case M_ME_TD_1:
        use_cp56(MeasuredValueNormalizedWithCP56Time2a_getTimestamp((MeasuredValueNormalizedWithCP56Time2a)io));
        use_float(MeasuredValueNormalized_getValue((MeasuredValueNormalized)io));
        break;
    case M_ME_TB_1:
        use_cp24(MeasuredValueScaledWithCP24Time2a_getTimestamp((MeasuredValueScaledWithCP24Time2a)io));
        /* fall through */
    case M_ME_NB_1:
        use((unsigned)MeasuredValueScaled_getValue((MeasuredValueScaled)io) +
            MeasuredValueScaled_getQuality((MeasuredValueScaled)io));
        break;
    case M_ME_TE_1:
        use_cp56(MeasuredValueScaledWithCP56Time2a_getTimestamp((MeasuredValueScaledWithCP56Time2a)io));
        use((unsigned)MeasuredValueScaled_getValue((MeasuredValueScaled)io));
        break;
    case M_ME_TC_1:
        use_cp24(MeasuredValueShortWithCP24Time2a_getTimestamp((MeasuredValueShortWithCP24Time2a)io));
        /* fall through */
    case M_ME_NC_1:
        use_float(MeasuredValueShort_getValue((MeasuredValueShort)io));
        use(MeasuredValueShort_getQuality((MeasuredValueShort)io));
        break;
    case M_ME_TF_1:
        use_cp56(MeasuredValueShortWithCP56Time2a_getTimestamp((MeasuredValueShortWithCP56Time2a)io));
        use_float(MeasuredValueShort_getValue((MeasuredValueShort)io));
        break;
    case M_ME_ND_1:
        use_float(MeasuredValueNormalizedWithoutQuality_getValue((MeasuredValueNormalizedWithoutQuality)io));
        break;
    case M_IT_TA_1:
        use_cp24(IntegratedTotalsWithCP24Time2a_getTimestamp((IntegratedTotalsWithCP24Time2a)io));
        /* fall through */
    case M_IT_NA_1:
        use_bcr(IntegratedTotals_getBCR((IntegratedTotals)io));
        break;
    case M_IT_TB_1:
        use_cp56(IntegratedTotalsWithCP56Time2a_getTimestamp((IntegratedTotalsWithCP56Time2a)io));
        use_bcr(IntegratedTotals_getBCR((IntegratedTotals)io));
        break;
    /* The protection-equipment types carry an elapsed or operating time (CP16) besides the
       timestamp, so each case reads three parts: event or flags, that duration, and the time tag. */
    case M_EP_TA_1: {
        EventOfProtectionEquipment e = (EventOfProtectionEquipment)io;
        use_event(EventOfProtectionEquipment_getEvent(e));
        use((unsigned)CP16Time2a_getEplapsedTimeInMs(EventOfProtectionEquipment_getElapsedTime(e)));
        use_cp24(EventOfProtectionEquipment_getTimestamp(e));
        break;
    }
    case M_EP_TD_1: {
        EventOfProtectionEquipmentWithCP56Time2a e = (EventOfProtectionEquipmentWithCP56Time2a)io;
        use_event(EventOfProtectionEquipmentWithCP56Time2a_getEvent(e));
        use((unsigned)CP16Time2a_getEplapsedTimeInMs(EventOfProtectionEquipmentWithCP56Time2a_getElapsedTime(e)));
        use_cp56(EventOfProtectionEquipmentWithCP56Time2a_getTimestamp(e));
        break;
    }
    case M_EP_TB_1: {
        PackedStartEventsOfProtectionEquipment e = (PackedStartEventsOfProtectionEquipment)io;
        use(PackedStartEventsOfProtectionEquipment_getEvent(e) + PackedStartEventsOfProtectionEquipment_getQuality(e));
        use((unsigned)CP16Time2a_getEplapsedTimeInMs(PackedStartEventsOfProtectionEquipment_getElapsedTime(e)));
        use_cp24(PackedStartEventsOfProtectionEquipment_getTimestamp(e));
        break;
    }
    case M_EP_TE_1: {
        PackedStartEventsOfProtectionEquipmentWithCP56Time2a e = (PackedStartEventsOfProtectionEquipmentWithCP56Time2a)io;
        use(PackedStartEventsOfProtectionEquipmentWithCP56Time2a_getEvent(e) +
            PackedStartEventsOfProtectionEquipmentWithCP56Time2a_getQuality(e));
        use((unsigned)CP16Time2a_getEplapsedTimeInMs(
            PackedStartEventsOfProtectionEquipmentWithCP56Time2a_getElapsedTime(e)));
        use_cp56(PackedStartEventsOfProtectionEquipmentWithCP56Time2a_getTimestamp(e));
        break;
    }
    case M_EP_TC_1: {
        PackedOutputCircuitInfo e = (PackedOutputCircuitInfo)io;
        use(PackedOutputCircuitInfo_getOCI(e) + PackedOutputCircuitInfo_getQuality(e));
        use((unsigned)CP16Time2a_getEplapsedTimeInMs(PackedOutputCircuitInfo_getOperatingTime(e)));
        use_cp24(PackedOutputCircuitInfo_getTimestamp(e));
        break;
    }
    case M_EP_TF_1: {
        PackedOutputCircuitInfoWithCP56Time2a e = (PackedOutputCircuitInfoWithCP56Time2a)io;
        use(PackedOutputCircuitInfoWithCP56Time2a_getOCI(e) + PackedOutputCircuitInfoWithCP56Time2a_getQuality(e));
        use((unsigned)CP16Time2a_getEplapsedTimeInMs(PackedOutputCircuitInfoWithCP56Time2a_getOperatingTime(e)));
        use_cp56(PackedOutputCircuitInfoWithCP56Time2a_getTimestamp(e));
        break;
    }
    /* Index 15 and index 0 are the two ends of the status and change-detection bit range, so both
       extremes of the packed field are read. */
    case M_PS_NA_1: {
        StatusAndStatusChangeDetection scd = PackedSinglePointWithSCD_getSCD((PackedSinglePointWithSCD)io);
        use((unsigned)StatusAndStatusChangeDetection_getSTn(scd) + StatusAndStatusChangeDetection_getCDn(scd) +
            StatusAndStatusChangeDetection_getST(scd, 15) + StatusAndStatusChangeDetection_getCD(scd, 0) +
            PackedSinglePointWithSCD_getQuality((PackedSinglePointWithSCD)io));
        break;
    }
    case M_EI_NA_1:
        use(EndOfInitialization_getCOI((EndOfInitialization)io));
        break;
    case C_IC_NA_1:
        use(InterrogationCommand_getQOI((InterrogationCommand)io));
        break;
    case C_CI_NA_1:
        use(CounterInterrogationCommand_getQCC((CounterInterrogationCommand)io));
        break;
    case C_CS_NA_1:
        use_cp56(ClockSynchronizationCommand_getTime((ClockSynchronizationCommand)io));
        break;
    /* Any other type gets only the common reads above. */
    default:
        break;
    }
}

/* libFuzzer entry point; it always returns 0, so only a crash or a sanitizer report marks an
   input. */
int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    /* Empty inputs are skipped, since the first octet is needed for the sizes, and so are inputs
       over 300 octets. */
    if (size < 1 || size > 300)
        return 0;
    /* Type ID and VSQ take one octet each, the originator address is 0 and the maximum ASDU size
       is 249. With first octet 0x0B, bit 0 is 1 (COT 2), bit 1 is 1 (CA 2), and (0x0B >> 2) % 3 =
       2 (IOA 3). The IOA size uses all six upper bits modulo 3, so 0x10 gives 4 % 3 = 1, an IOA of
       2 octets. */
    struct sCS101_AppLayerParameters p = {1, 1, 1 + (data[0] & 1), 0, 1 + ((data[0] >> 1) & 1),
                                          1 + ((data[0] >> 2) % 3), 249};
    /* The ASDU octets are copied into an allocation exactly as long as they are. When only the
       parameter octet was given, one octet is allocated so malloc never gets 0. */
    uint8_t* copy = malloc(size - 1 ? size - 1 : 1);
    memcpy(copy, data + 1, size - 1);
    CS101_ASDU a = CS101_ASDU_createFromBuffer(&p, copy, (int)size - 1);
    /* A NULL result means the buffer was not accepted as an ASDU; the copy is still freed below. */
    if (a) {
        TypeID type = CS101_ASDU_getTypeID(a);
        use((unsigned)CS101_ASDU_getCA(a) + (unsigned)CS101_ASDU_getOA(a) + (unsigned)CS101_ASDU_getCOT(a) +
            CS101_ASDU_isTest(a) + CS101_ASDU_isNegative(a) + CS101_ASDU_isSequence(a));
        /* strlen walks each whole name string, so the name returned for any type or cause value
           taken from the input is touched. */
        use((unsigned)strlen(TypeID_toString(type)) +
            (unsigned)strlen(CS101_CauseOfTransmission_toString(CS101_ASDU_getCOT(a))));
        int n = CS101_ASDU_getNumberOfElements(a);
        for (int i = 0; i <= n; i++) {
            InformationObject io = CS101_ASDU_getElement(a, i);
            /* Any index for which getElement returns NULL is skipped. Each element that is
               returned is destroyed right after it is read. */
            if (io) {
                read_element(type, io);
                InformationObject_destroy(io);
            }
        }
        /* The clone is built into the stack struct clone, so only the original is destroyed
           afterwards. A NULL c is simply not read. */
        sCS101_StaticASDU clone;
        CS101_ASDU c = CS101_ASDU_clone(a, &clone);
        if (c)
            use((unsigned)CS101_ASDU_getNumberOfElements(c) + (unsigned)CS101_ASDU_getPayloadSize(c));
        /* The ASDU is destroyed before the buffer it was created from is freed, so no ASDU
           outlives those octets. */
        CS101_ASDU_destroy(a);
    }
    free(copy);
    return 0;
}
