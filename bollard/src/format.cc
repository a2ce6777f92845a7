/*
 * Turns one information object of a received ASDU into blobmsg fields and a level 0 log line.
 * format_data_blobmsg looks the type up in asdu_formats, a table built at compile time from
 * asdu_format_list that gives a format_kind and a printf line. It adds the CP24 table or the CP56
 * "timestamp" first. Then it either goes through read_scalar and format_scalar for the plain value
 * types, or calls one of the format_* helpers for totals, protection events and packed SCD. The
 * *_toString helpers build flag texts in a fixed flag_text buffer and return heap copies that the
 * caller frees.
 */
#include <cstdlib>
#include <cstring>

#include "ubox.h"

#include "config.h"
#include "format.h"
#include "logger.h"

// Room for a whole flag text with its terminator; a name that would not fit is dropped, so a long
// set can come out short.
#define FLAG_TEXT_MAX 128

// One flag bit and its name with a trailing blank, so names can be appended back to back.
struct flag_name {
	uint8_t bit;
	const char *text;
};

// Names come out in this table's order: OVERFLOW and INVALID set together give "OVERFLOW INVALID".
static const struct flag_name quality_names[] = {
	{ IEC60870_QUALITY_OVERFLOW, "OVERFLOW " },
	{ IEC60870_QUALITY_RESERVED, "RESERVED " },
	{ IEC60870_QUALITY_ELAPSED_TIME_INVALID, "ELAPSED_TIME_INVALID " },
	{ IEC60870_QUALITY_BLOCKED, "BLOCKED " },
	{ IEC60870_QUALITY_SUBSTITUTED, "SUBSTITUTED " },
	{ IEC60870_QUALITY_NON_TOPICAL, "NON_TOPICAL " },
	{ IEC60870_QUALITY_INVALID, "INVALID " },
};

static const struct flag_name oci_names[] = {
	{ IEC60870_OUTPUT_CI_GC, "GC " },
	{ IEC60870_OUTPUT_CI_CL1, "CL1 " },
	{ IEC60870_OUTPUT_CI_CL2, "CL2 " },
	{ IEC60870_OUTPUT_CI_CL3, "CL3 " },
};

static const struct flag_name start_event_names[] = {
	{ IEC60870_START_EVENT_GS, "GS " },
	{ IEC60870_START_EVENT_SL1, "SL1 " },
	{ IEC60870_START_EVENT_SL2, "SL2 " },
	{ IEC60870_START_EVENT_SL3, "SL3 " },
	{ IEC60870_START_EVENT_SIE, "SIE " },
	{ IEC60870_START_EVENT_SRD, "SRD " },
	{ IEC60870_START_EVENT_RES1, "RES1 " },
	{ IEC60870_START_EVENT_RES2, "RES2 " },
};

// len counts the text without its terminator; flag_text_add copies the terminator too, so buf
// always holds a terminated string.
struct flag_text {
	char buf[FLAG_TEXT_MAX];
	size_t len;
};

static void flag_text_add(struct flag_text *t, const char *s)
{
	size_t n = strlen(s);

	// Adds s only when it and its terminator fit whole: with len 120, an 8-character name needs
	// 129 bytes and is skipped.
	if (t->len + n < sizeof(t->buf)) {
		memcpy(t->buf + t->len, s, n + 1);
		t->len += n;
	}
}

static char *flag_text_finish(struct flag_text *t)
{
	// Drops the blank the last name brought. A value whose set bits have no listed name leaves len
	// 0 and yields empty text; strdup gives null when memory runs out.
	if (t->len && t->buf[t->len - 1] == ' ')
		t->buf[--t->len] = '\0';
	return strdup(t->buf);
}

static char *flags_toString(unsigned int value, const struct flag_name *names, size_t n,
			    const char *none)
{
	struct flag_text t = {};

	// A zero set has no bits to name, so the none text (GOOD or NONE) is returned instead of empty
	// text.
	if (!value)
		return strdup(none);
	for (size_t i = 0; i < n; i++)
		if (value & names[i].bit)
			flag_text_add(&t, names[i].text);
	return flag_text_finish(&t);
}

char *Quality_toString(QualityDescriptor q)
{
	return flags_toString(q, quality_names, ARRAY_SIZE(quality_names), "GOOD");
}

char *OutputCircuitInfo_toString(OutputCircuitInfo oci)
{
	return flags_toString(oci, oci_names, ARRAY_SIZE(oci_names), "NONE");
}

char *StartEvent_toString(StartEvent spe)
{
	return flags_toString(spe, start_event_names, ARRAY_SIZE(start_event_names), "NONE");
}

char *BCR_flags_toString(BinaryCounterReading bcr)
{
	struct flag_text t = {};

	// Unlike the other flag texts, a null reading gives null; a non-null one always ends in VALID
	// or INVALID, e.g. "CARRY INVALID".
	if (!bcr)
		return NULL;
	if (BinaryCounterReading_hasCarry(bcr))
		flag_text_add(&t, "CARRY ");
	if (BinaryCounterReading_isAdjusted(bcr))
		flag_text_add(&t, "ADJUSTED ");
	flag_text_add(&t, BinaryCounterReading_isInvalid(bcr) ? "INVALID " : "VALID ");
	return flag_text_finish(&t);
}

const char *eventState_toString(int state)
{
	static const char *const names[] = { "INDETERMINATE_0", "OFF", "ON", "INDETERMINATE_3" };

	// Only 0 to 3 index the table; any other value, negative ones included, gives UNKNOWN.
	return state >= 0 && state < (int)ARRAY_SIZE(names) ? names[state] : "UNKNOWN";
}

void CP24Time2a_toBlobmsg(struct blob_buf *buf, CP24Time2a time)
{
	void *c;

	if (!buf || !time)
		return;
	// false opens a table, not an array, so the three parts are named fields.
	c = blobmsg_open_nested(buf, "CP24Time2a", false);
	blobmsg_add_u32(buf, "milliseconds", (uint32_t)CP24Time2a_getMillisecond(time));
	blobmsg_add_u32(buf, "seconds", (uint32_t)CP24Time2a_getSecond(time));
	blobmsg_add_u32(buf, "minutes", (uint32_t)CP24Time2a_getMinute(time));
	blob_nest_end(buf, c);
}

static void add_bits(struct blob_buf *buf, const char *name,
		     bool (*bit)(const StatusAndStatusChangeDetection, int),
		     StatusAndStatusChangeDetection scd)
{
	// true opens an array of 16 unnamed u8 entries, entry i holding bit i of the ST or CD part.
	void *c = blobmsg_open_nested(buf, name, true);

	for (int i = 0; i < 16; i++)
		blobmsg_add_u8(buf, NULL, bit(scd, i));
	blob_nest_end(buf, c);
}

void StatusAndStatusChangeDetection_add_to_blobmsg(struct blob_buf *buf,
						   StatusAndStatusChangeDetection scd)
{
	void *c;

	if (!buf || !scd)
		return;
	c = blobmsg_open_nested(buf, "SCD", false);
	add_bits(buf, "ST", StatusAndStatusChangeDetection_getST, scd);
	add_bits(buf, "CD", StatusAndStatusChangeDetection_getCD, scd);
	blob_nest_end(buf, c);
}

/* How the fields after the time tag are read and written. */
enum format_kind {
	// Must stay the zero value: value-initialised table slots rely on it to mean that a type has
	// no entry.
	FMT_NONE,
	FMT_SINGLE,
	FMT_DOUBLE,
	FMT_STEP,
	FMT_BITSTRING,
	FMT_NORMALIZED,
	FMT_SCALED,
	// Read like FMT_SCALED, but the "quality" field is left out.
	FMT_SCALED_NO_QUALITY,
	FMT_SHORT,
	FMT_NORMALIZED_NO_QUALITY,
	FMT_TOTALS,
	FMT_EVENT,
	FMT_START_EVENTS,
	FMT_OUTPUT_CIRCUIT,
	FMT_PACKED_SCD,
	FMT_INTERROGATION,
};

// line is null in every FMT_NONE slot.
struct asdu_format {
	enum format_kind kind;
	const char *line;       /* level 0 log line */
};

struct asdu_format_entry {
	int type;
	enum format_kind kind;
	const char *line;
};

// A later entry for a type already listed would replace the earlier one in make_asdu_format_table.
// The CP56 lines end in a %llu timestamp.
constexpr asdu_format_entry asdu_format_list[] = {
	{ M_SP_NA_1, FMT_SINGLE, "Client %s: Received Single-point information - IOA: %u, Value: %d\n" },
	{ M_SP_TA_1, FMT_SINGLE, "Client %s: Received Single-point information with quality - IOA: %u, Value: %d\n" },
	{ M_DP_NA_1, FMT_DOUBLE, "Client %s: Received Double-point information - IOA: %u, Value: %d\n" },
	{ M_DP_TA_1, FMT_DOUBLE, "Client %s: Received Double-point information with quality - IOA: %u, Value: %d\n" },
	{ M_ST_NA_1, FMT_STEP, "Client %s: Received Step position - IOA: %u, Value: %d\n" },
	{ M_ST_TA_1, FMT_STEP, "Client %s: Received Step position with quality - IOA: %u, Value: %d\n" },
	{ M_BO_NA_1, FMT_BITSTRING, "Client %s: Received Bit string - IOA: %u, Value: %u\n" },
	{ M_BO_TA_1, FMT_BITSTRING, "Client %s: Received Bit string with quality - IOA: %u, Value: %u\n" },
	{ M_ME_NA_1, FMT_NORMALIZED, "Client %s: Received Measured value (normalized) - IOA: %u, Value: %.3f\n" },
	{ M_ME_TA_1, FMT_NORMALIZED, "Client %s: Received Measured value (normalized) with quality - IOA: %u, Value: %.3f\n" },
	{ M_ME_NB_1, FMT_SCALED_NO_QUALITY, "Client %s: Received Measured value (scaled) - IOA: %u, Value: %d\n" },
	{ M_ME_TB_1, FMT_SCALED, "Client %s: Received Measured value (scaled) with quality - IOA: %u, Value: %d\n" },
	{ M_ME_NC_1, FMT_SHORT, "Client %s: Received Measured value (short floating point) - IOA: %u, Value: %.3f\n" },
	{ M_ME_TC_1, FMT_SHORT, "Client %s: Received Measured value (short floating point) with quality - IOA: %u, Value: %.3f\n" },
	{ M_IT_NA_1, FMT_TOTALS, "Client %s: Received Integrated totals - IOA: %u, Value: %u\n" },
	{ M_IT_TA_1, FMT_TOTALS, "Client %s: Received Integrated totals with quality - IOA: %u, Value: %u\n" },
	{ M_EP_TA_1, FMT_EVENT, "Client %s: Received Event of protection equipment - IOA: %u\n" },
	{ M_EP_TB_1, FMT_START_EVENTS, "Client %s: Received Packed start events of protection equipment - IOA: %u, StartEvent: %s\n" },
	{ M_EP_TC_1, FMT_OUTPUT_CIRCUIT, "Client %s: Received Packed output circuit info - IOA: %u, OCI: %s\n" },
	{ M_PS_NA_1, FMT_PACKED_SCD, "Client %s: Received Packed single point with SCD - IOA: %u\n" },
	{ M_ME_ND_1, FMT_NORMALIZED_NO_QUALITY, "Client %s: Received Measured value (normalized without quality) - IOA: %u, Value: %.3f\n" },
	{ M_SP_TB_1, FMT_SINGLE, "Client %s: Received Single-point information with quality - IOA: %u, Value: %d, Timestamp: %llu\n" },
	{ M_DP_TB_1, FMT_DOUBLE, "Client %s: Received Double-point information with quality - IOA: %u, Value: %d, Timestamp: %llu\n" },
	{ M_ST_TB_1, FMT_STEP, "Client %s: Received Step position with quality - IOA: %u, Value: %d, Timestamp: %llu\n" },
	{ M_BO_TB_1, FMT_BITSTRING, "Client %s: Received Bit string with quality - IOA: %u, Value: %u, Timestamp: %llu\n" },
	{ M_ME_TD_1, FMT_NORMALIZED, "Client %s: Received Measured value (normalized) with quality - IOA: %u, Value: %.3f, Timestamp: %llu\n" },
	{ M_ME_TE_1, FMT_SCALED, "Client %s: Received Measured value (scaled) with quality - IOA: %u, Value: %d, Timestamp: %llu\n" },
	{ M_ME_TF_1, FMT_SHORT, "Client %s: Received Measured value (short floating point) with quality - IOA: %u, Value: %.3f, Timestamp: %llu\n" },
	{ M_IT_TB_1, FMT_TOTALS, "Client %s: Received Integrated totals with quality - IOA: %u, Value: %u, Timestamp: %llu\n" },
	{ M_EP_TD_1, FMT_EVENT, "Client %s: Received Event of protection equipment - IOA: %u, Timestamp: %llu\n" },
	{ M_EP_TE_1, FMT_START_EVENTS, "Client %s: Received Packed start events of protection equipment - IOA: %u, StartEvent: %s, Timestamp: %llu\n" },
	{ M_EP_TF_1, FMT_OUTPUT_CIRCUIT, "Client %s: Received Packed output circuit info - IOA: %u, OCI: %s, Timestamp: %llu\n" },
	{ C_IC_NA_1, FMT_INTERROGATION, "Client %s: Received Interrogation command - IOA: %u\n" },
};

/* Indexed by type identification; types without an entry are FMT_NONE. */
struct asdu_format_table {
	// Sized by C_IC_NA_1, the largest type listed; an entry above it would index past the array
	// and make the constant evaluation fail to compile.
	asdu_format by_type[C_IC_NA_1 + 1];
};

constexpr asdu_format_table make_asdu_format_table()
{
	// t{} zeroes every slot, so unlisted types read as FMT_NONE with a null line.
	asdu_format_table t{};

	for (const asdu_format_entry &e : asdu_format_list)
		t.by_type[e.type] = asdu_format{ e.kind, e.line };
	return t;
}

constexpr asdu_format_table asdu_formats = make_asdu_format_table();

// Null for any type without a CP24 tag. The CP24 and CP56 type lists share no type, so
// format_data_blobmsg adds at most one of the two time fields.
static CP24Time2a element_cp24(InformationObject io, int type_id)
{
	switch (type_id) {
	case M_SP_TA_1: return SinglePointWithCP24Time2a_getTimestamp((SinglePointWithCP24Time2a)io);
	case M_DP_TA_1: return DoublePointWithCP24Time2a_getTimestamp((DoublePointWithCP24Time2a)io);
	case M_ST_TA_1: return StepPositionWithCP24Time2a_getTimestamp((StepPositionWithCP24Time2a)io);
	case M_BO_TA_1: return Bitstring32WithCP24Time2a_getTimestamp((Bitstring32WithCP24Time2a)io);
	case M_ME_TA_1:
		return MeasuredValueNormalizedWithCP24Time2a_getTimestamp((MeasuredValueNormalizedWithCP24Time2a)io);
	case M_ME_TB_1: return MeasuredValueScaledWithCP24Time2a_getTimestamp((MeasuredValueScaledWithCP24Time2a)io);
	case M_ME_TC_1: return MeasuredValueShortWithCP24Time2a_getTimestamp((MeasuredValueShortWithCP24Time2a)io);
	case M_IT_TA_1: return IntegratedTotalsWithCP24Time2a_getTimestamp((IntegratedTotalsWithCP24Time2a)io);
	case M_EP_TA_1: return EventOfProtectionEquipment_getTimestamp((EventOfProtectionEquipment)io);
	case M_EP_TB_1:
		return PackedStartEventsOfProtectionEquipment_getTimestamp((PackedStartEventsOfProtectionEquipment)io);
	case M_EP_TC_1: return PackedOutputCircuitInfo_getTimestamp((PackedOutputCircuitInfo)io);
	}
	return NULL;
}

static CP56Time2a element_cp56(InformationObject io, int type_id)
{
	switch (type_id) {
	case M_SP_TB_1: return SinglePointWithCP56Time2a_getTimestamp((SinglePointWithCP56Time2a)io);
	case M_DP_TB_1: return DoublePointWithCP56Time2a_getTimestamp((DoublePointWithCP56Time2a)io);
	case M_ST_TB_1: return StepPositionWithCP56Time2a_getTimestamp((StepPositionWithCP56Time2a)io);
	case M_BO_TB_1: return Bitstring32WithCP56Time2a_getTimestamp((Bitstring32WithCP56Time2a)io);
	case M_ME_TD_1:
		return MeasuredValueNormalizedWithCP56Time2a_getTimestamp((MeasuredValueNormalizedWithCP56Time2a)io);
	case M_ME_TE_1: return MeasuredValueScaledWithCP56Time2a_getTimestamp((MeasuredValueScaledWithCP56Time2a)io);
	case M_ME_TF_1: return MeasuredValueShortWithCP56Time2a_getTimestamp((MeasuredValueShortWithCP56Time2a)io);
	case M_IT_TB_1: return IntegratedTotalsWithCP56Time2a_getTimestamp((IntegratedTotalsWithCP56Time2a)io);
	case M_EP_TD_1:
		return EventOfProtectionEquipmentWithCP56Time2a_getTimestamp((EventOfProtectionEquipmentWithCP56Time2a)io);
	case M_EP_TE_1:
		return PackedStartEventsOfProtectionEquipmentWithCP56Time2a_getTimestamp(
			(PackedStartEventsOfProtectionEquipmentWithCP56Time2a)io);
	case M_EP_TF_1:
		return PackedOutputCircuitInfoWithCP56Time2a_getTimestamp((PackedOutputCircuitInfoWithCP56Time2a)io);
	}
	return NULL;
}

/* A flag text is null only when memory ran out; the field is then left out. */
static void add_text(struct blob_buf *buf, const char *name, const char *text)
{
	if (text)
		blobmsg_add_string(buf, name, text);
}

static void add_quality(struct blob_buf *buf, QualityDescriptor q)
{
	char *text = Quality_toString(q);

	// The text is freed right after; blobmsg_add_string copies it into the buffer.
	add_text(buf, "quality", text);
	free(text);
}

static void format_event(struct blob_buf *b, InformationObject io, int type_id,
			 const char *line, const char *name, unsigned int ioa, unsigned long long ts)
{
	SingleEvent ev;
	CP16Time2a elapsed;

	// Only M_EP_TA_1 and M_EP_TD_1 map to FMT_EVENT, so any other type here takes the CP56
	// accessors.
	if (type_id == M_EP_TA_1) {
		ev = EventOfProtectionEquipment_getEvent((EventOfProtectionEquipment)io);
		elapsed = EventOfProtectionEquipment_getElapsedTime((EventOfProtectionEquipment)io);
	} else {
		EventOfProtectionEquipmentWithCP56Time2a o = (EventOfProtectionEquipmentWithCP56Time2a)io;
		ev = EventOfProtectionEquipmentWithCP56Time2a_getEvent(o);
		elapsed = EventOfProtectionEquipmentWithCP56Time2a_getElapsedTime(o);
	}
	// Added as u64 here while the other protection formats use u32; blobmsg types are part of the
	// stored format.
	blobmsg_add_u64(b, "elapsed_time_ms", (uint64_t)CP16Time2a_getEplapsedTimeInMs(elapsed));
	blobmsg_add_string(b, "event_state", eventState_toString(SingleEvent_getEventState(ev)));
	add_quality(b, SingleEvent_getQDP(ev));
	// M_EP_TA_1's line has no timestamp and ignores ts.
	_log(0, line, name, ioa, ts);
}

static void format_start_events(struct blob_buf *b, InformationObject io, int type_id,
				const char *line, const char *name, unsigned int ioa,
				unsigned long long ts)
{
	StartEvent spe;
	QualityDescriptorP q;
	CP16Time2a elapsed;
	char *text;

	if (type_id == M_EP_TB_1) {
		PackedStartEventsOfProtectionEquipment o = (PackedStartEventsOfProtectionEquipment)io;
		spe = PackedStartEventsOfProtectionEquipment_getEvent(o);
		q = PackedStartEventsOfProtectionEquipment_getQuality(o);
		elapsed = PackedStartEventsOfProtectionEquipment_getElapsedTime(o);
	} else {
		PackedStartEventsOfProtectionEquipmentWithCP56Time2a o =
			(PackedStartEventsOfProtectionEquipmentWithCP56Time2a)io;
		spe = PackedStartEventsOfProtectionEquipmentWithCP56Time2a_getEvent(o);
		q = PackedStartEventsOfProtectionEquipmentWithCP56Time2a_getQuality(o);
		elapsed = PackedStartEventsOfProtectionEquipmentWithCP56Time2a_getElapsedTime(o);
	}
	text = StartEvent_toString(spe);
	add_text(b, "start_event", text);
	add_quality(b, q);
	blobmsg_add_u32(b, "elapsed_time_ms", (uint32_t)CP16Time2a_getEplapsedTimeInMs(elapsed));
	// The log gets empty text when the flag text is null; text is freed only after the log has
	// read it.
	_log(0, line, name, ioa, text ? text : "", ts);
	free(text);
}

static void format_output_circuit(struct blob_buf *b, InformationObject io, int type_id,
				  const char *line, const char *name, unsigned int ioa,
				  unsigned long long ts)
{
	OutputCircuitInfo oci;
	QualityDescriptorP q;
	CP16Time2a operating;
	char *text;

	if (type_id == M_EP_TC_1) {
		PackedOutputCircuitInfo o = (PackedOutputCircuitInfo)io;
		oci = PackedOutputCircuitInfo_getOCI(o);
		q = PackedOutputCircuitInfo_getQuality(o);
		operating = PackedOutputCircuitInfo_getOperatingTime(o);
	} else {
		PackedOutputCircuitInfoWithCP56Time2a o = (PackedOutputCircuitInfoWithCP56Time2a)io;
		oci = PackedOutputCircuitInfoWithCP56Time2a_getOCI(o);
		q = PackedOutputCircuitInfoWithCP56Time2a_getQuality(o);
		operating = PackedOutputCircuitInfoWithCP56Time2a_getOperatingTime(o);
	}
	text = OutputCircuitInfo_toString(oci);
	// quality comes before output_circuit_info here but after start_event above; field order is
	// part of the stored format.
	add_quality(b, q);
	add_text(b, "output_circuit_info", text);
	blobmsg_add_u32(b, "operating_time_ms", (uint32_t)CP16Time2a_getEplapsedTimeInMs(operating));
	_log(0, line, name, ioa, text ? text : "", ts);
	free(text);
}

static void format_totals(struct blob_buf *b, InformationObject io, const char *line,
			  const char *name, unsigned int ioa, unsigned long long ts)
{
	BinaryCounterReading bcr = IntegratedTotals_getBCR((IntegratedTotals)io);
	// The counter is signed and goes out through a u32 cast, so -1 is stored as 4294967295 and
	// logged the same way with %u.
	int32_t value = BinaryCounterReading_getValue(bcr);
	char *flags = BCR_flags_toString(bcr);

	blobmsg_add_u32(b, "sequence_number", (uint32_t)BinaryCounterReading_getSequenceNumber(bcr));
	add_text(b, "BCR", flags);
	blobmsg_add_u32(b, "value", (uint32_t)value);
	_log(0, line, name, ioa, (unsigned int)value, ts);
	free(flags);
}

/* A single value with its quality, as the scalar types carry it. */
struct scalar {
	int blob_type;          /* BLOBMSG_TYPE_BOOL, _INT16, _INT32 or _DOUBLE */
	bool has_quality;
	bool is_unsigned;       /* logged with %u */
	QualityDescriptor quality;
	// Integer types use i and the double types use d; blob_type says which one format_scalar
	// reads.
	int64_t i;
	double d;
};

static bool read_scalar(InformationObject io, enum format_kind kind, struct scalar *s)
{
	*s = scalar{};
	// Defaults that bit strings and scaled values keep: INT32 with quality.
	s->blob_type = BLOBMSG_TYPE_INT32;
	s->has_quality = true;
	switch (kind) {
	case FMT_SINGLE:
		s->blob_type = BLOBMSG_TYPE_BOOL;
		s->i = SinglePointInformation_getValue((SinglePointInformation)io);
		s->quality = SinglePointInformation_getQuality((SinglePointInformation)io);
		break;
	case FMT_DOUBLE:
		s->blob_type = BLOBMSG_TYPE_INT16;
		s->i = DoublePointInformation_getValue((DoublePointInformation)io);
		s->quality = DoublePointInformation_getQuality((DoublePointInformation)io);
		break;
	case FMT_STEP:
		s->blob_type = BLOBMSG_TYPE_INT16;
		s->i = StepPositionInformation_getValue((StepPositionInformation)io);
		s->quality = StepPositionInformation_getQuality((StepPositionInformation)io);
		break;
	case FMT_BITSTRING:
		s->is_unsigned = true;
		s->i = BitString32_getValue((BitString32)io);
		s->quality = BitString32_getQuality((BitString32)io);
		break;
	case FMT_SCALED:
	case FMT_SCALED_NO_QUALITY:
		// The quality is read in both cases but emitted only for FMT_SCALED.
		s->has_quality = kind == FMT_SCALED;
		s->i = MeasuredValueScaled_getValue((MeasuredValueScaled)io);
		s->quality = MeasuredValueScaled_getQuality((MeasuredValueScaled)io);
		break;
	case FMT_NORMALIZED:
		s->blob_type = BLOBMSG_TYPE_DOUBLE;
		s->d = MeasuredValueNormalized_getValue((MeasuredValueNormalized)io);
		s->quality = MeasuredValueNormalized_getQuality((MeasuredValueNormalized)io);
		break;
	case FMT_SHORT:
		s->blob_type = BLOBMSG_TYPE_DOUBLE;
		s->d = MeasuredValueShort_getValue((MeasuredValueShort)io);
		s->quality = MeasuredValueShort_getQuality((MeasuredValueShort)io);
		break;
	case FMT_NORMALIZED_NO_QUALITY:
		s->blob_type = BLOBMSG_TYPE_DOUBLE;
		s->has_quality = false;
		s->d = MeasuredValueNormalizedWithoutQuality_getValue((MeasuredValueNormalizedWithoutQuality)io);
		break;
	// Totals, protection events, output circuit and packed SCD carry no single scalar; false sends
	// the caller to their own formatters.
	default:
		return false;
	}
	return true;
}

static void format_scalar(struct blob_buf *b, const struct scalar *s, const char *line,
			  const char *name, unsigned int ioa, unsigned long long ts)
{
	if (s->has_quality)
		add_quality(b, s->quality);
	// Narrowing casts keep the low bits: a step position of -3 becomes 65533 as u16.
	switch (s->blob_type) {
	case BLOBMSG_TYPE_BOOL:
		blobmsg_add_u8(b, "value", (uint8_t)s->i);
		break;
	case BLOBMSG_TYPE_INT16:
		blobmsg_add_u16(b, "value", (uint16_t)s->i);
		break;
	case BLOBMSG_TYPE_INT32:
		blobmsg_add_u32(b, "value", (uint32_t)s->i);
		break;
	// Doubles log and return here because the line's %.3f needs a double argument, not the int64
	// field.
	case BLOBMSG_TYPE_DOUBLE:
		blobmsg_add_double(b, "value", s->d);
		_log(0, line, name, ioa, s->d, ts);
		return;
	}
	// Integers are narrowed to unsigned int or int to match the line's %u or %d.
	if (s->is_unsigned)
		_log(0, line, name, ioa, (unsigned int)s->i, ts);
	else
		_log(0, line, name, ioa, (int)s->i, ts);
}

/* The log lines take client name and IOA first, then the value and, for
 * CP56 types, the timestamp; a format ignores arguments it does not use. */
void format_data_blobmsg(struct blob_buf *b, InformationObject io, int type_id,
			 const struct iec_client *client)
{
	// A null client, or one without a name, logs as N/A.
	const char *name = client && client->name ? client->name : "N/A";
	// Checked before indexing: negative or too large types get a null f and are logged as
	// unsupported.
	const struct asdu_format *f = type_id >= 0 && type_id < (int)ARRAY_SIZE(asdu_formats.by_type)
		? &asdu_formats.by_type[type_id] : NULL;
	unsigned int ioa = io ? (unsigned int)InformationObject_getObjectAddress(io) : 0;
	unsigned long long ts = 0;
	struct scalar value;
	CP24Time2a t24;
	CP56Time2a t56;

	if (!f || f->kind == FMT_NONE) {
		_log(0, "Client %s: Received unsupported ASDU type %d\n", name, type_id);
		return;
	}
	// Handled before the element check, so the command is logged even without an element; QOI is
	// added only when there is one.
	if (f->kind == FMT_INTERROGATION) {
		_log(0, f->line, name, ioa);
		if (io)
			blobmsg_add_u8(b, "QOI", InterrogationCommand_getQOI((InterrogationCommand)io));
		return;
	}
	// Every other kind reads the element; without one, nothing is added or logged.
	if (!io)
		return;

	// Time fields go into the blob before the value fields; the order is part of the stored
	// format.
	if ((t24 = element_cp24(io, type_id)))
		CP24Time2a_toBlobmsg(b, t24);
	if ((t56 = element_cp56(io, type_id))) {
		// ts is in milliseconds; it stays 0 for types without a CP56 tag, whose lines do not print
		// it.
		ts = CP56Time2a_toMsTimestamp(t56);
		blobmsg_add_u64(b, "timestamp", ts);
	}

	// Plain value types end here; the switch below handles the kinds read_scalar refuses.
	if (read_scalar(io, f->kind, &value)) {
		format_scalar(b, &value, f->line, name, ioa, ts);
		return;
	}
	switch (f->kind) {
	case FMT_TOTALS:
		format_totals(b, io, f->line, name, ioa, ts);
		break;
	case FMT_EVENT:
		format_event(b, io, type_id, f->line, name, ioa, ts);
		break;
	case FMT_START_EVENTS:
		format_start_events(b, io, type_id, f->line, name, ioa, ts);
		break;
	case FMT_OUTPUT_CIRCUIT:
		format_output_circuit(b, io, type_id, f->line, name, ioa, ts);
		break;
	// Packed SCD logs only the IOA; its 16 ST and CD bits go into the blob alone.
	case FMT_PACKED_SCD: {
		PackedSinglePointWithSCD o = (PackedSinglePointWithSCD)io;

		add_quality(b, PackedSinglePointWithSCD_getQuality(o));
		StatusAndStatusChangeDetection_add_to_blobmsg(b, PackedSinglePointWithSCD_getSCD(o));
		_log(0, f->line, name, ioa);
		break;
	}
	default:
		break;
	}
}
