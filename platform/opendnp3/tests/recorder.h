/*
 * GoogleTest SOE handler that turns each delivered point into one text line and groups the lines
 * by fragment. BeginFragment opens a fresh Fragment, each Process call formats its points through
 * add, and EndFragment stores the finished Fragment and wakes wait_fragments. One mutex guards all
 * state, so tests can read snapshot or points from another thread. EXPECT checks flag a nested
 * begin, an end without a begin, or points outside a fragment.
 */
#ifndef OPENDNP3_TESTS_RECORDER_H
#define OPENDNP3_TESTS_RECORDER_H

#include "opendnp3/master/ISOEHandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "time_scale.h"

// SOE handler that writes every point as one text line, in the layout of the
// reference captures' .points.txt files, and records fragment boundaries.
class Recorder final : public opendnp3::ISOEHandler
{
public:
  // One fragment as delivered: the ResponseInfo flags seen at its begin, its point lines in order,
  // and the HeaderInfo of each header that produced points.
  struct Fragment
  {
    bool unsolicited, fir, fin;
    std::vector<std::string> points;
    std::vector<opendnp3::HeaderInfo> headers;
  };

  void BeginFragment(const opendnp3::ResponseInfo& info) override
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Begins must not nest. A second begin still replaces current, and its points are lost.
    EXPECT_FALSE(open) << "BeginFragment twice";
    open = true;
    current = Fragment{info.unsolicited, info.fir, info.fin, {}, {}};
  }

  void EndFragment(const opendnp3::ResponseInfo& info) override
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(open) << "EndFragment without BeginFragment";
    // The FIN flag at the end must match the one seen at the begin.
    EXPECT_EQ(current.fin, info.fin);
    open = false;
    // Stored by copy; current is replaced at the next begin.
    fragments.push_back(current);
    cv.notify_all();
  }

  void Process(const opendnp3::HeaderInfo& h, const opendnp3::ICollection<opendnp3::Indexed<opendnp3::Binary>>& v) override
  {
    // Binary state is printed as 1 or 0.
    measurements(h, v, "Binary", [](const opendnp3::Binary& m) { return std::to_string(m.value ? 1 : 0); });
  }
  void Process(const opendnp3::HeaderInfo& h,
               const opendnp3::ICollection<opendnp3::Indexed<opendnp3::DoubleBitBinary>>& v) override
  {
    measurements(h, v, "DoubleBitBinary",
                 [](const opendnp3::DoubleBitBinary& m) { return std::string(opendnp3::DoubleBitSpec::to_string(m.value)); });
  }
  void Process(const opendnp3::HeaderInfo& h, const opendnp3::ICollection<opendnp3::Indexed<opendnp3::Analog>>& v) override
  {
    measurements(h, v, "Analog", [](const opendnp3::Analog& m) { return num(m.value); });
  }
  void Process(const opendnp3::HeaderInfo& h, const opendnp3::ICollection<opendnp3::Indexed<opendnp3::Counter>>& v) override
  {
    measurements(h, v, "Counter", [](const opendnp3::Counter& m) { return std::to_string(m.value); });
  }
  void Process(const opendnp3::HeaderInfo& h,
               const opendnp3::ICollection<opendnp3::Indexed<opendnp3::FrozenCounter>>& v) override
  {
    measurements(h, v, "FrozenCounter", [](const opendnp3::FrozenCounter& m) { return std::to_string(m.value); });
  }
  void Process(const opendnp3::HeaderInfo& h,
               const opendnp3::ICollection<opendnp3::Indexed<opendnp3::BinaryOutputStatus>>& v) override
  {
    measurements(h, v, "BinaryOutputStatus",
                 [](const opendnp3::BinaryOutputStatus& m) { return std::to_string(m.value ? 1 : 0); });
  }
  void Process(const opendnp3::HeaderInfo& h,
               const opendnp3::ICollection<opendnp3::Indexed<opendnp3::AnalogOutputStatus>>& v) override
  {
    measurements(h, v, "AnalogOutputStatus", [](const opendnp3::AnalogOutputStatus& m) { return num(m.value); });
  }
  void Process(const opendnp3::HeaderInfo& h, const opendnp3::ICollection<opendnp3::Indexed<opendnp3::OctetString>>& v) override
  {
    v.ForeachItem([&](const opendnp3::Indexed<opendnp3::OctetString>& p) {
      // Bytes are printed as lowercase two-digit hex without separators, so 0A 1B gives 0a1b.
      // Flags, time and tsq are printed as -.
      auto b = p.value.ToBuffer();
      std::string bytes;
      char x[4];
      for (size_t i = 0; i < b.length; ++i)
      {
        std::snprintf(x, sizeof(x), "%02x", b.data[i]);
        bytes += x;
      }
      add(h, "type=OctetString index=" + std::to_string(p.index) + " value=" + bytes + " flags=- time=- tsq=-");
    });
  }
  void Process(const opendnp3::HeaderInfo& h,
               const opendnp3::ICollection<opendnp3::Indexed<opendnp3::TimeAndInterval>>& v) override
  {
    v.ForeachItem([&](const opendnp3::Indexed<opendnp3::TimeAndInterval>& p) {
      // Time-and-interval lines put interval and units into the value field and print the time
      // with its quality.
      add(h, "type=TimeAndInterval index=" + std::to_string(p.index) + " value=interval=" + std::to_string(p.value.interval)
                 + ",units=" + std::to_string(p.value.units) + " flags=- time=" + std::to_string(p.value.time.value)
                 + " tsq=" + opendnp3::TimestampQualitySpec::to_string(p.value.time.quality));
    });
  }
  void Process(const opendnp3::HeaderInfo& h,
               const opendnp3::ICollection<opendnp3::Indexed<opendnp3::BinaryCommandEvent>>& v) override
  {
    v.ForeachItem([&](const opendnp3::Indexed<opendnp3::BinaryCommandEvent>& p) {
      add(h, "type=BinaryCommandEvent index=" + std::to_string(p.index) + " value=" + std::to_string(p.value.value ? 1 : 0)
                 + " status=" + opendnp3::CommandStatusSpec::to_string(p.value.status) + " time="
                 + std::to_string(p.value.time.value) + " tsq=" + opendnp3::TimestampQualitySpec::to_string(p.value.time.quality));
    });
  }
  void Process(const opendnp3::HeaderInfo& h,
               const opendnp3::ICollection<opendnp3::Indexed<opendnp3::AnalogCommandEvent>>& v) override
  {
    v.ForeachItem([&](const opendnp3::Indexed<opendnp3::AnalogCommandEvent>& p) {
      add(h, "type=AnalogCommandEvent index=" + std::to_string(p.index) + " value=" + num(p.value.value) + " status="
                 + opendnp3::CommandStatusSpec::to_string(p.value.status) + " time=" + std::to_string(p.value.time.value)
                 + " tsq=" + opendnp3::TimestampQualitySpec::to_string(p.value.time.quality));
    });
  }
  void Process(const opendnp3::HeaderInfo& h, const opendnp3::ICollection<opendnp3::DNPTime>& v) override
  {
    v.ForeachItem([&](const opendnp3::DNPTime& t) { add(h, "type=DNPTime value=" + std::to_string(t.value)); });
  }

  // Copies the fragments under the lock, so the caller can inspect them while callbacks continue.
  std::vector<Fragment> snapshot()
  {
    std::lock_guard<std::mutex> lock(mutex);
    return fragments;
  }

  // Joins the point lines of every ended fragment in order; a fragment that is still open is not
  // included.
  std::vector<std::string> points()
  {
    std::vector<std::string> all;
    for (const auto& f : snapshot())
      all.insert(all.end(), f.points.begin(), f.points.end());
    return all;
  }

  // Waits until at least n fragments have ended; false at the deadline.
  bool wait_fragments(size_t n, std::chrono::milliseconds limit = std::chrono::milliseconds(fb_scaled(10000)))
  {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate is rechecked after each wake-up, so spurious wake-ups are harmless. wait_for
    // returns false when the limit passes first.
    return cv.wait_for(lock, limit, [&] { return fragments.size() >= n; });
  }

  // %g keeps up to six significant digits, so 1.5 prints 1.5 and 10000000 prints 1e+07.
  static std::string num(double v)
  {
    char b[64];
    std::snprintf(b, sizeof(b), "%g", v);
    return b;
  }

  // Splits the packed group/variation code; 0x1E05 gives g30v5(0x1E05).
  static std::string gv_text(opendnp3::GroupVariation gv)
  {
    unsigned code = static_cast<unsigned>(gv);
    char b[48];
    std::snprintf(b, sizeof(b), "g%uv%u(0x%04X)", code >> 8, code & 0xFF, code);
    return b;
  }

private:
  // Shared formatter for types with flags and a time. It prints the value through the given
  // function, the flags as 0x%02X, the raw time and its quality.
  template<class T, class F>
  void measurements(const opendnp3::HeaderInfo& h, const opendnp3::ICollection<opendnp3::Indexed<T>>& v, const char* type, F value)
  {
    v.ForeachItem([&](const opendnp3::Indexed<T>& p) {
      char flags[8];
      std::snprintf(flags, sizeof(flags), "0x%02X", p.value.flags.value);
      add(h, std::string("type=") + type + " index=" + std::to_string(p.index) + " value=" + value(p.value)
                 + " flags=" + flags + " time=" + std::to_string(p.value.time.value)
                 + " tsq=" + opendnp3::TimestampQualitySpec::to_string(p.value.time.quality));
    });
  }

  void add(const opendnp3::HeaderInfo& h, const std::string& line)
  {
    // The lock is taken here rather than by the callers, since ForeachItem calls add once per
    // point.
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(open) << "Process outside a fragment";
    current.points.push_back(line + " gv=" + gv_text(h.gv));
    // A header is recorded once, when its first point arrives, by comparing against the last
    // stored headerIndex. Headers that yield no points are never recorded.
    if (current.headers.empty() || current.headers.back().headerIndex != h.headerIndex)
      current.headers.push_back(h);
  }

  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  Fragment current{false, false, false, {}, {}};
  std::vector<Fragment> fragments;
};

#endif
