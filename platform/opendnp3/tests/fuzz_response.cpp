// Fuzz target: a byte stream from an outstation through link framing, transport
// reassembly and response decoding; every decoded value is visited.
#include "app/apdu.h"
#include "link/parser.h"
#include "parsing/MeasurementHandler.h"
#include "transport/transport.h"

using namespace opendnp3;

namespace {

// Handler that folds every decoded value into sum, so each decoder's output is read for every
// object.
class Sink final : public ISOEHandler
{
public:
  void BeginFragment(const ResponseInfo&) override {}
  void EndFragment(const ResponseInfo&) override {}
  void Process(const HeaderInfo&, const ICollection<Indexed<Binary>>& v) override { visit(v); }
  void Process(const HeaderInfo&, const ICollection<Indexed<DoubleBitBinary>>& v) override { visit(v); }
  void Process(const HeaderInfo&, const ICollection<Indexed<Analog>>& v) override { visit(v); }
  void Process(const HeaderInfo&, const ICollection<Indexed<Counter>>& v) override { visit(v); }
  void Process(const HeaderInfo&, const ICollection<Indexed<FrozenCounter>>& v) override { visit(v); }
  void Process(const HeaderInfo&, const ICollection<Indexed<BinaryOutputStatus>>& v) override { visit(v); }
  void Process(const HeaderInfo&, const ICollection<Indexed<AnalogOutputStatus>>& v) override { visit(v); }
  void Process(const HeaderInfo&, const ICollection<Indexed<OctetString>>& v) override
  {
    // Octet strings add their size and their index.
    v.ForeachItem([this](const Indexed<OctetString>& x) { sum += x.value.Size() + x.index; });
  }
  void Process(const HeaderInfo&, const ICollection<Indexed<TimeAndInterval>>& v) override
  {
    v.ForeachItem([this](const Indexed<TimeAndInterval>& x) { sum += x.value.interval; });
  }
  void Process(const HeaderInfo&, const ICollection<Indexed<BinaryCommandEvent>>& v) override
  {
    v.ForeachItem([this](const Indexed<BinaryCommandEvent>& x) { sum += x.value.value; });
  }
  void Process(const HeaderInfo&, const ICollection<Indexed<AnalogCommandEvent>>& v) override
  {
    v.ForeachItem([this](const Indexed<AnalogCommandEvent>& x) { sum += x.value.value; });
  }
  void Process(const HeaderInfo&, const ICollection<DNPTime>& v) override
  {
    v.ForeachItem([this](const DNPTime& t) { sum += static_cast<double>(t.value); });
  }

  double sum = 0;

private:
  // Shared by the measurement types that carry flags: adds the flag byte and the point index.
  template<class T> void visit(const ICollection<Indexed<T>>& v)
  {
    v.ForeachItem([this](const Indexed<T>& x) { sum += static_cast<double>(x.value.flags.value) + x.index; });
  }
};

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Sink sink;
  // The first byte picks the entry: a bare response body or a framed stream.
  if (size > 0 && data[0] == 0)
  {
    // A leading 0 feeds the rest of the input straight to measurements_deliver as one response
    // body marked first and final.
    measurements_deliver(data + 1, size - 1, ResponseInfo(false, true, true), &sink, nullptr);
    return 0;
  }
  LinkParser link;
  // The reassembler drops fragments larger than 2048 bytes.
  TransportRx transport(2048);
  // Each link frame's payload is one transport segment, and only a finished fragment goes on to be
  // parsed.
  link.feed(data, size, [&](const LinkFrame& f) {
    if (transport.process(f.data, f.len) != TransportResult::Complete)
      return;
    ResponseHeader rh;
    const auto& frag = transport.fragment();
    // Only fragments whose response header parses reach decoding, with FIR and FIN taken from that
    // header's control field.
    if (response_header_parse(frag.data(), frag.size(), rh))
      measurements_deliver(rh.body, rh.body_len, ResponseInfo(false, rh.control.fir, rh.control.fin), &sink, nullptr);
  });
  return 0;
}
