/*
 * Loads capture files for tests and turns decoded information objects into text lines. load_hex
 * splits a hex capture into one group of records per TCP connection, each record holding a
 * direction flag and its bytes; load_points reads the type= lines grouped under ## headings.
 * format_asdu passes each element of an ASDU to format_point, which writes value, quality and
 * timestamp in the same type= form, so decoded output and expected sections can be compared.
 */
#include "capture.hpp"

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace capture {

// Joins the CAPTURE_DIR build setting and the file name with a slash.
std::string path(const std::string& name) { return std::string(CAPTURE_DIR) + "/" + name; }

// Each whitespace-separated token is parsed as base 16 and cast to a byte: "0a ff" gives {10,
// 255}. std::stoul throws on a token that is not hex; an empty string gives an empty vector.
std::vector<uint8_t> from_hex(const std::string& hex)
{
    std::vector<uint8_t> out;
    std::istringstream in(hex);
    std::string b;
    while (in >> b)
        out.push_back((uint8_t)std::stoul(b, nullptr, 16));
    return out;
}

// Starts with one group, so records before any connection header land in it. A connection-opened
// header starts a new group only when the current one has records, so a leading header leaves no
// empty group. Other # lines and blank lines are skipped; a missing file yields one empty group.
std::vector<std::vector<Record>> load_hex(const std::string& name)
{
    std::ifstream in(path(name));
    std::vector<std::vector<Record>> groups(1);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("# TCP connection", 0) == 0 && line.find("opened") != std::string::npos) {
            if (!groups.back().empty())
                groups.emplace_back();
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream ls(line);
        std::string t, dir;
        // The first token is skipped, the second is the direction, and the rest of the line is the
        // hex bytes; the flag is true only for M>O.
        ls >> t >> dir;
        std::string rest;
        std::getline(ls, rest);
        groups.back().push_back({dir == "M>O", from_hex(rest)});
    }
    return groups;
}

// A missing or empty file yields no sections. type= lines before any heading go into an implicit
// first section; all other lines are ignored.
std::vector<std::vector<std::string>> load_points(const std::string& name)
{
    std::ifstream in(path(name));
    std::vector<std::vector<std::string>> sections;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0)
            sections.emplace_back();
        else if (line.rfind("type=", 0) == 0) {
            if (sections.empty())
                sections.emplace_back();
            sections.back().push_back(line);
        }
    }
    return sections;
}

// The attribute lets the compiler check the format against its arguments; output longer than 255
// characters is truncated.
static std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
static std::string fmt(const char* f, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, f);
    vsnprintf(buf, sizeof(buf), f, ap);
    va_end(ap);
    return buf;
}

// Prints the hex value followed by the names of set bits in table order: 0x90 gives "0x90,BL,IV".
// Bits 0x02 and 0x04 appear only in the hex.
static std::string quality(unsigned q)
{
    std::string s = fmt("0x%02x", q);
    static const struct { unsigned bit; const char* name; } flags[] = {
        {0x01, "OV"}, {0x08, "EI"}, {0x10, "BL"}, {0x20, "SB"}, {0x40, "NT"}, {0x80, "IV"}};
    for (auto& f : flags)
        if (q & f.bit)
            s += std::string(",") + f.name;
    return s;
}

static std::string cp24(CP24Time2a t)
{
    return fmt("mm:ss=%02d:%02d.%03d", CP24Time2a_getMinute(t), CP24Time2a_getSecond(t),
               CP24Time2a_getMillisecond(t));
}

// The stored year is printed as 2000 plus its value.
static std::string cp56(CP56Time2a t)
{
    return fmt("%04d-%02d-%02dT%02d:%02d:%02d.%03d", 2000 + CP56Time2a_getYear(t), CP56Time2a_getMonth(t),
               CP56Time2a_getDayOfMonth(t), CP56Time2a_getHour(t), CP56Time2a_getMinute(t),
               CP56Time2a_getSecond(t), CP56Time2a_getMillisecond(t));
}

// Masking to two bits keeps any int inside the table: 2 gives "ON".
static const char* dp_name(int v)
{
    static const char* names[] = {"INTERMEDIATE", "OFF", "ON", "INDETERMINATE"};
    return names[v & 3];
}

// The first switch fills value and quality per type id and returns "" for unsupported types; the
// second adds the timestamp. Integrated totals keep q "-", and M_ME_ND_1 keeps both q and time
// "-". Each cast assumes the element is the class matching the ASDU's type id.
std::string format_point(CS101_ASDU asdu, InformationObject io)
{
    TypeID t = CS101_ASDU_getTypeID(asdu);
    std::string value, q = "-", time = "-";
    switch (t) {
    case M_SP_NA_1: case M_SP_TA_1: case M_SP_TB_1:
        value = fmt("%d", SinglePointInformation_getValue((SinglePointInformation)io));
        q = quality(SinglePointInformation_getQuality((SinglePointInformation)io));
        break;
    case M_DP_NA_1: case M_DP_TA_1: case M_DP_TB_1: {
        int v = DoublePointInformation_getValue((DoublePointInformation)io);
        value = fmt("%d(%s)", v, dp_name(v));
        q = quality(DoublePointInformation_getQuality((DoublePointInformation)io));
        break;
    }
    case M_ST_NA_1: case M_ST_TA_1: case M_ST_TB_1: {
        auto s = (StepPositionInformation)io;
        value = fmt("%d transient=%d", StepPositionInformation_getValue(s), StepPositionInformation_isTransient(s));
        q = quality(StepPositionInformation_getQuality(s));
        break;
    }
    case M_BO_NA_1: case M_BO_TA_1: case M_BO_TB_1:
        value = fmt("0x%08x", BitString32_getValue((BitString32)io));
        q = quality(BitString32_getQuality((BitString32)io));
        break;
    case M_ME_NA_1: case M_ME_TA_1: case M_ME_TD_1:
        value = fmt("%f", MeasuredValueNormalized_getValue((MeasuredValueNormalized)io));
        q = quality(MeasuredValueNormalized_getQuality((MeasuredValueNormalized)io));
        break;
    case M_ME_NB_1: case M_ME_TB_1: case M_ME_TE_1:
        value = fmt("%d", MeasuredValueScaled_getValue((MeasuredValueScaled)io));
        q = quality(MeasuredValueScaled_getQuality((MeasuredValueScaled)io));
        break;
    case M_ME_NC_1: case M_ME_TC_1: case M_ME_TF_1:
        value = fmt("%g", MeasuredValueShort_getValue((MeasuredValueShort)io));
        q = quality(MeasuredValueShort_getQuality((MeasuredValueShort)io));
        break;
    case M_IT_NA_1: case M_IT_TA_1: case M_IT_TB_1: {
        BinaryCounterReading b = IntegratedTotals_getBCR((IntegratedTotals)io);
        value = fmt("%d seq=%d carry=%d adjusted=%d invalid=%d", BinaryCounterReading_getValue(b),
                    BinaryCounterReading_getSequenceNumber(b), BinaryCounterReading_hasCarry(b),
                    BinaryCounterReading_isAdjusted(b), BinaryCounterReading_isInvalid(b));
        break;
    }
    case M_EP_TA_1: {
        auto e = (EventOfProtectionEquipment)io;
        value = fmt("event_state=%d elapsed_ms=%d", SingleEvent_getEventState(EventOfProtectionEquipment_getEvent(e)),
                    CP16Time2a_getEplapsedTimeInMs(EventOfProtectionEquipment_getElapsedTime(e)));
        q = quality(SingleEvent_getQDP(EventOfProtectionEquipment_getEvent(e)));
        break;
    }
    case M_EP_TD_1: {
        auto e = (EventOfProtectionEquipmentWithCP56Time2a)io;
        value = fmt("event_state=%d elapsed_ms=%d",
                    SingleEvent_getEventState(EventOfProtectionEquipmentWithCP56Time2a_getEvent(e)),
                    CP16Time2a_getEplapsedTimeInMs(EventOfProtectionEquipmentWithCP56Time2a_getElapsedTime(e)));
        q = quality(SingleEvent_getQDP(EventOfProtectionEquipmentWithCP56Time2a_getEvent(e)));
        break;
    }
    case M_EP_TB_1: {
        auto e = (PackedStartEventsOfProtectionEquipment)io;
        value = fmt("start_events=0x%02x elapsed_ms=%d", PackedStartEventsOfProtectionEquipment_getEvent(e),
                    CP16Time2a_getEplapsedTimeInMs(PackedStartEventsOfProtectionEquipment_getElapsedTime(e)));
        q = quality(PackedStartEventsOfProtectionEquipment_getQuality(e));
        break;
    }
    case M_EP_TE_1: {
        auto e = (PackedStartEventsOfProtectionEquipmentWithCP56Time2a)io;
        value = fmt("start_events=0x%02x elapsed_ms=%d", PackedStartEventsOfProtectionEquipmentWithCP56Time2a_getEvent(e),
                    CP16Time2a_getEplapsedTimeInMs(PackedStartEventsOfProtectionEquipmentWithCP56Time2a_getElapsedTime(e)));
        q = quality(PackedStartEventsOfProtectionEquipmentWithCP56Time2a_getQuality(e));
        break;
    }
    case M_EP_TC_1: {
        auto e = (PackedOutputCircuitInfo)io;
        value = fmt("output_circuits=0x%02x operating_ms=%d", PackedOutputCircuitInfo_getOCI(e),
                    CP16Time2a_getEplapsedTimeInMs(PackedOutputCircuitInfo_getOperatingTime(e)));
        q = quality(PackedOutputCircuitInfo_getQuality(e));
        break;
    }
    case M_EP_TF_1: {
        auto e = (PackedOutputCircuitInfoWithCP56Time2a)io;
        value = fmt("output_circuits=0x%02x operating_ms=%d", PackedOutputCircuitInfoWithCP56Time2a_getOCI(e),
                    CP16Time2a_getEplapsedTimeInMs(PackedOutputCircuitInfoWithCP56Time2a_getOperatingTime(e)));
        q = quality(PackedOutputCircuitInfoWithCP56Time2a_getQuality(e));
        break;
    }
    case M_PS_NA_1: {
        StatusAndStatusChangeDetection s = PackedSinglePointWithSCD_getSCD((PackedSinglePointWithSCD)io);
        value = fmt("status=0x%04x changed=0x%04x", StatusAndStatusChangeDetection_getSTn(s),
                    StatusAndStatusChangeDetection_getCDn(s));
        q = quality(PackedSinglePointWithSCD_getQuality((PackedSinglePointWithSCD)io));
        break;
    }
    case M_ME_ND_1:
        value = fmt("%f", MeasuredValueNormalizedWithoutQuality_getValue((MeasuredValueNormalizedWithoutQuality)io));
        break;
    default:
        return "";
    }

    // CP24 types get minute, second and ms; CP56 types get a full date. The macros paste the class
    // name onto _getTimestamp.
    switch (t) {
#define T24(tid, cls) case tid: time = cp24(cls##_getTimestamp((cls)io)); break;
#define T56(tid, cls) case tid: time = cp56(cls##_getTimestamp((cls)io)); break;
    T24(M_SP_TA_1, SinglePointWithCP24Time2a)
    T24(M_DP_TA_1, DoublePointWithCP24Time2a)
    T24(M_ST_TA_1, StepPositionWithCP24Time2a)
    T24(M_BO_TA_1, Bitstring32WithCP24Time2a)
    T24(M_ME_TA_1, MeasuredValueNormalizedWithCP24Time2a)
    T24(M_ME_TB_1, MeasuredValueScaledWithCP24Time2a)
    T24(M_ME_TC_1, MeasuredValueShortWithCP24Time2a)
    T24(M_IT_TA_1, IntegratedTotalsWithCP24Time2a)
    T24(M_EP_TA_1, EventOfProtectionEquipment)
    T24(M_EP_TB_1, PackedStartEventsOfProtectionEquipment)
    T24(M_EP_TC_1, PackedOutputCircuitInfo)
    T56(M_SP_TB_1, SinglePointWithCP56Time2a)
    T56(M_DP_TB_1, DoublePointWithCP56Time2a)
    T56(M_ST_TB_1, StepPositionWithCP56Time2a)
    T56(M_BO_TB_1, Bitstring32WithCP56Time2a)
    T56(M_ME_TD_1, MeasuredValueNormalizedWithCP56Time2a)
    T56(M_ME_TE_1, MeasuredValueScaledWithCP56Time2a)
    T56(M_ME_TF_1, MeasuredValueShortWithCP56Time2a)
    T56(M_IT_TB_1, IntegratedTotalsWithCP56Time2a)
    T56(M_EP_TD_1, EventOfProtectionEquipmentWithCP56Time2a)
    T56(M_EP_TE_1, PackedStartEventsOfProtectionEquipmentWithCP56Time2a)
    T56(M_EP_TF_1, PackedOutputCircuitInfoWithCP56Time2a)
#undef T24
#undef T56
    default:
        break;
    }
    // Example: a single point with value 1 and quality 0 ends in "value=1 q=0x00 time=-".
    return fmt("type=%s(%d) cot=%s(%d) ca=%d ioa=%d value=%s q=%s time=%s", TypeID_toString(t), (int)t,
               CS101_CauseOfTransmission_toString(CS101_ASDU_getCOT(asdu)), (int)CS101_ASDU_getCOT(asdu),
               CS101_ASDU_getCA(asdu), InformationObject_getObjectAddress(io), value.c_str(), q.c_str(),
               time.c_str());
}

// Null elements are skipped and each element is destroyed right after formatting. Unsupported
// types give empty lines, which are left out.
void format_asdu(CS101_ASDU asdu, std::vector<std::string>& out)
{
    for (int i = 0; i < CS101_ASDU_getNumberOfElements(asdu); i++) {
        InformationObject io = CS101_ASDU_getElement(asdu, i);
        if (!io)
            continue;
        std::string line = format_point(asdu, io);
        InformationObject_destroy(io);
        if (!line.empty())
            out.push_back(line);
    }
}

} // namespace capture
