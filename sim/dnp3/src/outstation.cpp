/*
 * Runs the protocol side of a simulated outstation for one connection. Bytes from on_bytes pass
 * through the link parser to on_frame, which answers link requests and reassembles transport
 * segments into fragments for on_fragment. READ requests become blocks that pack cuts into
 * fragments; send_next_response_fragment sends them one at a time as confirms arrive.
 * send_fragment splits each APDU into transport segments and link frames, applies the garbage,
 * disconnect and delay faults, and either sends or queues the bytes in delayed. on_tick drains
 * that queue, changes point values and sends periodic unsolicited responses, and next_deadline
 * tells the caller when to call it.
 */
#include "outstation.h"

#include "encoder.h"
#include "link/frame.h"

#include <algorithm>
#include <cstdio>
#include <limits>

using namespace opendnp3;

namespace {

// Application control bits; the low four bits carry the sequence number.
const uint8_t FIR = 0x80, FIN = 0x40, CON = 0x20, UNS = 0x10;

enum : uint8_t
{
  FC_CONFIRM = 0x00,
  FC_READ = 0x01,
  FC_WRITE = 0x02,
  FC_COLD_RESTART = 0x0D,
  FC_WARM_RESTART = 0x0E,
  FC_ENABLE_UNSOL = 0x14,
  FC_DISABLE_UNSOL = 0x15,
  FC_DELAY_MEASURE = 0x17,
  FC_RESPONSE = 0x81,
  FC_UNSOLICITED = 0x82,
};

enum : uint8_t
{
  IIN2_NO_FUNC = 0x01,
  IIN2_OBJECT_UNKNOWN = 0x02,
  IIN2_PARAM_ERROR = 0x04,
};

// One object header of a response before it is cut to fit the fragments.
struct block
{
  int group;
  int variation;
  bool prefixed;  // index-prefixed (0x28) instead of a start-stop range
  obj_info info;
  // One entry per point; objs holds info.size bytes per entry and states one byte per entry, so
  // index.size() is the object count pack works from.
  std::vector<uint16_t> index;
  std::vector<uint8_t> objs;               // encoded objects back to back, info.size bytes each
  std::vector<uint8_t> states;             // packed forms: state per point
  bool count_qualifier = false;            // CTO: qualifier 0x07, count 1
};

uint16_t le16(const uint8_t* p)
{
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Cuts blocks into application fragments of at most `room` object bytes.
std::vector<std::vector<uint8_t>> pack(const std::vector<block>& blocks, size_t room)
{
  // Starts with one empty fragment, so no blocks yields a single empty body; an empty result means
  // only that some object cannot fit at all.
  std::vector<std::vector<uint8_t>> frags(1);
  for (const block& b : blocks)
  {
    size_t n = b.index.size();
    size_t pos = 0;
    if (b.count_qualifier)
    {
      // A count-qualifier block is written whole with its four-byte header, moving to a fresh
      // fragment when it would overflow the current one.
      std::vector<uint8_t> h = {static_cast<uint8_t>(b.group), static_cast<uint8_t>(b.variation), 0x07, 1};
      h.insert(h.end(), b.objs.begin(), b.objs.end());
      if (frags.back().size() + h.size() > room)
        frags.emplace_back();
      frags.back().insert(frags.back().end(), h.begin(), h.end());
      continue;
    }
    while (pos < n)
    {
      std::vector<uint8_t>& f = frags.back();
      size_t space = room - f.size();
      size_t take = 0;
      std::vector<uint8_t> h = {static_cast<uint8_t>(b.group), static_cast<uint8_t>(b.variation)};
      if (b.prefixed)
      {
        // The index-prefixed header is 5 bytes (group, variation, qualifier, two-byte count), and
        // each object adds a two-byte index; e.g. space 100 and size 10 give (100-5)/12 = 7
        // objects.
        size_t per = 2 + b.info.size;
        if (space > 5)
          take = std::min(n - pos, (space - 5) / per);
      }
      else
      {
        // A run of consecutive indexes; one-byte start/stop when both fit.
        size_t hdr = 7;
        size_t run = 1;
        // Start-stop headers cover only consecutive indexes, so indexes 3, 4, 5, 8 give a run of
        // 3.
        while (pos + run < n && b.index[pos + run] == b.index[pos] + run)
          ++run;
        // Shrinks the run until header plus body fits; ten 1-bit states need 2 bytes, ten 2-bit
        // states 3.
        for (take = run; take > 0; --take)
        {
          bool small = b.index[pos + take - 1] <= 255;
          hdr = small ? 5 : 7;
          size_t body = b.info.form == FORM_BITS1   ? (take + 7) / 8
                        : b.info.form == FORM_BITS2 ? (take + 3) / 4
                                                    : take * b.info.size;
          if (hdr + body <= space)
            break;
        }
      }
      // When nothing fits in an empty fragment, no fragment can hold the object and packing fails;
      // otherwise a new fragment is opened and the same position retried.
      if (take == 0)
      {
        if (f.empty())
          return {};  // a single object does not fit
        frags.emplace_back();
        continue;
      }
      if (b.prefixed)
      {
        h.push_back(0x28);
        put_le(h, take, 2);
        for (size_t i = 0; i < take; ++i)
        {
          put_le(h, b.index[pos + i], 2);
          auto obj = b.objs.begin() + static_cast<long>((pos + i) * b.info.size);
          h.insert(h.end(), obj, obj + b.info.size);
        }
      }
      else
      {
        uint16_t start = b.index[pos], stop = b.index[pos + take - 1];
        // Matches the header size chosen above: qualifier 0x00 with one-byte start and stop, else
        // 0x01 with two-byte ones.
        if (stop <= 255)
          h.insert(h.end(), {0x00, static_cast<uint8_t>(start), static_cast<uint8_t>(stop)});
        else
        {
          h.push_back(0x01);
          put_le(h, start, 2);
          put_le(h, stop, 2);
        }
        if (b.info.form == FORM_BITS1 || b.info.form == FORM_BITS2)
        {
          unsigned bits = b.info.form == FORM_BITS1 ? 1 : 2;
          // Point i goes at bit i*bits, low bits first; with 2-bit states point 5 lands in byte 1,
          // shifted by 2.
          std::vector<uint8_t> packed((take * bits + 7) / 8, 0);
          for (size_t i = 0; i < take; ++i)
            packed[(i * bits) / 8] |= static_cast<uint8_t>(b.states[pos + i] << ((i * bits) % 8));
          h.insert(h.end(), packed.begin(), packed.end());
        }
        else
          h.insert(h.end(), b.objs.begin() + static_cast<long>(pos * b.info.size),
                   b.objs.begin() + static_cast<long>((pos + take) * b.info.size));
      }
      f.insert(f.end(), h.begin(), h.end());
      pos += take;
    }
  }
  return frags;
}

}

// opt and db are held by reference and must outlive this object.
outstation::outstation(const sim_options& opt, point_db& db, send_fn send) : opt(opt), db(db), send(std::move(send)) {}

uint8_t outstation::iin1() const
{
  // Only the restart bit is ever reported, following db.restart.
  return db.restart ? 0x80 : 0x00;
}

// Appends the frame to out instead of sending, so callers can gather several frames into one send.
void outstation::send_link(uint8_t ctrl, const uint8_t* data, size_t len, std::vector<uint8_t>& out)
{
  uint8_t frame[LINK_MAX_FRAME];
  size_t n = link_frame_build(frame, ctrl, opt.master, opt.address, data, len);
  out.insert(out.end(), frame, frame + n);
}

void outstation::send_fragment(const std::vector<uint8_t>& apdu, uint64_t now, bool response)
{
  std::vector<uint8_t> out;
  if (response && opt.garbage)
  {
    // Noise, then a start sequence with a broken header CRC, then the real frames.
    const uint8_t noise[] = {0x00, 0xFF, 0x05, 0x05, 0x64, 0x05, 0xC0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x64};
    out.insert(out.end(), noise, noise + sizeof(noise));
  }
  size_t pos = 0;
  do
  {
    // Each segment carries up to 249 APDU bytes after its one-byte transport header; a 600-byte
    // APDU goes as 249, 249 and 102.
    size_t n = std::min<size_t>(apdu.size() - pos, 249);
    uint8_t seg[250];
    // 0x40 marks the first segment and 0x80 the last, the same bits on_frame reads; a single
    // segment carries both, with the 6-bit sequence below them.
    seg[0] = static_cast<uint8_t>((pos == 0 ? 0x40 : 0) | (pos + n == apdu.size() ? 0x80 : 0) | tx_seq);
    std::copy(apdu.begin() + static_cast<long>(pos), apdu.begin() + static_cast<long>(pos + n), seg + 1);
    tx_seq = (tx_seq + 1) & 0x3F;
    send_link(0x44, seg, n + 1, out);
    pos += n;
  } while (pos < apdu.size());
  if (response && opt.disconnect_mid)
  {
    // Disconnect fault: keeps only half the bytes, at least one, and flags the connection for
    // closing through wants_close.
    out.resize(std::max<size_t>(out.size() / 2, 1));
    close_requested = true;
  }
  // The delay fault applies only to responses, not to unsolicited sends.
  uint64_t at = now + (response ? opt.delay_ms : 0);
  // Once anything is queued, later output queues too, even without delay, so it cannot overtake
  // earlier bytes; entries due now go out on the next on_tick.
  if (at > now || !delayed.empty())
    delayed.push_back({at, std::move(out)});
  else
    send(out.data(), out.size());
}

void outstation::on_connect(uint64_t now)
{
  // Drops partial reassembly, queued response fragments and queued bytes, and restarts the timers
  // from now; unsol_enabled and the sequence counters carry over.
  parser.reset();
  rx_active = false;
  response_frags.clear();
  unsol_waiting = false;
  delayed.clear();
  next_change = now + opt.change_ms;
  next_unsol = now + opt.unsol_ms;
  if (!opt.silence)
    send_unsolicited(now, true);
}

void outstation::on_bytes(const uint8_t* data, size_t len, uint64_t now)
{
  parser.feed(data, len, [&](const LinkFrame& f) { on_frame(f, now); });
}

void outstation::on_frame(const LinkFrame& f, uint64_t now)
{
  // Frames without the DIR bit, not sent from the configured master to this outstation, or
  // arriving under the silence fault are ignored.
  if (!(f.control & LINK_CTRL_DIR) || f.dest != opt.address || f.src != opt.master || opt.silence)
    return;
  std::vector<uint8_t> out;
  uint8_t func = f.control & LINK_CTRL_FUNC;
  if (!(f.control & LINK_CTRL_PRM))
    return;
  switch (func)
  {
  case LINK_PRI_REQUEST_LINK_STATUS: send_link(LINK_SEC_LINK_STATUS, nullptr, 0, out); break;
  case LINK_PRI_RESET_LINK_STATES:
  case LINK_PRI_TEST_LINK_STATES: send_link(LINK_SEC_ACK, nullptr, 0, out); break;
  // Confirmed user data is acknowledged, then handled like unconfirmed data.
  case LINK_PRI_CONFIRMED_USER_DATA: send_link(LINK_SEC_ACK, nullptr, 0, out); [[fallthrough]];
  case LINK_PRI_UNCONFIRMED_USER_DATA:
  {
    if (f.len < 1)
      break;
    uint8_t th = f.data[0];
    // A first segment discards any partial fragment; any other segment must continue an active
    // fragment with the expected sequence, or that fragment is abandoned.
    if (th & 0x40)
    {
      rx.clear();
      rx_active = true;
    }
    else if (!rx_active || (th & 0x3F) != rx_next)
    {
      rx_active = false;
      break;
    }
    rx.insert(rx.end(), f.data + 1, f.data + f.len);
    rx_next = (th + 1) & 0x3F;
    // The final segment hands the reassembled fragment to the application layer.
    if (th & 0x80)
    {
      rx_active = false;
      on_fragment(rx.data(), rx.size(), now);
    }
    break;
  }
  default: break;
  }
  // Link replies gathered in out go out in one send after handling.
  if (!out.empty())
    send(out.data(), out.size());
}

void outstation::on_fragment(const uint8_t* p, size_t len, uint64_t now)
{
  if (len < 2)
    return;
  uint8_t ctrl = p[0], fc = p[1], seq = ctrl & 0x0F;
  std::vector<uint8_t> resp;
  // Cleared per request so each response reports only its own errors.
  iin2 = 0;
  switch (fc)
  {
  case FC_CONFIRM:
    // A confirm with the UNS bit releases the waiting unsolicited response; otherwise one echoing
    // the last response sequence releases the next queued fragment. Confirms get no reply.
    if (ctrl & UNS)
      unsol_waiting = false;
    else if (response_next < response_frags.size() && seq == response_seq)
      send_next_response_fragment(now);
    return;
  case FC_READ: handle_read(p + 2, len - 2, seq, now); return;
  // Only that exact one-point write with qualifier 0x00 is honored; group 50 writes are accepted
  // without effect, and any other write reports an unknown object.
  case FC_WRITE:
    // g80v1 index 7 = 0 clears the restart indication.
    if (len >= 8 && p[2] == 80 && p[3] == 1 && p[4] == 0x00 && p[5] == 7 && p[6] == 7 && !(p[7] & 1))
      db.restart = false;
    else if (!(len >= 3 && p[2] == 50))
      iin2 |= IIN2_OBJECT_UNKNOWN;
    break;
  // Request objects are ignored; any enable or disable switches unsolicited responses as a whole.
  case FC_ENABLE_UNSOL: unsol_enabled = true; break;
  case FC_DISABLE_UNSOL: unsol_enabled = false; break;
  case FC_COLD_RESTART:
  case FC_WARM_RESTART:
  case FC_DELAY_MEASURE:
    // Time delay fine (g52v2), count 1: the restart or delay in milliseconds.
    resp = {52, 2, 0x07, 1};
    // Restarts answer with 500 ms, delay measurement with 0.
    put_le(resp, fc == FC_DELAY_MEASURE ? 0 : 500, 2);
    break;
  default: iin2 |= IIN2_NO_FUNC; break;
  }
  // Requests other than READ get a single-fragment response carrying the request's sequence.
  std::vector<uint8_t> apdu = {static_cast<uint8_t>(FIR | FIN | seq), FC_RESPONSE, iin1(), iin2};
  apdu.insert(apdu.end(), resp.begin(), resp.end());
  send_fragment(apdu, now, true);
}

void outstation::handle_read(const uint8_t* p, size_t len, uint8_t seq, uint64_t now)
{
  std::vector<block> blocks;
  size_t pos = 0;
  // ranged: the master named the indexes (start-stop qualifiers), so indexes the
  // database does not have are a parameter error. All-objects and count-limited
  // reads ask only for what exists.
  auto add_points = [&](int group, int variation, point_type t, uint32_t start, uint32_t stop, bool ranged) {
    bool event = group_is_event(group);
    const auto& table = db.tables[t];
    if (variation == 0)
      variation = opt.variation[group] ? opt.variation[group] : default_variation(group);
    // Missing points give no objects; only a request that named indexes also gets a parameter
    // error.
    if (table.empty() || start >= table.size())
    {
      if (ranged)
        iin2 |= IIN2_PARAM_ERROR;
      return;
    }
    // Clamped to the last point, so an all-objects read of a 10-point table stops at index 9.
    if (stop >= table.size())
    {
      if (ranged)
        iin2 |= IIN2_PARAM_ERROR;
      stop = static_cast<uint32_t>(table.size() - 1);
    }
    // Relative-time variation 3 of groups 2 and 4 is preceded by a g51v1 time base from the first
    // point; each time then becomes an offset from it, capped at 0xFFFF.
    bool relative = (group == 2 || group == 4) && variation == 3;
    if (relative)
    {
      block cto{51, 1, false, {FORM_FIXED, 6}, {0}, {}, {}, true};
      put_le(cto.objs, table[start].time, 6);
      blocks.push_back(cto);
    }
    block* cur = nullptr;
    obj_info info{FORM_NONE, 0};
    int info_v = -1;
    for (uint32_t i = start; i <= stop; ++i)
    {
      point pt = table[i];
      int v = variation;
      // Octet-string groups use the string length as variation, so points of different lengths
      // land in separate blocks.
      if (group == 110 || group == 111)
        v = static_cast<int>(pt.octets.size());
      if (v != info_v)
      {
        info = obj_lookup(group, v);
        info_v = v;
      }
      // An unknown object stops this header, but blocks already added stay in the response.
      if (info.form == FORM_NONE)
      {
        iin2 |= IIN2_OBJECT_UNKNOWN;
        return;
      }
      if (!cur || cur->variation != v)
      {
        // Event groups are sent index-prefixed, static groups as start-stop ranges.
        blocks.push_back(block{group, v, event, info, {}, {}, {}, false});
        cur = &blocks.back();
        // a block takes the rest of the range unless the variation changes
        size_t rest = stop - i + 1;
        cur->index.reserve(rest);
        if (info.form == FORM_BITS1 || info.form == FORM_BITS2)
          cur->states.reserve(rest);
        else
          cur->objs.reserve(rest * info.size);
      }
      if (relative)
        pt.time = std::min<uint64_t>(pt.time - table[start].time, 0xFFFF);
      cur->index.push_back(static_cast<uint16_t>(i));
      if (info.form == FORM_BITS1)
        cur->states.push_back(pt.value != 0 ? 1 : 0);
      else if (info.form == FORM_BITS2)
        cur->states.push_back(static_cast<uint8_t>(static_cast<int>(pt.value) & 3));
      else
      {
        obj_encode(group, v, pt, cur->objs);
      }
    }
  };
  bool malformed = false;
  while (!malformed && pos < len)
  {
    if (pos + 3 > len)
    {
      malformed = true;
      break;
    }
    int g = p[pos], v = p[pos + 1];
    uint8_t q = p[pos + 2];
    pos += 3;
    // Defaults stand for all objects.
    uint32_t start = 0, stop = 0xFFFF;
    bool ranged = false;
    switch (q)
    {
    case 0x00:
      if (pos + 2 > len)
      {
        malformed = true;
        continue;
      }
      start = p[pos];
      stop = p[pos + 1];
      pos += 2;
      ranged = true;
      break;
    case 0x01:
      if (pos + 4 > len)
      {
        malformed = true;
        continue;
      }
      start = le16(p + pos);
      stop = le16(p + pos + 2);
      pos += 4;
      ranged = true;
      break;
    case 0x06: break;
    // Count qualifiers read the first count points from index 0; count 5 gives indexes 0 to 4, and
    // count 0 asks for nothing.
    case 0x07:
    case 0x08:
    {
      size_t width = q == 0x07 ? 1 : 2;
      if (pos + width > len)
      {
        malformed = true;
        continue;
      }
      uint32_t count = width == 1 ? p[pos] : le16(p + pos);
      pos += width;
      if (count == 0)
        continue;
      stop = count - 1;
      break;
    }
    default:
      // An unknown qualifier leaves no way to find the next header, so the rest is malformed; the
      // continue ends the loop through its condition.
      malformed = true;
      continue;
    }
    if (start > stop)
    {
      iin2 |= IIN2_PARAM_ERROR;
      continue;
    }
    if (g == 60)
    {
      // Class 0 is every static point; no events are buffered for class polls.
      if (v == 1)
        for (int sg : {1, 3, 30, 20, 21, 10, 40, 50, 110})
          add_points(sg, 0, static_cast<point_type>(point_type_of_group(sg)), 0, 0xFFFF, false);
      else if (v < 1 || v > 4)
        iin2 |= IIN2_OBJECT_UNKNOWN;
      // Class polls with variations 2 to 4 return nothing.
      continue;
    }
    int t = point_type_of_group(g);
    // Octet-string groups skip the variation check since their variation is a string length.
    if (t < 0 || (v != 0 && obj_lookup(g, v).form == FORM_NONE && g != 110 && g != 111))
    {
      iin2 |= IIN2_OBJECT_UNKNOWN;
      continue;
    }
    // Events are never buffered: asked for without indexes, there are none.
    if (!ranged && group_is_event(g))
      continue;
    add_points(g, v, static_cast<point_type>(t), start, stop, ranged);
  }
  if (malformed)
  {
    // A request that cannot be parsed is answered with no objects.
    blocks.clear();
    iin2 |= IIN2_PARAM_ERROR;
  }
  // Four bytes are kept for the application header (control, function, two IIN bytes), after
  // raising the fragment size to at least 64; the default 2048 leaves 2044.
  size_t room = std::max<size_t>(opt.fragment, 64) - 4;
  auto frags = pack(blocks, room);
  // If packing fails, the response still goes out with IIN bits only.
  if (frags.empty())
    frags.emplace_back();
  response_frags = std::move(frags);
  response_next = 0;
  // The first fragment reuses the request sequence; later ones count up from it.
  response_seq = seq;
  send_next_response_fragment(now);
}

void outstation::send_next_response_fragment(uint64_t now)
{
  size_t i = response_next++;
  // CON is set on every fragment of a multi-fragment response, so the master must confirm each
  // before the next goes; three fragments for request sequence 5 carry 5, 6 and 7.
  bool first = i == 0, last = i + 1 == response_frags.size();
  if (!first)
    response_seq = (response_seq + 1) & 0x0F;
  uint8_t ctrl = static_cast<uint8_t>((first ? FIR : 0) | (last ? FIN : 0) | (response_frags.size() > 1 ? CON : 0)
                                      | response_seq);
  std::vector<uint8_t> apdu = {ctrl, FC_RESPONSE, iin1(), iin2};
  apdu.insert(apdu.end(), response_frags[i].begin(), response_frags[i].end());
  send_fragment(apdu, now, true);
  // The queue empties after the last fragment, so later confirms are ignored.
  if (last)
    response_frags.clear(), response_next = 0;
}

void outstation::send_unsolicited(uint64_t now, bool null_response)
{
  std::vector<uint8_t> apdu = {static_cast<uint8_t>(FIR | FIN | CON | UNS | unsol_seq), FC_UNSOLICITED, iin1(), 0};
  // A null response carries only the header and IIN bits.
  if (!null_response)
  {
    std::vector<block> blocks;
    // Index 0 of the binary, analog and counter tables is reported: a g51v1 time base from the
    // binary's time, the binary as g2v3 at relative time 0, the analog as g32v3 and the counter as
    // g22v1, each index-prefixed.
    const point& b = db.tables[PT_BINARY][0];
    const point& a = db.tables[PT_ANALOG][0];
    const point& c = db.tables[PT_COUNTER][0];
    block cto{51, 1, false, {FORM_FIXED, 6}, {0}, {}, {}, true};
    put_le(cto.objs, b.time, 6);
    blocks.push_back(cto);
    point rel = b;
    rel.time = 0;
    block bin{2, 3, true, obj_lookup(2, 3), {0}, {}, {}, false};
    obj_encode(2, 3, rel, bin.objs);
    blocks.push_back(bin);
    block ana{32, 3, true, obj_lookup(32, 3), {0}, {}, {}, false};
    obj_encode(32, 3, a, ana.objs);
    blocks.push_back(ana);
    block cnt{22, 1, true, obj_lookup(22, 1), {0}, {}, {}, false};
    obj_encode(22, 1, c, cnt.objs);
    blocks.push_back(cnt);
    // Only the first packed fragment is used.
    auto frags = pack(blocks, opt.fragment - 4);
    if (!frags.empty())
      apdu.insert(apdu.end(), frags[0].begin(), frags[0].end());
  }
  unsol_seq = (unsol_seq + 1) & 0x0F;
  // CON is always set, so further unsolicited sends wait for a confirm or the two-second timeout
  // in on_tick.
  unsol_waiting = true;
  unsol_sent = now;
  send_fragment(apdu, now, false);
}

void outstation::on_tick(uint64_t now)
{
  // Queued bytes go out in order until the first one not yet due.
  while (!delayed.empty() && delayed.front().at <= now)
  {
    send(delayed.front().bytes.data(), delayed.front().bytes.size());
    delayed.pop_front();
  }
  if (opt.change_ms && now >= next_change)
  {
    points_tick(db, now);
    next_change = now + opt.change_ms;
  }
  // An unconfirmed unsolicited response is given up after a while.
  if (unsol_waiting && now >= unsol_sent + 2000)
    unsol_waiting = false;
  if (opt.unsol_ms && now >= next_unsol)
  {
    // The timer advances even when nothing is sent, so skipped periods are not made up.
    next_unsol = now + opt.unsol_ms;
    if ((unsol_enabled || opt.unsol_always) && !unsol_waiting && !opt.silence && !db.tables[PT_BINARY].empty())
      send_unsolicited(now, false);
  }
}

uint64_t outstation::next_deadline() const
{
  // The maximum value means nothing is scheduled.
  uint64_t d = std::numeric_limits<uint64_t>::max();
  if (!delayed.empty())
    d = delayed.front().at;
  if (opt.change_ms)
    d = std::min(d, next_change);
  if (opt.unsol_ms)
    d = std::min(d, next_unsol);
  return d;
}
