// Fuzz target: any request fragment a master may send, framed and segmented
// correctly, through the simulator's protocol engine; then confirms, so that
// multi-fragment answers are walked to the end. The first input byte picks the
// database size and the fragment size.
#include "link/frame.h"
#include "outstation.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 3)
    return 0;
  sim_options opt;
  opt.address = 10;
  opt.master = 1;
  opt.fragment = 64 + (data[0] & 0x0F) * 64;
  point_db db;
  points_init(db, 1 + (data[0] >> 4) * 20, 1700000000000ull);
  outstation os(opt, db, [](const uint8_t*, size_t) {});

  uint8_t tseq = 0;
  auto deliver = [&](const uint8_t* apdu, size_t len) {
    uint8_t frame[opendnp3::LINK_MAX_FRAME];
    size_t pos = 0;
    do
    {
      size_t n = std::min<size_t>(len - pos, opendnp3::LINK_MAX_USER_DATA - 1);
      uint8_t seg[opendnp3::LINK_MAX_USER_DATA];
      seg[0] = static_cast<uint8_t>((pos == 0 ? 0x40 : 0) | (pos + n == len ? 0x80 : 0) | tseq);
      std::copy(apdu + pos, apdu + pos + n, seg + 1);
      tseq = (tseq + 1) & 0x3F;
      size_t fn = opendnp3::link_frame_build(frame, 0xC4, 10, 1, seg, n + 1);
      os.on_bytes(frame, fn, 0);
      pos += n;
    } while (pos < len);
  };
  deliver(data + 1, size - 1);
  uint8_t seq = data[1] & 0x0F;
  for (int i = 1; i <= 8; ++i)
  {
    const uint8_t confirm[] = {static_cast<uint8_t>(0xC0 | ((seq + i - 1) & 0x0F)), 0x00};
    deliver(confirm, sizeof(confirm));
    os.on_tick(static_cast<uint64_t>(i) * 1000);
  }
  return 0;
}
