/*
 * Turns the object headers of a parsed response into typed measurement collections and passes each
 * one to an ISOEHandler. measurements_deliver runs objects_parse over the whole body first, so
 * nothing reaches the handler unless every header parses. measurements_deliver_parsed then walks
 * the headers in order and picks a decoder for each group. It wraps that decoder in an
 * IndexedCollection, which decodes objects only as the handler visits them. A group 51 header sets
 * the common time that later relative-time headers in the same call build on. Delivery calls
 * BeginFragment just before the first Process and EndFragment when it goes out of scope, so a
 * response with no measurement headers produces neither.
 */
#include "parsing/MeasurementHandler.h"

#include "parsing/decode.h"

namespace opendnp3 {

namespace {

const TimestampQuality SYNC = TimestampQuality::SYNCHRONIZED;

// Per-header decoding context. h is borrowed from the header vector, while cto is a copy of the
// common time as it stood when the header was reached.
struct Ctx
{
  const ObjHeader& h;
  DNPTime cto;
};

// Packs the group into the high byte and the variation into the low byte; g30v5 gives 0x1E05. The
// dec_analog switch and the GroupVariationSpec lookups rely on this layout.
inline uint16_t gv_code(const ObjHeader& h)
{
  return static_cast<uint16_t>((h.group << 8) | h.variation);
}

// Reads bit i of the packed data, least significant bit first; i = 10 tests bit 2 of byte 1.
inline bool bit1(const ObjHeader& h, uint32_t i)
{
  return (h.objects[i / 8] >> (i % 8)) & 1;
}

// Reads the 2-bit field for point i, four per byte from the low end; i = 5 takes bits 2-3 of byte
// 1.
inline uint8_t bit2(const ObjHeader& h, uint32_t i)
{
  return (h.objects[i / 4] >> (2 * (i % 4))) & 3;
}

// Absolute 48-bit timestamps are always marked synchronized.
inline DNPTime abs_time(const uint8_t* p)
{
  return DNPTime(rd_u48(p), SYNC);
}

// The 16-bit offset is added to the common time and takes its quality; a CTO of 1000 plus offset
// 0x0010 gives 1016.
inline DNPTime rel_time(const Ctx& c, const uint8_t* p)
{
  return DNPTime(c.cto.value + rd_u16(p), c.cto.quality);
}

const uint8_t ONLINE = 0x01;

Binary dec_binary(const Ctx& c, uint32_t i)
{
  const uint8_t* o = c.h.object(i);
  // Adds 10 to the variation outside group 1 so one switch covers both groups: g1v1 is 1, g2v2 is
  // 12 and g2v3 is 13. g1v2 and g2v1 fall to the default, which reads only the flag byte.
  switch (c.h.variation + (c.h.group == 1 ? 0 : 10))
  {
  // Packed g1v1 has no flag byte, so the point is reported online with its state placed in bit
  // 0x80.
  case 1: return Binary(Flags(static_cast<uint8_t>(ONLINE | (bit1(c.h, i) ? 0x80 : 0))));
  case 12: return Binary(Flags(o[0]), abs_time(o + 1));
  case 13: return Binary(Flags(o[0]), rel_time(c, o + 1));
  default: return Binary(Flags(o[0]));
  }
}

DoubleBitBinary dec_double(const Ctx& c, uint32_t i)
{
  const uint8_t* o = c.h.object(i);
  switch (c.h.variation + (c.h.group == 3 ? 0 : 10))
  {
  // The two state bits are shifted into bits 6-7 of the made-up flags; state 2 gives 0x01 | 0x80 =
  // 0x81.
  case 1: return DoubleBitBinary(Flags(static_cast<uint8_t>(ONLINE | (bit2(c.h, i) << 6))));
  case 12: return DoubleBitBinary(Flags(o[0]), abs_time(o + 1));
  case 13: return DoubleBitBinary(Flags(o[0]), rel_time(c, o + 1));
  default: return DoubleBitBinary(Flags(o[0]));
  }
}

BinaryOutputStatus dec_bos(const Ctx& c, uint32_t i)
{
  const uint8_t* o = c.h.object(i);
  // Only g10v1 is packed and only g11v2 carries a time; every other variation reads the flag byte
  // alone.
  if (c.h.group == 10 && c.h.variation == 1)
    return BinaryOutputStatus(Flags(static_cast<uint8_t>(ONLINE | (bit1(c.h, i) ? 0x80 : 0))));
  if (c.h.group == 11 && c.h.variation == 2)
    return BinaryOutputStatus(Flags(o[0]), abs_time(o + 1));
  return BinaryOutputStatus(Flags(o[0]));
}

BinaryCommandEvent dec_bce(const Ctx& c, uint32_t i)
{
  const uint8_t* o = c.h.object(i);
  // Variation 2 carries a 48-bit time after the flag byte.
  if (c.h.variation == 2)
    return BinaryCommandEvent(Flags(o[0]), abs_time(o + 1));
  return BinaryCommandEvent(Flags(o[0]));
}

// Counters: with flag (v1, v2), with flag and time (v5, v6), without flag (g21 v9, v10; g20 v5, v6).
template<class T> T dec_counter(const Ctx& c, uint32_t i)
{
  const uint8_t* o = c.h.object(i);
  // Frozen-counter variations 5 and 6 carry flags and a time, so g21 lacks a flag only from
  // variation 9 on. Groups 22 and 23 never match this test.
  bool no_flag = (c.h.group == 20 && c.h.variation >= 5) || (c.h.group == 21 && c.h.variation >= 9);
  // Odd variations are 32-bit and even ones 16-bit in every counter layout of the table; g21v10
  // reads two bytes.
  bool wide = (c.h.variation % 2) == 1;
  if (no_flag)
    return T(wide ? rd_u32(o) : rd_u16(o), Flags(ONLINE));
  uint32_t v = wide ? rd_u32(o + 1) : rd_u16(o + 1);
  // With a flag byte the time follows the value: g21v5 has flags at 0, the value at 1..4 and the
  // time at 5.
  if (c.h.variation == 5 || c.h.variation == 6)
    return T(v, Flags(o[0]), abs_time(o + 1 + (wide ? 4 : 2)));
  return T(v, Flags(o[0]));
}

// Analog inputs (g30) and output status (g40) share the event layouts of g32/g42.
template<class T> T dec_analog(const Ctx& c, uint32_t i)
{
  const uint8_t* o = c.h.object(i);
  Flags f(o[0]);
  // Static group 30 and 40 variations are matched on the full group/variation code. Anything else
  // is decoded as a g32/g42 event layout, chosen by variation alone.
  switch (gv_code(c.h))
  {
  case 0x1E01: case 0x2801: return T(rd_i32(o + 1), f);
  case 0x1E02: case 0x2802: return T(rd_i16(o + 1), f);
  // g30v3 and g30v4 have no flag byte, so the value starts at offset 0 and the point is reported
  // online.
  case 0x1E03: return T(rd_i32(o), Flags(ONLINE));
  case 0x1E04: return T(rd_i16(o), Flags(ONLINE));
  case 0x1E05: case 0x2803: return T(rd_f32(o + 1), f);
  case 0x1E06: case 0x2804: return T(rd_f64(o + 1), f);
  default: break;
  }
  // g32 / g42 events
  switch (c.h.variation)
  {
  case 1: return T(rd_i32(o + 1), f);
  case 2: return T(rd_i16(o + 1), f);
  case 3: return T(rd_i32(o + 1), f, abs_time(o + 5));
  case 4: return T(rd_i16(o + 1), f, abs_time(o + 3));
  case 5: return T(rd_f32(o + 1), f);
  case 6: return T(rd_f64(o + 1), f);
  case 7: return T(rd_f32(o + 1), f, abs_time(o + 5));
  // Variation 8, and any other value, lands here: a 64-bit float at 1 and the time at 9, 15 bytes
  // in all.
  default: return T(rd_f64(o + 1), f, abs_time(o + 9));
  }
}

AnalogCommandEvent dec_ace(const Ctx& c, uint32_t i)
{
  const uint8_t* o = c.h.object(i);
  // The first byte holds the command status in its low seven bits; the top bit is masked off
  // before conversion.
  CommandStatus s = CommandStatusSpec::from_type(o[0] & 0x7F);
  switch (c.h.variation)
  {
  case 1: return AnalogCommandEvent(rd_i32(o + 1), s);
  case 2: return AnalogCommandEvent(rd_i16(o + 1), s);
  case 3: return AnalogCommandEvent(rd_i32(o + 1), s, abs_time(o + 5));
  case 4: return AnalogCommandEvent(rd_i16(o + 1), s, abs_time(o + 3));
  case 5: return AnalogCommandEvent(rd_f32(o + 1), s);
  case 6: return AnalogCommandEvent(rd_f64(o + 1), s);
  case 7: return AnalogCommandEvent(rd_f32(o + 1), s, abs_time(o + 5));
  default: return AnalogCommandEvent(rd_f64(o + 1), s, abs_time(o + 9));
  }
}

OctetString dec_octets(const Ctx& c, uint32_t i)
{
  // The object length is the descriptor size, which for groups 110 and 111 equals the variation.
  return OctetString(Buffer(c.h.object(i), c.h.desc->size));
}

TimeAndInterval dec_tai(const Ctx& c, uint32_t i)
{
  const uint8_t* o = c.h.object(i);
  // Layout of the 11-byte object: 48-bit time, then a 32-bit interval at offset 6, then a units
  // byte at offset 10.
  return TimeAndInterval(abs_time(o), rd_u32(o + 6), o[10]);
}

DNPTime dec_time(const Ctx& c, uint32_t i)
{
  // g50v1 times are passed with INVALID quality, and ts_quality reports the same for the header.
  return DNPTime(rd_u48(c.h.object(i)), TimestampQuality::INVALID);
}

// Adapts one header to ICollection without copying. Foreach decodes object i with fn on demand and
// pairs it with its point index, taken from the range start or the index prefix. It holds a
// reference to the Ctx, so it is built per Process call and must not outlive it.
template<class V> class IndexedCollection final : public ICollection<Indexed<V>>
{
public:
  using Fn = V (*)(const Ctx&, uint32_t);
  IndexedCollection(const Ctx& c, Fn fn) : c(c), fn(fn) {}

  size_t Count() const override { return c.h.count; }
  void Foreach(IVisitor<Indexed<V>>& v) const override
  {
    for (uint32_t i = 0; i < c.h.count; ++i)
      v.OnValue(Indexed<V>(fn(c, i), c.h.point_index(i)));
  }

private:
  const Ctx& c;
  Fn fn;
};

// Same as IndexedCollection but for g50v1 times, which have no point index.
class TimeCollection final : public ICollection<DNPTime>
{
public:
  explicit TimeCollection(const Ctx& c) : c(c) {}

  size_t Count() const override { return c.h.count; }
  void Foreach(IVisitor<DNPTime>& v) const override
  {
    for (uint32_t i = 0; i < c.h.count; ++i)
      v.OnValue(dec_time(c, i));
  }

private:
  const Ctx& c;
};

// Relative-time headers take the CTO's quality and absolute-time headers are synchronized. g50v1
// and headers without a time are INVALID.
TimestampQuality ts_quality(const ObjHeader& h, const DNPTime& cto)
{
  GroupVariation gv = GroupVariationSpec::from_type(gv_code(h));
  if (HasRelativeTime(gv))
    return cto.quality;
  if (gv == GroupVariation::Group50Var1)
    return TimestampQuality::INVALID;
  return HasAbsoluteTime(gv) ? SYNC : TimestampQuality::INVALID;
}

// Brackets all Process calls of one fragment with a single BeginFragment/EndFragment pair, and
// calls neither when no header is processed.
class Delivery
{
public:
  Delivery(ISOEHandler& handler, const ResponseInfo& info) : handler(handler), info(info) {}
  // EndFragment runs when the Delivery leaves scope, after the last header.
  ~Delivery()
  {
    if (begun)
      handler.EndFragment(info);
  }

  template<class V> void process(const Ctx& c, V (*fn)(const Ctx&, uint32_t))
  {
    begin();
    IndexedCollection<V> coll(c, fn);
    handler.Process(header_info(c), coll);
  }

  void process_time(const Ctx& c)
  {
    begin();
    TimeCollection coll(c);
    handler.Process(header_info(c), coll);
  }

private:
  void begin()
  {
    if (!begun)
      handler.BeginFragment(info);
    begun = true;
  }

  // Groups 110 and 111 are reported with variation 0, since their variation is a length rather
  // than a type.
  static HeaderInfo header_info(const Ctx& c)
  {
    uint16_t code = gv_code(c.h);
    if (c.h.group == 110 || c.h.group == 111)
      code = static_cast<uint16_t>(c.h.group << 8);
    return HeaderInfo(GroupVariationSpec::from_type(code), QualifierCodeSpec::from_type(c.h.qualifier),
                      ts_quality(c.h, c.cto), c.h.index);
  }

  ISOEHandler& handler;
  const ResponseInfo& info;
  bool begun = false;
};

}

void measurements_deliver_parsed(const std::vector<ObjHeader>& headers,
                                 const ResponseInfo& info,
                                 ISOEHandler& handler,
                                 const Logger* logger)
{
  Delivery d(handler, info);
  // The common time starts unset in each call and changes only at group 51 headers. Each Ctx
  // copies it, so a CTO affects only the headers after it.
  DNPTime cto;
  bool have_cto = false;
  for (const ObjHeader& h : headers)
  {
    // Qualifier 0x06 headers carry no objects. Skipping them also keeps group 51 from reading
    // object 0 of an empty header.
    if (h.count == 0)
      continue;
    Ctx c{h, cto};
    switch (h.group)
    {
    case 1:
    case 2:
      // Relative-time events need a CTO earlier in this fragment. Without one the header is logged
      // and skipped, and the remaining headers are still delivered.
      if (h.group == 2 && h.variation == 3 && !have_cto)
      {
        if (logger)
          DNP_LOG(*logger, flags::WARN, "g2v3 without a preceding CTO in the fragment, header %u dropped", h.index);
        break;
      }
      d.process(c, dec_binary);
      break;
    case 3:
    case 4:
      if (h.group == 4 && h.variation == 3 && !have_cto)
      {
        if (logger)
          DNP_LOG(*logger, flags::WARN, "g4v3 without a preceding CTO in the fragment, header %u dropped", h.index);
        break;
      }
      d.process(c, dec_double);
      break;
    case 10:
    case 11: d.process(c, dec_bos); break;
    case 13: d.process(c, dec_bce); break;
    case 20:
    case 22: d.process(c, dec_counter<Counter>); break;
    case 21:
    case 23: d.process(c, dec_counter<FrozenCounter>); break;
    case 30:
    case 32: d.process(c, dec_analog<Analog>); break;
    case 40:
    case 42: d.process(c, dec_analog<AnalogOutputStatus>); break;
    case 43: d.process(c, dec_ace); break;
    // Only g50v1 and g50v4 are delivered; g50v3 parses but is passed over here.
    case 50:
      if (h.variation == 1)
        d.process_time(c);
      else if (h.variation == 4)
        d.process(c, dec_tai);
      break;
    case 51:
      // Only the first object of a group 51 header is used: variation 1 is synchronized and
      // variation 2 unsynchronized.
      cto = DNPTime(rd_u48(h.object(0)),
                    h.variation == 1 ? TimestampQuality::SYNCHRONIZED : TimestampQuality::UNSYNCHRONIZED);
      have_cto = true;
      break;
    case 110:
    case 111: d.process(c, dec_octets); break;
    default:
      // Command echoes, time delays and IIN objects carry no measurements.
      break;
    }
  }
}

ParseError measurements_deliver(const uint8_t* body,
                                size_t len,
                                const ResponseInfo& info,
                                ISOEHandler* handler,
                                const Logger* logger)
{
  std::vector<ObjHeader> headers;
  size_t where = 0;
  // Because the whole body is parsed first, an error anywhere drops the entire response and no
  // partial fragment is delivered.
  ParseError err = objects_parse(body, len, headers, &where);
  if (err != ParseError::None)
  {
    if (logger)
      DNP_LOG(*logger, flags::WARN, "response dropped: %s at offset %zu", parse_error_text(err), where + 4);
    return err;
  }
  // A null handler still validates the body and returns the result.
  if (handler)
    measurements_deliver_parsed(headers, info, *handler, logger);
  return ParseError::None;
}

}
