/*
 * Splits a byte stream into link frames. feed appends input to buf, resyncs on the start octets,
 * checks the header CRC and length, waits for the whole frame, applies validate's function, FCV
 * and FCB rules, then copies the data without block CRCs into user before calling fn. head marks
 * consumed bytes, which are erased in bulk, and st counts every rejection.
 */
#include "link/parser.h"

#include "link/crc.h"

namespace opendnp3 {

void LinkParser::reset()
{
  buf.clear();
  head = 0;
}

bool LinkParser::validate(const uint8_t* hdr)
{
  uint8_t len = hdr[2];
  uint8_t ctrl = hdr[3];
  uint8_t func = link_ctrl_func(ctrl);
  bool has_data = len > 5;
  if (link_ctrl_is_primary(ctrl))
  {
    bool fcv = (ctrl & LINK_CTRL_FCV) != 0;
    switch (func)
    {
    case LINK_PRI_TEST_LINK_STATES:
    case LINK_PRI_CONFIRMED_USER_DATA:
      // TEST and CONFIRMED_USER_DATA need FCV set; the other accepted primary functions need it
      // clear; any other primary function is rejected.
      if (!fcv)
        return ++st.bad_fcv, false;
      break;
    case LINK_PRI_RESET_LINK_STATES:
    case LINK_PRI_UNCONFIRMED_USER_DATA:
    case LINK_PRI_REQUEST_LINK_STATUS:
      if (fcv)
        return ++st.bad_fcv, false;
      break;
    default:
      return ++st.bad_function, false;
    }
    // Only the two user-data functions may carry data, and they must: an empty CONFIRMED_USER_DATA
    // counts as bad length.
    bool wants_data = func == LINK_PRI_CONFIRMED_USER_DATA || func == LINK_PRI_UNCONFIRMED_USER_DATA;
    if (wants_data != has_data)
      return ++st.bad_length, false;
    return true;
  }
  // Secondary frames: FCB is reserved and must be zero, no user data.
  if (ctrl & LINK_CTRL_FCB)
    return ++st.bad_fcb, false;
  if (func != LINK_SEC_ACK && func != LINK_SEC_NACK && func != LINK_SEC_LINK_STATUS && func != LINK_SEC_NOT_SUPPORTED)
    return ++st.bad_function, false;
  if (has_data)
    return ++st.bad_length, false;
  return true;
}

void LinkParser::feed(const uint8_t* data, size_t len, const FrameFn& fn)
{
  buf.insert(buf.end(), data, data + len);
  for (;;)
  {
    size_t avail = buf.size() - head;
    const uint8_t* p = buf.data() + head;
    // Find the start octets; a lone trailing 0x05 may begin the next frame.
    size_t skip = 0;
    while (skip + 1 < avail && !(p[skip] == LINK_START1 && p[skip + 1] == LINK_START2))
      ++skip;
    // With no start pair found, all bytes are dropped except a final 0x05, which may pair with the
    // next input; AA BB 05 discards two bytes.
    if (skip + 1 >= avail && !(avail > 0 && p[avail - 1] == LINK_START1))
      skip = avail;
    if (skip)
    {
      st.discarded_bytes += skip;
      head += skip;
      continue;
    }
    // Fewer than 10 bytes: wait for more input.
    if (avail < LINK_HEADER_SIZE)
      break;
    if (!crc_dnp_check(p, 8))
    {
      ++st.header_crc;
      ++st.discarded_bytes;
      // A bad header CRC skips just one byte, so a real start pair inside the rejected bytes is
      // still found.
      ++head;
      continue;
    }
    if (p[2] < 5)
    {
      ++st.bad_length;
      ++st.discarded_bytes;
      ++head;
      continue;
    }
    // Length byte 255 gives 250 user bytes in 16 blocks, so the total is 10 + 250 + 32 = 292,
    // LINK_MAX_FRAME.
    size_t ulen = p[2] - 5u;
    size_t total = link_frame_size(ulen);
    if (avail < total)
      break;
    // A frame failing validate is still skipped whole, because its length comes from a header
    // whose CRC held.
    bool ok = validate(p);
    const uint8_t* blk = p + LINK_HEADER_SIZE;
    size_t pos = 0;
    while (ok && pos < ulen)
    {
      size_t n = ulen - pos < LINK_BLOCK_SIZE ? ulen - pos : LINK_BLOCK_SIZE;
      if (!crc_dnp_check(blk, n))
      {
        ++st.body_crc;
        ok = false;
        break;
      }
      // user is one member buffer overwritten by the next frame, so f.data is valid only during
      // fn.
      for (size_t i = 0; i < n; ++i)
        user[pos + i] = blk[i];
      pos += n;
      blk += n + 2;
    }
    LinkFrame f{p[3], static_cast<uint16_t>(p[4] | (p[5] << 8)), static_cast<uint16_t>(p[6] | (p[7] << 8)), user, ulen};
    // A frame with a valid header but a bad body is dropped whole: its length is known.
    head += total;
    if (ok)
    {
      ++st.frames;
      fn(f);
    }
    else
      st.discarded_bytes += total;
  }
  // Erasing only when everything is consumed or more than 4096 bytes lie before head keeps the
  // front erase from running after every frame.
  if (head > 0 && (head == buf.size() || head > 4096))
  {
    buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(head));
    head = 0;
  }
}

}
