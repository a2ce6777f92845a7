// Printing SOE handler: whatever the master receives outside a scan
// (unsolicited responses, for one) goes to the log and nowhere else.
#include <sstream>
#include <string>

#include <logger.h>

#include "soe_handlers.h"

namespace opendnp3 {

namespace {

using ull = unsigned long long;

// Begin and end of each fragment log the same two lines, so every fragment shows up twice in the
// log, each time saying whether it was solicited and where it stands in the response.
void log_fragment(const ResponseInfo &info)
{
	_log(0, "begin response: %s\n", info.unsolicited ? "unsolicited" : "solicited");
	_log(0, "fir: %s, fin: %s\n", info.fir ? "true" : "false", info.fin ? "true" : "false");
}

// These overloads are chosen by the type of p.value.value in log_points: bool for Binary and
// BinaryOutputStatus, DoubleBit for DoubleBitBinary, double for the analogs, uint32_t for the
// counters. A bool goes through the stream without boolalpha, so it prints as 1 or 0.
std::string text(bool v)
{
	std::ostringstream os;
	os << v;
	return os.str();
}
std::string text(DoubleBit v)
{
	return DoubleBitSpec::to_human_string(v);
}
// Default stream precision keeps six significant digits: 1234567.8 prints as 1.23457e+06.
std::string text(double v)
{
	std::ostringstream os;
	os << v;
	return os.str();
}
std::string text(uint32_t v)
{
	return std::to_string(v);
}

// One log line per point: index, value text, the raw flags byte, and the timestamp widened to
// unsigned long long for %llu.
template <class T> void log_points(const ICollection<Indexed<T>> &values)
{
	values.ForeachItem([](const Indexed<T> &p) {
		_log(0, "[ %d ] : %s : %d : %llu\n", p.index, text(p.value.value).c_str(), p.value.flags.value,
		     static_cast<ull>(p.value.time.value));
	});
}

} // namespace

// The three bools print as 1 or 0, since no boolalpha is set on the stream.
std::ostream &operator<<(std::ostream &os, const ResponseInfo &info)
{
	return os << "unsolicited: " << info.unsolicited << " fir: " << info.fir << " fin: " << info.fin;
}

void rpcPrintingSOEHandler::BeginFragment(const ResponseInfo &info)
{
	log_fragment(info);
}

void rpcPrintingSOEHandler::EndFragment(const ResponseInfo &info)
{
	log_fragment(info);
}

void rpcPrintingSOEHandler::Process(const HeaderInfo &, const ICollection<Indexed<Binary>> &values)
{
	log_points(values);
}

void rpcPrintingSOEHandler::Process(const HeaderInfo &, const ICollection<Indexed<DoubleBitBinary>> &values)
{
	log_points(values);
}

void rpcPrintingSOEHandler::Process(const HeaderInfo &, const ICollection<Indexed<Analog>> &values)
{
	log_points(values);
}

void rpcPrintingSOEHandler::Process(const HeaderInfo &, const ICollection<Indexed<Counter>> &values)
{
	log_points(values);
}

void rpcPrintingSOEHandler::Process(const HeaderInfo &, const ICollection<Indexed<FrozenCounter>> &values)
{
	log_points(values);
}

void rpcPrintingSOEHandler::Process(const HeaderInfo &, const ICollection<Indexed<BinaryOutputStatus>> &values)
{
	log_points(values);
}

void rpcPrintingSOEHandler::Process(const HeaderInfo &, const ICollection<Indexed<AnalogOutputStatus>> &values)
{
	log_points(values);
}

// Only the length of an octet string is logged, not its bytes.
void rpcPrintingSOEHandler::Process(const HeaderInfo &, const ICollection<Indexed<OctetString>> &values)
{
	values.ForeachItem([](const Indexed<OctetString> &p) {
		_log(0, "OctetString: [%d] : Size : %s\n", p.index, std::to_string(p.value.Size()).c_str());
	});
}

void rpcPrintingSOEHandler::Process(const HeaderInfo &, const ICollection<Indexed<TimeAndInterval>> &values)
{
	// Interval units are logged as their human-readable name.
	values.ForeachItem([](const Indexed<TimeAndInterval> &p) {
		_log(0, "TimeAndInterval: [%d] : %llu : %d : %s\n", p.index, static_cast<ull>(p.value.time.value),
		     static_cast<int>(p.value.interval), IntervalUnitsSpec::to_human_string(p.value.GetUnitsEnum()));
	});
}

void rpcPrintingSOEHandler::Process(const HeaderInfo &, const ICollection<Indexed<BinaryCommandEvent>> &values)
{
	values.ForeachItem([](const Indexed<BinaryCommandEvent> &p) {
		_log(0, "BinaryCommandEvent: [%d] : %llu : %s : %s\n", p.index, static_cast<ull>(p.value.time.value),
		     p.value.value ? "true" : "false", CommandStatusSpec::to_human_string(p.value.status));
	});
}

void rpcPrintingSOEHandler::Process(const HeaderInfo &, const ICollection<Indexed<AnalogCommandEvent>> &values)
{
	values.ForeachItem([](const Indexed<AnalogCommandEvent> &p) {
		_log(0, "AnalogCommandEvent: [%d] : %llu : %f : %s\n", p.index, static_cast<ull>(p.value.time.value),
		     p.value.value, CommandStatusSpec::to_human_string(p.value.status));
	});
}

// Bare time objects have no index, so only the value is logged.
void rpcPrintingSOEHandler::Process(const HeaderInfo &, const ICollection<DNPTime> &values)
{
	values.ForeachItem([](const DNPTime &t) { _log(0, "DNPTime: %llu\n", static_cast<ull>(t.value)); });
}

} // namespace opendnp3
