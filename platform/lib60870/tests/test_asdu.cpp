// ASDU coding against octets worked out by hand from IEC 60870-5-101/104.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "capture.hpp"
#include "iec60870_common.h"

using capture::from_hex;

namespace {

// Sizes for the 104 layout: a two-octet cause, a two-octet common address and a three-octet IOA,
// as the small-parameter test shows by shrinking these three values; 249 is the ASDU length limit
// that the full-ASDU test divides.
struct sCS101_AppLayerParameters params104 = {1, 1, 2, 0, 2, 3, 249};

// Keeps the octets alive for as long as the ASDU built on them; drop shortens the length passed
// in, so truncated input can be tested on the same buffer.
struct View {
    std::vector<uint8_t> bytes;
    CS101_ASDU asdu = nullptr;
    View(const std::string& hex, CS101_AppLayerParameters p = &params104, int drop = 0) : bytes(from_hex(hex))
    {
        asdu = CS101_ASDU_createFromBuffer(p, bytes.data(), (int)bytes.size() - drop);
    }
    ~View() { CS101_ASDU_destroy(asdu); }
};

struct DecodeCase {
    const char* name;
    const char* hex; // whole ASDU, 104 sizes: type, VSQ, COT, OA, CA(2), IOA(3), element
    // Receives element 0 and asserts its decoded fields; the test destroys the object afterwards.
    std::function<void(InformationObject)> check;
};

// Each case carries exactly one element; the test also checks its IOA (0 for the interrogation
// command, 1 for the others) and that its type equals the ASDU's.
const DecodeCase decode_cases[] = {
    {"single point, BL IV", "01 01 03 00 01 00 01 00 00 91",
     [](InformationObject io) {
         // The value bit and the quality flags share one octet, 0x91; getQuality returns only the
         // flag bits, here 0x90 for the BL and IV named in the case.
         EXPECT_TRUE(SinglePointInformation_getValue((SinglePointInformation)io));
         EXPECT_EQ(SinglePointInformation_getQuality((SinglePointInformation)io), 0x90);
     }},
    {"single point, CP56 2025-01-02 03:04:05.678", "1e 01 03 00 01 00 01 00 00 01 2e 16 04 03 02 01 19",
     [](InformationObject io) {
         CP56Time2a t = SinglePointWithCP56Time2a_getTimestamp((SinglePointWithCP56Time2a)io);
         // The millisecond conversion and the year, second and millisecond getters read the same
         // seven octets, so they must agree with each other.
         EXPECT_EQ(CP56Time2a_toMsTimestamp(t), 1735787045678ull);
         EXPECT_EQ(CP56Time2a_getYear(t), 25);
         EXPECT_EQ(CP56Time2a_getSecond(t), 5);
         EXPECT_EQ(CP56Time2a_getMillisecond(t), 678);
     }},
    {"double point ON, NT", "03 01 03 00 01 00 01 00 00 42",
     [](InformationObject io) {
         EXPECT_EQ(DoublePointInformation_getValue((DoublePointInformation)io), IEC60870_DOUBLE_POINT_ON);
         EXPECT_EQ(DoublePointInformation_getQuality((DoublePointInformation)io), IEC60870_QUALITY_NON_TOPICAL);
     }},
    {"double point CP24 13:20.123 invalid time", "04 01 03 00 01 00 01 00 00 01 9b 4e 8d",
     [](InformationObject io) {
         CP24Time2a t = DoublePointWithCP24Time2a_getTimestamp((DoublePointWithCP24Time2a)io);
         EXPECT_EQ(CP24Time2a_getMinute(t), 13);
         EXPECT_EQ(CP24Time2a_getSecond(t), 20);
         EXPECT_EQ(CP24Time2a_getMillisecond(t), 123);
         EXPECT_TRUE(CP24Time2a_isInvalid(t));
     }},
    {"step position 0x7f is -1", "05 01 03 00 01 00 01 00 00 7f 00",
     [](InformationObject io) {
         // The value is a 7-bit signed field, so 0x7f is -1 and 0x40 is -64, while the eighth bit
         // is the transient flag, so 0x80 gives 0 and transient.
         EXPECT_EQ(StepPositionInformation_getValue((StepPositionInformation)io), -1);
         EXPECT_FALSE(StepPositionInformation_isTransient((StepPositionInformation)io));
     }},
    {"step position 0x40 is -64", "05 01 03 00 01 00 01 00 00 40 00",
     [](InformationObject io) { EXPECT_EQ(StepPositionInformation_getValue((StepPositionInformation)io), -64); }},
    {"step position 0x80 is 0, transient", "05 01 03 00 01 00 01 00 00 80 00",
     [](InformationObject io) {
         EXPECT_EQ(StepPositionInformation_getValue((StepPositionInformation)io), 0);
         EXPECT_TRUE(StepPositionInformation_isTransient((StepPositionInformation)io));
     }},
    {"bitstring, BL", "07 01 03 00 01 00 01 00 00 78 56 34 12 10",
     [](InformationObject io) {
         // The four value octets are little-endian: 78 56 34 12 reads as 0x12345678.
         EXPECT_EQ(BitString32_getValue((BitString32)io), 0x12345678u);
         EXPECT_EQ(BitString32_getQuality((BitString32)io), IEC60870_QUALITY_BLOCKED);
     }},
    {"normalized 0x8000 is -1.0", "09 01 03 00 01 00 01 00 00 00 80 00",
     [](InformationObject io) { EXPECT_FLOAT_EQ(MeasuredValueNormalized_getValue((MeasuredValueNormalized)io), -1.0f); }},
    {"normalized 0x4000 is 0.5", "09 01 03 00 01 00 01 00 00 00 40 00",
     [](InformationObject io) { EXPECT_FLOAT_EQ(MeasuredValueNormalized_getValue((MeasuredValueNormalized)io), 0.5f); }},
    {"normalized 0x7fff", "09 01 03 00 01 00 01 00 00 ff 7f 00",
     [](InformationObject io) {
         // Normalized values are the 16-bit signed integer divided by 32768, so 0x8000 is -1.0,
         // 0x4000 is 0.5 and 0x7fff lies just below 1.
         EXPECT_FLOAT_EQ(MeasuredValueNormalized_getValue((MeasuredValueNormalized)io), 32767.0f / 32768.0f);
     }},
    {"scaled -1234, OV", "0b 01 03 00 01 00 01 00 00 2e fb 01",
     [](InformationObject io) {
         // -1234 is 0xfb2e in 16 bits, sent low octet first as 2e fb.
         EXPECT_EQ(MeasuredValueScaled_getValue((MeasuredValueScaled)io), -1234);
         EXPECT_EQ(MeasuredValueScaled_getQuality((MeasuredValueScaled)io), IEC60870_QUALITY_OVERFLOW);
     }},
    {"short float 1.5", "0d 01 03 00 01 00 01 00 00 00 00 c0 3f 00",
     [](InformationObject io) { EXPECT_EQ(MeasuredValueShort_getValue((MeasuredValueShort)io), 1.5f); }},
    {"short float -12.25 with CP56", "24 01 03 00 01 00 01 00 00 00 00 44 c1 00 2e 16 04 03 02 01 19",
     [](InformationObject io) {
         // IEEE single precision, low octet first: 00 00 44 c1 is 0xc1440000, which is -12.25; the
         // CP56 tail repeats the single-point case.
         EXPECT_EQ(MeasuredValueShort_getValue((MeasuredValueShort)io), -12.25f);
         EXPECT_EQ(CP56Time2a_toMsTimestamp(
                       MeasuredValueShortWithCP56Time2a_getTimestamp((MeasuredValueShortWithCP56Time2a)io)),
                   1735787045678ull);
     }},
    {"counter -1, seq 5, carry", "0f 01 25 00 01 00 01 00 00 ff ff ff ff 25",
     [](InformationObject io) {
         // Four 0xff octets give -1, and the last octet 0x25 holds sequence number 5 in its low
         // bits plus the carry bit 0x20, with adjusted and invalid clear.
         BinaryCounterReading b = IntegratedTotals_getBCR((IntegratedTotals)io);
         EXPECT_EQ(BinaryCounterReading_getValue(b), -1);
         EXPECT_EQ(BinaryCounterReading_getSequenceNumber(b), 5);
         EXPECT_TRUE(BinaryCounterReading_hasCarry(b));
         EXPECT_FALSE(BinaryCounterReading_isAdjusted(b));
         EXPECT_FALSE(BinaryCounterReading_isInvalid(b));
     }},
    {"protection event ON, EI, 250 ms", "11 01 03 00 01 00 01 00 00 0a fa 00 9b 4e 0d",
     [](InformationObject io) {
         auto e = (EventOfProtectionEquipment)io;
         // The octet 0x0a carries both the ON state and the EI flag; fa 00 is 250 ms, low octet
         // first.
         EXPECT_EQ(SingleEvent_getEventState(EventOfProtectionEquipment_getEvent(e)), IEC60870_EVENTSTATE_ON);
         EXPECT_EQ(SingleEvent_getQDP(EventOfProtectionEquipment_getEvent(e)), IEC60870_QUALITY_ELAPSED_TIME_INVALID);
         EXPECT_EQ(CP16Time2a_getEplapsedTimeInMs(EventOfProtectionEquipment_getElapsedTime(e)), 250);
         EXPECT_EQ(CP24Time2a_getMinute(EventOfProtectionEquipment_getTimestamp(e)), 13);
     }},
    {"packed start events GS SIE, IV", "27 01 03 00 01 00 01 00 00 11 80 e8 03 2e 16 04 03 02 01 19",
     [](InformationObject io) {
         auto e = (PackedStartEventsOfProtectionEquipmentWithCP56Time2a)io;
         EXPECT_EQ(PackedStartEventsOfProtectionEquipmentWithCP56Time2a_getEvent(e), 0x11);
         EXPECT_EQ(PackedStartEventsOfProtectionEquipmentWithCP56Time2a_getQuality(e), IEC60870_QUALITY_INVALID);
         // e8 03 is 1000 ms, low octet first.
         EXPECT_EQ(CP16Time2a_getEplapsedTimeInMs(PackedStartEventsOfProtectionEquipmentWithCP56Time2a_getElapsedTime(e)), 1000);
     }},
    {"output circuit info CL3", "13 01 03 00 01 00 01 00 00 08 00 fa 00 9b 4e 0d",
     [](InformationObject io) {
         // After the OCI octet, the two octets fa 00 give 250 ms of operating time.
         EXPECT_EQ(PackedOutputCircuitInfo_getOCI((PackedOutputCircuitInfo)io), IEC60870_OUTPUT_CI_CL3);
         EXPECT_EQ(CP16Time2a_getEplapsedTimeInMs(PackedOutputCircuitInfo_getOperatingTime((PackedOutputCircuitInfo)io)), 250);
     }},
    {"packed single points with SCD", "14 01 03 00 01 00 01 00 00 05 00 0f 00 00",
     [](InformationObject io) {
         // Two little-endian 16-bit fields: status 0x0005 has bits 0 and 2 set, and change
         // detection 0x000f covers bits 0 to 3; index 16 lies past the 16 status bits and reads
         // false.
         StatusAndStatusChangeDetection s = PackedSinglePointWithSCD_getSCD((PackedSinglePointWithSCD)io);
         EXPECT_EQ(StatusAndStatusChangeDetection_getSTn(s), 0x0005);
         EXPECT_TRUE(StatusAndStatusChangeDetection_getST(s, 0));
         EXPECT_FALSE(StatusAndStatusChangeDetection_getST(s, 1));
         EXPECT_TRUE(StatusAndStatusChangeDetection_getST(s, 2));
         EXPECT_FALSE(StatusAndStatusChangeDetection_getST(s, 16));
         EXPECT_TRUE(StatusAndStatusChangeDetection_getCD(s, 3));
     }},
    {"normalized without quality 0.125", "15 01 03 00 01 00 01 00 00 00 10",
     [](InformationObject io) {
         // Without a quality octet the element is two octets: 0x1000 / 32768 = 0.125.
         EXPECT_FLOAT_EQ(MeasuredValueNormalizedWithoutQuality_getValue((MeasuredValueNormalizedWithoutQuality)io), 0.125f);
     }},
    {"interrogation command QOI 20", "64 01 07 00 01 00 00 00 00 14",
     [](InformationObject io) { EXPECT_EQ(InterrogationCommand_getQOI((InterrogationCommand)io), 20); }},
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, ElementFromHandWorkedOctets)
{
    View v(GetParam().hex);
    ASSERT_NE(v.asdu, nullptr);
    InformationObject io = CS101_ASDU_getElement(v.asdu, 0);
    ASSERT_NE(io, nullptr);
    // The interrogation command uses IOA 0; every other case uses IOA 1.
    EXPECT_EQ(InformationObject_getObjectAddress(io), CS101_ASDU_getTypeID(v.asdu) == C_IC_NA_1 ? 0 : 1);
    EXPECT_EQ(InformationObject_getType(io), CS101_ASDU_getTypeID(v.asdu));
    GetParam().check(io);
    InformationObject_destroy(io);

    // Every octet counts: one octet less and the element is gone.
    View cut(GetParam().hex, &params104, 1);
    // The last octet of each case belongs to the element, so the six-octet header still parses and
    // only getElement has to refuse.
    EXPECT_EQ(CS101_ASDU_getElement(cut.asdu, 0), nullptr);
}

// Cases are named by index, because gtest accepts only letters, digits and underscores in
// parameter names, and the descriptive names have spaces.
INSTANTIATE_TEST_SUITE_P(Types, Decode, ::testing::ValuesIn(decode_cases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Asdu, HeaderFieldsAndFlags)
{
    // Two short floats with IOA 1 and 2 and no sequence; the cause octet 0xc7 holds the test and
    // negative flags above cause 7, the originator is 3, and 34 12 is 0x1234, low octet first.
    View v("0d 02 c7 03 34 12 01 00 00 00 00 c0 3f 00 02 00 00 00 00 20 41 00");
    EXPECT_EQ(CS101_ASDU_getTypeID(v.asdu), M_ME_NC_1);
    EXPECT_FALSE(CS101_ASDU_isSequence(v.asdu));
    EXPECT_EQ(CS101_ASDU_getNumberOfElements(v.asdu), 2);
    EXPECT_EQ(CS101_ASDU_getCOT(v.asdu), CS101_COT_ACTIVATION_CON);
    EXPECT_TRUE(CS101_ASDU_isTest(v.asdu));
    EXPECT_TRUE(CS101_ASDU_isNegative(v.asdu));
    EXPECT_EQ(CS101_ASDU_getOA(v.asdu), 3);
    EXPECT_EQ(CS101_ASDU_getCA(v.asdu), 0x1234);
    InformationObject io = CS101_ASDU_getElement(v.asdu, 1);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(InformationObject_getObjectAddress(io), 2);
    EXPECT_EQ(MeasuredValueShort_getValue((MeasuredValueShort)io), 10.0f);
    InformationObject_destroy(io);
    // Index 2 and index -1 both lie outside the two elements and return null.
    EXPECT_EQ(CS101_ASDU_getElement(v.asdu, 2), nullptr);
    EXPECT_EQ(CS101_ASDU_getElement(v.asdu, -1), nullptr);
}

TEST(Asdu, SequenceCountsIoaFromTheFirst)
{
    // SQ=1, three single points from IOA 300; only one IOA on the wire.
    View v("01 83 14 00 01 00 2c 01 00 01 00 01");
    // With SQ set only the first IOA is sent (2c 01 00 = 300); element i gets 300 + i, and the
    // values 1, 0, 1 follow at one octet each.
    ASSERT_TRUE(CS101_ASDU_isSequence(v.asdu));
    for (int i = 0; i < 3; i++) {
        InformationObject io = CS101_ASDU_getElement(v.asdu, i);
        ASSERT_NE(io, nullptr);
        EXPECT_EQ(InformationObject_getObjectAddress(io), 300 + i);
        EXPECT_EQ(SinglePointInformation_getValue((SinglePointInformation)io), i != 1);
        InformationObject_destroy(io);
    }
    EXPECT_EQ(CS101_ASDU_getElement(v.asdu, 3), nullptr);
}

TEST(Asdu, SmallParameterSizes)
{
    // COT 1 octet, CA 1, IOA 2: common on serial lines.
    struct sCS101_AppLayerParameters p = {1, 1, 1, 0, 1, 2, 249};
    // With a one-octet cause there is no originator, so getOA reports -1; the IOA e9 03 is 1001
    // and the scaled value e8 03 is 1000.
    View v("0b 01 14 05 e9 03 e8 03 00", &p);
    ASSERT_NE(v.asdu, nullptr);
    EXPECT_EQ(CS101_ASDU_getOA(v.asdu), -1);
    EXPECT_EQ(CS101_ASDU_getCA(v.asdu), 5);
    InformationObject io = CS101_ASDU_getElement(v.asdu, 0);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(InformationObject_getObjectAddress(io), 1001);
    EXPECT_EQ(MeasuredValueScaled_getValue((MeasuredValueScaled)io), 1000);
    InformationObject_destroy(io);
}

TEST(Asdu, MalformedNeverReadsPastTheBuffer)
{
    struct Case { const char* hex; int index; };
    // In every case the header parses but the element cannot be decoded, so createFromBuffer must
    // succeed while getElement must return null.
    const Case cases[] = {
        {"01 05 14 00 01 00 01 00", 0},          // IOA cut short
        {"24 01 14 00 01 00 01 00 00 00 00", 0}, // element cut short
        {"24 7f 14 00 01 00", 126},              // count claims more than is there
        {"00 01 14 00 01 00 01 00 00 00", 0},    // type 0 is unknown
        {"29 01 14 00 01 00 01 00 00 00", 0},    // type 41 is not decoded
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> b = from_hex(c.hex);
        // Exact-size heap copy so that ASan sees any overread.
        auto* heap = new uint8_t[b.size()];
        std::copy(b.begin(), b.end(), heap);
        CS101_ASDU a = CS101_ASDU_createFromBuffer(&params104, heap, (int)b.size());
        ASSERT_NE(a, nullptr) << c.hex;
        EXPECT_EQ(CS101_ASDU_getElement(a, c.index), nullptr) << c.hex;
        CS101_ASDU_destroy(a);
        delete[] heap;
    }
    std::vector<uint8_t> shortHeader = from_hex("01 01 14 00 01");
    // Five octets are fewer than the six-octet header, so construction itself is refused.
    EXPECT_EQ(CS101_ASDU_createFromBuffer(&params104, shortHeader.data(), (int)shortHeader.size()), nullptr);
}

TEST(Asdu, IndexBeyondCountButInsidePayloadDecodes)
{
    // The count says one element, but the payload holds a second single point with IOA 2;
    // getElement is bounded by the payload length, not by the element count.
    View v("01 01 14 00 01 00 01 00 00 01 02 00 00 00");
    InformationObject io = CS101_ASDU_getElement(v.asdu, 1);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(InformationObject_getObjectAddress(io), 2);
    InformationObject_destroy(io);
}

// Rebuilds the whole ASDU by stepping back six header octets from the payload, which holds only
// for the params104 header sizes.
std::string asdu_hex(CS101_ASDU a)
{
    std::string s;
    uint8_t* p = CS101_ASDU_getPayload(a) - 6;
    int n = 6 + CS101_ASDU_getPayloadSize(a);
    char b[4];
    for (int i = 0; i < n; i++) {
        // Only the first octet has no leading space, so the result matches the spacing of the
        // expected strings.
        snprintf(b, sizeof(b), i ? " %02x" : "%02x", p[i]);
        s += b;
    }
    return s;
}

TEST(Asdu, EncodesCommandsAsTheStandardLaysThemOut)
{
    // One static buffer is reused: each initializeStatic starts a fresh ASDU in it, so each ASDU
    // must be checked before the next call.
    sCS101_StaticASDU buf;
    struct sCS101_AppLayerParameters p = params104;

    CS101_ASDU a = CS101_ASDU_initializeStatic(&buf, &p, false, CS101_COT_ACTIVATION, 0, 1, false, false);
    InterrogationCommand ic = InterrogationCommand_create(nullptr, 0, IEC60870_QOI_STATION);
    ASSERT_TRUE(CS101_ASDU_addInformationObject(a, (InformationObject)ic));
    EXPECT_EQ(asdu_hex(a), "64 01 06 00 01 00 00 00 00 14");
    InterrogationCommand_destroy(ic);

    a = CS101_ASDU_initializeStatic(&buf, &p, false, CS101_COT_REQUEST, 3, 1, false, false);
    ReadCommand rc = ReadCommand_create(nullptr, 100);
    ASSERT_TRUE(CS101_ASDU_addInformationObject(a, (InformationObject)rc));
    // The read command has cause 05, originator 3 and IOA 100 (64 00 00), with no element octets
    // after it.
    EXPECT_EQ(asdu_hex(a), "66 01 05 03 01 00 64 00 00");
    ReadCommand_destroy(rc);

    a = CS101_ASDU_initializeStatic(&buf, &p, false, CS101_COT_ACTIVATION, 0, 1, false, false);
    CounterInterrogationCommand ci = CounterInterrogationCommand_create(nullptr, 0, IEC60870_QCC_RQT_GENERAL);
    ASSERT_TRUE(CS101_ASDU_addInformationObject(a, (InformationObject)ci));
    EXPECT_EQ(asdu_hex(a), "65 01 06 00 01 00 00 00 00 05");
    CounterInterrogationCommand_destroy(ci);

    struct sCP56Time2a t;
    CP56Time2a_createFromMsTimestamp(&t, 1735787045678ull);
    a = CS101_ASDU_initializeStatic(&buf, &p, false, CS101_COT_ACTIVATION, 0, 1, false, false);
    ClockSynchronizationCommand cs = ClockSynchronizationCommand_create(nullptr, 0, &t);
    ASSERT_TRUE(CS101_ASDU_addInformationObject(a, (InformationObject)cs));
    // The clock command carries the seven CP56 octets built from the same millisecond value the
    // decode cases use.
    EXPECT_EQ(asdu_hex(a), "67 01 06 00 01 00 00 00 00 2e 16 04 03 02 01 19");
    ClockSynchronizationCommand_destroy(cs);
}

TEST(Asdu, EncodedMonitoringObjectsDecodeToTheSameValues)
{
    struct sCS101_AppLayerParameters p = params104;
    // true makes this a sequence ASDU, so the IOA is written once and each element takes 4 value,
    // 1 quality and 7 time octets, which is 12.
    CS101_ASDU a = CS101_ASDU_create(&p, true, CS101_COT_SPONTANEOUS, 0, 1, false, false);
    struct sCP56Time2a t;
    CP56Time2a_createFromMsTimestamp(&t, 1700000000123ull);
    for (int i = 0; i < 3; i++) {
        auto io = MeasuredValueShortWithCP56Time2a_create(nullptr, 50 + i, 1.5f * i, IEC60870_QUALITY_GOOD, &t);
        ASSERT_TRUE(CS101_ASDU_addInformationObject(a, (InformationObject)io));
        MeasuredValueShortWithCP56Time2a_destroy(io);
    }
    // A sequence only accepts the next IOA.
    auto gap = MeasuredValueShortWithCP56Time2a_create(nullptr, 60, 0, 0, &t);
    EXPECT_FALSE(CS101_ASDU_addInformationObject(a, (InformationObject)gap));
    MeasuredValueShortWithCP56Time2a_destroy(gap);
    // The first 13 octets are type 0x24, VSQ 0x83 for SQ and three elements, cause, originator and
    // common address, IOA 50 (32 00 00), then the first value 0.0 as four zero octets.
    EXPECT_EQ(asdu_hex(a).substr(0, 38), "24 83 03 00 01 00 32 00 00 00 00 00 00");
    EXPECT_EQ(CS101_ASDU_getPayloadSize(a), 3 + 3 * 12);

    // Element 2 gets IOA 50 + 2 = 52 and the value 1.5 * 2 = 3.0; the decoded object belongs to
    // the caller, who destroys it.
    auto* e = (MeasuredValueShortWithCP56Time2a)CS101_ASDU_getElement(a, 2);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(InformationObject_getObjectAddress((InformationObject)e), 52);
    EXPECT_EQ(MeasuredValueShort_getValue((MeasuredValueShort)e), 3.0f);
    EXPECT_EQ(CP56Time2a_toMsTimestamp(MeasuredValueShortWithCP56Time2a_getTimestamp(e)), 1700000000123ull);
    MeasuredValueShortWithCP56Time2a_destroy(e);

    // A type mismatch is refused.
    auto sp = SinglePointInformation_create(nullptr, 53, true, 0);
    EXPECT_FALSE(CS101_ASDU_addInformationObject(a, (InformationObject)sp));
    SinglePointInformation_destroy(sp);
    CS101_ASDU_destroy(a);
}

TEST(Asdu, FullAsduRefusesMoreObjects)
{
    struct sCS101_AppLayerParameters p = params104;
    CS101_ASDU a = CS101_ASDU_create(&p, false, CS101_COT_SPONTANEOUS, 0, 1, false, false);
    int added = 0;
    // Each object takes a 3-octet IOA, 4 value octets and 1 quality octet after the 6 header
    // octets, so (249 - 6) / 8 = 30 fit; the other 70 adds return false and count as 0.
    for (int i = 0; i < 100; i++) {
        auto io = MeasuredValueShort_create(nullptr, i + 1, 0, 0);
        added += CS101_ASDU_addInformationObject(a, (InformationObject)io);
        MeasuredValueShort_destroy(io);
    }
    EXPECT_EQ(added, (249 - 6) / 8); // 8 octets per object with its IOA
    CS101_ASDU_destroy(a);
}

TEST(Time, Cp56RoundTripAndFieldRanges)
{
    struct sCP56Time2a t;
    // Encoding must give the same octets as the hand-worked decode cases and convert back to the
    // exact millisecond.
    CP56Time2a_setFromMsTimestamp(&t, 1735787045678ull);
    const uint8_t expect[7] = {0x2e, 0x16, 0x04, 0x03, 0x02, 0x01, 0x19};
    EXPECT_EQ(0, memcmp(t.encodedValue, expect, 7));
    EXPECT_EQ(CP56Time2a_toMsTimestamp(&t), 1735787045678ull);
    // The year is kept modulo 100, so 2099 reads back as 99.
    CP56Time2a_setYear(&t, 2099);
    EXPECT_EQ(CP56Time2a_getYear(&t), 99);
    CP56Time2a_setInvalid(&t, true);
    CP56Time2a_setSummerTime(&t, true);
    // Both flags sit in the top bit of their octets, above minute 4 and hour 3, so the octets
    // become 0x84 and 0x83 while the getters still return 4 and 3.
    EXPECT_EQ(t.encodedValue[2], 0x84);
    EXPECT_EQ(t.encodedValue[3], 0x83);
    EXPECT_EQ(CP56Time2a_getMinute(&t), 4);
    EXPECT_EQ(CP56Time2a_getHour(&t), 3);
}

// Days since 1970 counted by hand: 365 per year plus one per leap year
// passed (1972, 1976, ...; 2000 is one), then the months before.
TEST(Time, Cp56CalendarEdges)
{
    struct Case {
        const char* when;
        uint64_t ms;
        const char* octets; // ms (LE), min, hour, day, month, year
    } cases[] = {
        // 30 years, 7 leap days: 10957; + Jan 31 + Feb 28 = day 11016 is Feb 29.
        {"2000-02-29 12:34:56.789", 11016ull * 86400000 + 45296789, "d5 dd 22 0c 1d 02 00"},
        // 2023 is no leap year: the day after Feb 28 is Mar 1 (19358 + 59).
        {"2023-03-01 00:00:00.000", 19417ull * 86400000, "00 00 00 00 01 03 17"},
        // Last millisecond of a leap year: 19723 + 365 days, 86399.999 s.
        {"2024-12-31 23:59:59.999", 20088ull * 86400000 + 86399999, "5f ea 3b 17 1f 0c 18"},
        {"2025-01-01 00:00:00.000", 20089ull * 86400000, "00 00 00 00 01 01 19"},
        // Last representable year: 130 years with 32 leap days end at 47482.
        {"2099-12-31 23:59:59.999", 47481ull * 86400000 + 86399999, "5f ea 3b 17 1f 0c 63"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.when);
        struct sCP56Time2a t;
        // Filling with 0xff first shows that encoding writes all seven octets, including the flag
        // and day-of-week bits, because all seven are compared.
        memset(&t, 0xff, sizeof(t));
        CP56Time2a_setFromMsTimestamp(&t, c.ms);
        // In the first case, 45296789 ms into the day is 12 h, 34 min and 56789 ms, and 56789 =
        // 0xddd5 is sent as d5 dd.
        EXPECT_EQ(std::vector<uint8_t>(t.encodedValue, t.encodedValue + 7), from_hex(c.octets));
        EXPECT_EQ(CP56Time2a_toMsTimestamp(&t), c.ms);
    }

    // 1970 has year octet 70, which reads back as 2070 (years are 2000 + YY):
    // 100 years with 25 leap days later.
    struct sCP56Time2a epoch;
    CP56Time2a_setFromMsTimestamp(&epoch, 0);
    EXPECT_EQ(std::vector<uint8_t>(epoch.encodedValue, epoch.encodedValue + 7), from_hex("00 00 00 00 01 01 46"));
    EXPECT_EQ(CP56Time2a_toMsTimestamp(&epoch), 36525ull * 86400000);

    // Flags and day of week do not change the instant.
    struct sCP56Time2a flagged;
    // These are the leap-day case's fields with extra high bits set in the minute, hour, day and
    // year octets; the conversion ignores them.
    memcpy(flagged.encodedValue, from_hex("d5 dd e2 8c fd 02 80").data(), 7);
    EXPECT_EQ(CP56Time2a_toMsTimestamp(&flagged), 11016ull * 86400000 + 45296789);

    // Out-of-range fields carry over: day 0 of March 2024 is Feb 29,
    // month 13 of 2024 is January 2025, month 0 of 2025 December 2024.
    struct {
        const char* octets;
        uint64_t ms;
    } carry[] = {
        {"00 00 00 00 00 03 18", (19723ull + 59) * 86400000},
        {"00 00 00 00 01 0d 18", 20089ull * 86400000},
        {"00 00 00 00 01 00 19", (20089ull - 31) * 86400000},
        {"ff ff 3f 1f 01 01 19", 20089ull * 86400000 + 31 * 3600000ull + 63 * 60000 + 65535},
    };
    for (auto& c : carry) {
        SCOPED_TRACE(c.octets);
        struct sCP56Time2a t;
        memcpy(t.encodedValue, from_hex(c.octets).data(), 7);
        // The conversion adds fields without range checks: in the last case 31 h, 63 min and 65535
        // ms are added on top of the day's start.
        EXPECT_EQ(CP56Time2a_toMsTimestamp(&t), c.ms);
    }
}

TEST(Values, NormalizedConversions)
{
    // Scaling multiplies by 32768 and clips at 32767, so 1.0 gives 32767 rather than 32768;
    // fromScaled clips 40000 in the same way.
    EXPECT_EQ(NormalizedValue_toScaled(-1.0f), -32768);
    EXPECT_EQ(NormalizedValue_toScaled(1.0f), 32767);
    EXPECT_EQ(NormalizedValue_toScaled(0.5f), 16384);
    EXPECT_FLOAT_EQ(NormalizedValue_fromScaled(40000), 32767.0f / 32768.0f);
    EXPECT_FLOAT_EQ(NormalizedValue_fromScaled(-16384), -0.5f);
}

TEST(Names, TypeAndCauseTexts)
{
    EXPECT_STREQ(TypeID_toString(M_SP_NA_1), "M_SP_NA_1");
    EXPECT_STREQ(TypeID_toString(M_EP_TF_1), "M_EP_TF_1");
    EXPECT_STREQ(TypeID_toString(C_IC_NA_1), "C_IC_NA_1");
    EXPECT_STREQ(TypeID_toString(F_SC_NB_1), "F_SC_NB_1");
    // IDs that have no name in the table, such as these two S_ types, 0 and 200, all give
    // "unknown".
    EXPECT_STREQ(TypeID_toString(S_IT_TC_1), "unknown");
    EXPECT_STREQ(TypeID_toString(S_CH_NA_1), "unknown");
    EXPECT_STREQ(TypeID_toString((TypeID)0), "unknown");
    EXPECT_STREQ(TypeID_toString((TypeID)200), "unknown");

    EXPECT_STREQ(CS101_CauseOfTransmission_toString(CS101_COT_PERIODIC), "PERIODIC");
    EXPECT_STREQ(CS101_CauseOfTransmission_toString(CS101_COT_INTERROGATED_BY_GROUP_16), "INTERROGATED_BY_GROUP_16");
    EXPECT_STREQ(CS101_CauseOfTransmission_toString(CS101_COT_REQUESTED_BY_GROUP_4_COUNTER),
                 "REQUESTED_BY_GROUP_4_COUNTER");
    EXPECT_STREQ(CS101_CauseOfTransmission_toString(CS101_COT_UNKNOWN_COT), "UNKNOWN_CAUSE_OF_TRANSMISSION");
    EXPECT_STREQ(CS101_CauseOfTransmission_toString(CS101_COT_UNKNOWN_IOA), "UNKNOWN_INFORMATION_OBJECT_ADDRESS");
    // Unassigned causes such as 17 and 0 give UNKNOWN_COT, which differs from the text that
    // CS101_COT_UNKNOWN_COT itself has.
    EXPECT_STREQ(CS101_CauseOfTransmission_toString((CS101_CauseOfTransmission)17), "UNKNOWN_COT");
    EXPECT_STREQ(CS101_CauseOfTransmission_toString((CS101_CauseOfTransmission)0), "UNKNOWN_COT");
}

// The outstation frames of every capture decode to the objects the upstream
// master reported for them.
TEST(Capture, RecordedAsdusDecodeLikeTheReference)
{
    // Every capture listed has six link octets before its ASDU.
    const struct { const char* name; int linkHeader; } files[] = {
        {"iec104_i1_example_server", 6},
        {"iec104_i2_fixture_all_types", 6},
        {"iec101_s1a_unbalanced_example_slave", 6},
        {"iec101_s1b_unbalanced_fixture_slave", 6},
        {"iec101_s1c_unbalanced_negative", 6},
        {"iec101_s2_balanced_fixture_slave", 6},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        std::vector<std::string> expected, got;
        for (auto& s : capture::load_points(std::string(f.name) + ".points.txt"))
            expected.insert(expected.end(), s.begin(), s.end());
        for (auto& conn : capture::load_hex(std::string(f.name) + ".hex")) {
            for (auto& fr : conn) {
                // APCI I-frame, or FT1.2 variable frame with a 1-octet address:
                // both put the ASDU 6 octets in.
                auto& b = fr.bytes;
                // Both frame kinds start with 0x68. An FT1.2 variable frame repeats its length, so
                // equal octets 1 and 2 mark FT1.2; otherwise an I-frame is recognised by bit 0 of
                // octet 2 being clear.
                bool asdu = b.size() > 6 && b[0] == 0x68 &&
                            (b[1] == b[2] ? true : (b[2] & 1) == 0);
                if (fr.fromMaster || !asdu)
                    continue;
                // FT1.2 frames end in a checksum octet and an end octet, which are cut off; APCI
                // frames have no trailer.
                int trailer = b[1] == b[2] && b[3] == 0x68 ? 2 : 0;
                CS101_ASDU a = CS101_ASDU_createFromBuffer(&params104, b.data() + f.linkHeader,
                                                           (int)b.size() - f.linkHeader - trailer);
                ASSERT_NE(a, nullptr);
                capture::format_asdu(a, got);
                CS101_ASDU_destroy(a);
            }
        }
        // Decoded objects are compared as formatted text, in capture order.
        EXPECT_EQ(got, expected);
    }
}

} // namespace
