// Decode rate of full 2048-byte response bodies, in points per second.
#include "null_soe_handler.h"
#include "parsing/MeasurementHandler.h"

#include <benchmark/benchmark.h>

using namespace opendnp3;

namespace {

// Adds every decoded value into total, so delivering each point has an observable result that the
// optimizer cannot drop.
class Sum final : public NullSOEHandler
{
public:
  using NullSOEHandler::Process;
  void Process(const HeaderInfo&, const ICollection<Indexed<Binary>>& v) override
  {
    // The bool value adds as 0 or 1.
    v.ForeachItem([this](const Indexed<Binary>& x) { total += x.value.value; });
  }
  void Process(const HeaderInfo&, const ICollection<Indexed<Analog>>& v) override
  {
    // The timestamp is added as well, so the time field of each g32v3 object is read too.
    v.ForeachItem([this](const Indexed<Analog>& x) { total += x.value.value + static_cast<double>(x.value.time.value); });
  }

  double total = 0;
};

// 2048-byte fragment = 4 header bytes + this body.
const size_t BODY = 2048 - 4;

// g1v1, one 16-bit range header, every remaining byte packed bits.
std::vector<uint8_t> packed_binaries(size_t& points)
{
  // Seven header bytes come first: group, variation, qualifier and two 16-bit indices. That leaves
  // 2037 bytes, which hold 2037 * 8 = 16296 one-bit points.
  size_t bytes = BODY - 7;
  points = bytes * 8;
  // The stop index is points - 1 = 16295, sent low byte first, so the two bytes are 0xA7 and then
  // 0x3F.
  std::vector<uint8_t> b = {1, 1, 0x01, 0, 0, static_cast<uint8_t>((points - 1) & 0xFF),
                            static_cast<uint8_t>((points - 1) >> 8)};
  for (size_t i = 0; i < bytes; ++i)
    b.push_back(static_cast<uint8_t>(i * 37));
  return b;
}

// g32v3 (32-bit analog with time), one 0x28 header: index, flags, value, time.
std::vector<uint8_t> analogs_with_time(size_t& points)
{
  // A 5-byte header is followed by 13-byte objects, so (2044 - 5) / 13 = 156 objects fit. They
  // fill 2033 of the 2044 body bytes.
  points = (BODY - 5) / 13;
  std::vector<uint8_t> b = {32, 3, 0x28, static_cast<uint8_t>(points & 0xFF), static_cast<uint8_t>(points >> 8)};
  for (size_t i = 0; i < points; ++i)
  {
    // Each object is index i as two little-endian bytes, a flags byte, a 32-bit value holding the
    // low byte of i, and six time bytes that are the same for every object.
    uint8_t obj[13] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0x01, static_cast<uint8_t>(i), 0, 0, 0,
                       0x00, 0x68, 0xE5, 0xCF, 0x8B, 0x01};
    b.insert(b.end(), obj, obj + 13);
  }
  return b;
}

void run(benchmark::State& state, const std::vector<uint8_t>& body, size_t points)
{
  // One sink serves every iteration, so total keeps growing. DoNotOptimize forces the compiler to
  // keep it.
  Sum sink;
  for (auto _ : state)
  {
    measurements_deliver(body.data(), body.size(), ResponseInfo(false, true, true), &sink, nullptr);
    benchmark::DoNotOptimize(sink.total);
  }
  // Combined with the timed loop, this makes the benchmark report decoded points per second rather
  // than fragments per second.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * points));
  state.counters["points_per_fragment"] = static_cast<double>(points);
}

void BM_DecodePackedBinaries(benchmark::State& state)
{
  size_t points;
  auto body = packed_binaries(points);
  run(state, body, points);
}

void BM_DecodeAnalogsWithTime(benchmark::State& state)
{
  size_t points;
  auto body = analogs_with_time(points);
  run(state, body, points);
}

}

BENCHMARK(BM_DecodePackedBinaries);
BENCHMARK(BM_DecodeAnalogsWithTime);
BENCHMARK_MAIN();
