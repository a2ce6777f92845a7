// Test SOE handler: each point of a response becomes an "object" table in a
// "data" array of the caller's reply, one array per fragment.
#include <cstring>
#include <ctime>
#include <string>

#include "ubox.h"

#include "debug.h"
#include "soe_handlers.h"

namespace opendnp3 {

namespace {

// A point whose octet text equals this string is turned into an error entry by is_valid_response
// instead of a value.
constexpr char kTagReadError[] = "Tag read error";

// The octet string's bytes up to its length or the first NUL.
std::string octet_text(const OctetString &s)
{
	Buffer b = s.ToBuffer();
	const char *p = reinterpret_cast<const char *>(b.data);
	// A null buffer gives an empty string; otherwise strnlen stops at the first NUL, so the four
	// bytes "ab", NUL, "c" give "ab".
	size_t n = b.data ? strnlen(p, b.length) : 0;
	return std::string(p ? p : "", n);
}

// Analog values keep integers integral where the object carried an integer.
void analog_var_to_blob(blob_buf *buf, uint16_t code, double value)
{
	// The code is the header's group and variation as a 16-bit number. Codes in the first list are
	// written as u64 after truncation toward zero through int64_t: 12.7 gives 12, and -3.9 gives
	// -3, stored as its two's-complement u64. Codes in the second list keep the double; any other
	// code gets the text N/A and a debug line.
	switch (code) {
	case 7680: case 7681: case 7682: case 7683: case 7684:
	case 10241: case 10242:
	case 10497: case 10498:
		blobmsg_add_u64(buf, "value", static_cast<uint64_t>(static_cast<int64_t>(value)));
		break;
	case 7685: case 7686:
	case 10243: case 10244:
	case 10499: case 10500:
		blobmsg_add_double(buf, "value", value);
		break;
	default:
		debug_trace(TRACE_DEBUG, "analog_var_to_blob", "%s -> Unsupported analog variation: %d\n", code);
		blobmsg_add_string(buf, "value", "N/A");
	}
}

// Calls f once per point in the collection's order; f is captured by reference, so the callers'
// capturing lambdas keep writing to this handler.
template <class T, class F> void each(const ICollection<Indexed<T>> &values, F &&f)
{
	values.ForeachItem([&](const Indexed<T> &p) { f(p); });
}

// Text for debug lines only; the reply carries binaries as 0 or 1.
const char *truth(bool v)
{
	return v ? "true" : "false";
}

} // namespace

size_t TestSOEHandler::reply_size() const
{
	// the innermost open table ends where the buffer's data ends
	const char *end = reinterpret_cast<const char *>(reply_buf->head) + blob_pad_len(reply_buf->head);
	// Distance from the buffer start: the bytes the reply holds so far, which append_rep compares
	// against limit. reply_buf must be set; append_rep checks it first.
	return static_cast<size_t>(end - static_cast<const char *>(reply_buf->buf));
}

void TestSOEHandler::finish()
{
	// data_nest is cleared after closing, so a second call, or one with no fragment open, closes
	// nothing, and append_rep drops points until the next BeginFragment.
	if (data_nest && reply_buf)
		blob_nest_end(reply_buf, data_nest);
	data_nest = nullptr;
}

void TestSOEHandler::BeginFragment(const ResponseInfo &)
{
	debug_trace(TRACE_DEBUG, __func__, "%s -> Begin Fragment\n");
	// With no reply nothing opens, so data_nest stays null and append_rep adds nothing for this
	// fragment.
	if (!reply_buf)
		return;
	// A fragment that began without an EndFragment leaves its array open; closing it first keeps
	// each fragment's "data" array a sibling of the last instead of nesting inside it.
	finish();
	data_nest = blobmsg_open_array(reply_buf, "data");
}

void TestSOEHandler::EndFragment(const ResponseInfo &info)
{
	debug_trace(TRACE_DEBUG, __func__, "%s -> End Fragment\n");
	// The array is closed before the signal, so a waiter woken by the final fragment finds it
	// already closed; the signal is sent even when there is no reply.
	finish();
	if (completion)
		completion->fragment_end(info.fin);
}

bool TestSOEHandler::is_valid_response(mtr_data type, Flags flags, const void *value)
{
	// Only a flags byte equal to 0x04 as a whole fails: 0x05 or 0x06 pass, because the test is
	// equality, not a bit test.
	if (flags.value == 0x04)
		return false;
	// the text as the entry would carry it: a peer may send its NUL too
	if (type == MTR_OCTETSTRING && value && octet_text(*static_cast<const OctetString *>(value)) == kTagReadError)
		return false;
	return true;
}

void TestSOEHandler::append_rep(const HeaderInfo &header, mtr_data type, DNPTime time, Flags flags,
				const void *value, unsigned int index)
{
	// Entries belong inside a fragment's array; without one there is nowhere to put them.
	if (!reply_buf || !data_nest)
		return;
	// A reply that can no longer be sent is not built any further.
	if (overflow)
		return;
	// The check comes before the entry, so the reply can pass limit by one entry: with limit 1000
	// and 990 bytes used the entry goes in, then the next call sees 1000 or more, sets overflow
	// and drops every later point, in later fragments too, since nothing clears overflow.
	if (limit && reply_size() >= limit) {
		debug_trace(TRACE_WARNING, __func__, "%s -> Reply full at index %u: the points from there on are dropped\n",
			    index);
		overflow = true;
		return;
	}

	int64_t now = ::time(nullptr);
	// A zero time is replaced by the current time() value; any other is written unchanged.
	int64_t stamp = time.value ? static_cast<int64_t>(time.value) : now;
	void *obj = blobmsg_open_table(reply_buf, "object");
	// If the table cannot be opened, the point is left out without marking overflow.
	if (!obj)
		return;

	// A failed point still gets an object, holding only "error", so the array keeps one object per
	// point received.
	if (!is_valid_response(type, flags, value)) {
		debug_trace(TRACE_DEBUG, __func__, "%s -> Test failed for index %u, data_type %s\n", index,
			    mtr_data_to_str(type));
		blobmsg_add_string(reply_buf, "error", "Test failed");
		blob_nest_end(reply_buf, obj);
		return;
	}

	blobmsg_add_u32(reply_buf, "index", index);
	blobmsg_add_string(reply_buf, "data_type", mtr_data_to_str(type));
	blobmsg_add_u64(reply_buf, "time", static_cast<uint64_t>(stamp));
	blobmsg_add_u32(reply_buf, "flags", flags.value);

	// The header's group and variation decide how analog values are written; the other types
	// ignore it.
	uint16_t code = static_cast<uint16_t>(header.gv);
	// value must point at the type each case casts to: bool for the binaries, DoubleBit, uint32_t
	// for counters, double for analogs, uint64_t for time, OctetString for octet strings. The
	// Process methods pass the matching field's address.
	switch (type) {
	case MTR_BINARY:
	case MTR_BINARYOUTPUTSTATUS:
	case MTR_BINARYCOMMANDEVENT:
		blobmsg_add_u8(reply_buf, "value", *static_cast<const bool *>(value) ? 1 : 0);
		break;
	case MTR_DOUBLEBITBINARY:
		// The DoubleBit enumerator is narrowed to its byte, then written as u16.
		blobmsg_add_u16(reply_buf, "value", static_cast<uint8_t>(*static_cast<const DoubleBit *>(value)));
		break;
	case MTR_COUNTER:
	case MTR_FROZENCOUNTER:
		blobmsg_add_u32(reply_buf, "value", *static_cast<const uint32_t *>(value));
		break;
	case MTR_ANALOG:
	case MTR_ANALOGOUTPUTSTATUS:
	case MTR_ANALOGCOMMANDEVENT:
		analog_var_to_blob(reply_buf, code, *static_cast<const double *>(value));
		break;
	case MTR_DNPTIME:
		blobmsg_add_u64(reply_buf, "value", *static_cast<const uint64_t *>(value));
		break;
	case MTR_OCTETSTRING:
		blobmsg_add_string(reply_buf, "value", octet_text(*static_cast<const OctetString *>(value)).c_str());
		break;
	default:
		blobmsg_add_string(reply_buf, "value", "N/A");
	}
	blob_nest_end(reply_buf, obj);
}

void TestSOEHandler::Process(const HeaderInfo &info, const ICollection<Indexed<Binary>> &values)
{
	debug_trace(TRACE_DEBUG, __func__, "%s -> Got %s\n", mtr_data_to_str(MTR_BINARY));
	each(values, [&](const Indexed<Binary> &p) {
		debug_trace(TRACE_DEBUG, "Process", "%s ->  Binary[%d] : %s\n", p.index, truth(p.value.value));
		append_rep(info, MTR_BINARY, p.value.time, p.value.flags, &p.value.value, p.index);
	});
}

void TestSOEHandler::Process(const HeaderInfo &info, const ICollection<Indexed<DoubleBitBinary>> &values)
{
	debug_trace(TRACE_DEBUG, __func__, "%s -> Got %s\n", mtr_data_to_str(MTR_DOUBLEBITBINARY));
	each(values, [&](const Indexed<DoubleBitBinary> &p) {
		debug_trace(TRACE_DEBUG, "Process", "%s ->  DoubleBitBinary[%d] : %d\n", p.index,
			    static_cast<int>(p.value.value));
		append_rep(info, MTR_DOUBLEBITBINARY, p.value.time, p.value.flags, &p.value.value, p.index);
	});
}

void TestSOEHandler::Process(const HeaderInfo &info, const ICollection<Indexed<Analog>> &values)
{
	debug_trace(TRACE_DEBUG, __func__, "%s -> Got %s\n", mtr_data_to_str(MTR_ANALOG));
	each(values, [&](const Indexed<Analog> &p) {
		debug_trace(TRACE_DEBUG, "Process", "%s ->  Analog[%d] : %f\n", p.index, p.value.value);
		append_rep(info, MTR_ANALOG, p.value.time, p.value.flags, &p.value.value, p.index);
	});
}

void TestSOEHandler::Process(const HeaderInfo &info, const ICollection<Indexed<Counter>> &values)
{
	debug_trace(TRACE_DEBUG, __func__, "%s -> Got %s\n", mtr_data_to_str(MTR_COUNTER));
	each(values, [&](const Indexed<Counter> &p) {
		debug_trace(TRACE_DEBUG, "Process", "%s ->  Counter[%d] : %d\n", p.index, static_cast<int>(p.value.value));
		append_rep(info, MTR_COUNTER, p.value.time, p.value.flags, &p.value.value, p.index);
	});
}

void TestSOEHandler::Process(const HeaderInfo &info, const ICollection<Indexed<FrozenCounter>> &values)
{
	debug_trace(TRACE_DEBUG, __func__, "%s -> Got %s\n", mtr_data_to_str(MTR_FROZENCOUNTER));
	each(values, [&](const Indexed<FrozenCounter> &p) {
		debug_trace(TRACE_DEBUG, "Process", "%s ->  FrozenCounter[%d] : %d\n", p.index,
			    static_cast<int>(p.value.value));
		append_rep(info, MTR_FROZENCOUNTER, p.value.time, p.value.flags, &p.value.value, p.index);
	});
}

void TestSOEHandler::Process(const HeaderInfo &info, const ICollection<Indexed<BinaryOutputStatus>> &values)
{
	debug_trace(TRACE_DEBUG, __func__, "%s -> Got %s\n", mtr_data_to_str(MTR_BINARYOUTPUTSTATUS));
	each(values, [&](const Indexed<BinaryOutputStatus> &p) {
		debug_trace(TRACE_DEBUG, "Process", "%s ->  BinaryOutputStatus[%d] : %d\n", p.index,
			    static_cast<int>(p.value.value));
		append_rep(info, MTR_BINARYOUTPUTSTATUS, p.value.time, p.value.flags, &p.value.value, p.index);
	});
}

void TestSOEHandler::Process(const HeaderInfo &info, const ICollection<Indexed<AnalogOutputStatus>> &values)
{
	debug_trace(TRACE_DEBUG, __func__, "%s -> Got %s\n", mtr_data_to_str(MTR_ANALOGOUTPUTSTATUS));
	each(values, [&](const Indexed<AnalogOutputStatus> &p) {
		debug_trace(TRACE_DEBUG, "Process", "%s ->  AnalogOutputStatus[%d] : %f\n", p.index, p.value.value);
		append_rep(info, MTR_ANALOGOUTPUTSTATUS, p.value.time, p.value.flags, &p.value.value, p.index);
	});
}

void TestSOEHandler::Process(const HeaderInfo &info, const ICollection<Indexed<OctetString>> &values)
{
	debug_trace(TRACE_DEBUG, __func__, "%s -> Got %s\n", mtr_data_to_str(MTR_OCTETSTRING));
	each(values, [&](const Indexed<OctetString> &p) {
		debug_trace(TRACE_DEBUG, "Process", "%s ->  OctetString[%d] : %s\n", p.index, octet_text(p.value).c_str());
		// Octet strings are given the current time and Flags(0); a zero flags byte never fails the
		// 0x04 test, so only the error text can mark them failed.
		append_rep(info, MTR_OCTETSTRING, DNPTime(static_cast<uint64_t>(::time(nullptr))), Flags(0),
			   &p.value, p.index);
	});
}

void TestSOEHandler::Process(const HeaderInfo &, const ICollection<Indexed<TimeAndInterval>> &values)
{
	// Time-and-interval points only reach the debug log; they add nothing to the reply.
	each(values, [&](const Indexed<TimeAndInterval> &p) {
		debug_trace(TRACE_DEBUG, "Process", "%s ->  TimeAndInterval[%d] : %d\n", p.index,
			    static_cast<int>(p.value.interval));
	});
}

void TestSOEHandler::Process(const HeaderInfo &info, const ICollection<Indexed<BinaryCommandEvent>> &values)
{
	debug_trace(TRACE_DEBUG, __func__, "%s -> Got %s\n", mtr_data_to_str(MTR_BINARYCOMMANDEVENT));
	each(values, [&](const Indexed<BinaryCommandEvent> &p) {
		debug_trace(TRACE_DEBUG, "Process", "%s ->  BinaryCommandEvent[%d] : %s\n", p.index, truth(p.value.value));
		// Binary command events pass their own flags through GetFlags(), while analog command
		// events below pass Flags(0), so only the binary ones can fail the flags test.
		append_rep(info, MTR_BINARYCOMMANDEVENT, p.value.time, p.value.GetFlags(), &p.value.value, p.index);
	});
}

void TestSOEHandler::Process(const HeaderInfo &info, const ICollection<Indexed<AnalogCommandEvent>> &values)
{
	debug_trace(TRACE_DEBUG, __func__, "%s -> Got %s\n", mtr_data_to_str(MTR_ANALOGCOMMANDEVENT));
	each(values, [&](const Indexed<AnalogCommandEvent> &p) {
		debug_trace(TRACE_DEBUG, "Process", "%s ->  AnalogCommandEvent[%d] : %f\n", p.index, p.value.value);
		append_rep(info, MTR_ANALOGCOMMANDEVENT, p.value.time, Flags(0), &p.value.value, p.index);
	});
}

// Bare time objects are dropped: no entry and no debug line.
void TestSOEHandler::Process(const HeaderInfo &, const ICollection<DNPTime> &)
{
}

} // namespace opendnp3
