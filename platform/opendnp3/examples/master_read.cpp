/*
 * dnp3-read HOST:PORT GROUP START STOP [--local N] [--remote N] [--timeout S]
 *
 * One READ of GROUP (variation 0) over indices START..STOP from a DNP3
 * outstation on TCP; prints every point received, then "N points".
 * Exit status: 0 success, 1 time-out or failure, 2 bad usage.
 */
#include <opendnp3/DNP3Manager.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <string>

using namespace opendnp3;
using Clock = std::chrono::steady_clock;

namespace {

const uint16_t max_link_address = 0xFFEF;  // 0xFFF0 and up are reserved or broadcast

// Defaults apply when an option is absent. A successful parse_args always sets port, group, start
// and stop, since all four positionals are required.
struct Args
{
  std::string host;
  unsigned long port = 0;
  unsigned long group = 0;
  unsigned long start = 0;
  unsigned long stop = 0;
  unsigned long local = 1;
  unsigned long remote = 10;
  unsigned long timeout = 5;
};

// Decimal digits only: strtoul alone would accept signs, blanks and wrap "-1".
bool parse_number(const char* text, unsigned long min, unsigned long max, unsigned long& out)
{
  // This also rejects the empty string, whose first character is the terminator, and text such as
  // "-1", " 7" or "+7".
  if (*text < '0' || *text > '9')
    return false;
  errno = 0;
  char* end = nullptr;
  unsigned long v = std::strtoul(text, &end, 10);
  // errno is ERANGE when strtoul overflows, and a non-terminator at end means trailing text, so
  // "12x" fails. On any failure, out is left unchanged.
  if (errno || *end || v < min || v > max)
    return false;
  out = v;
  return true;
}

bool parse_endpoint(const std::string& text, Args& a)
{
  // rfind takes the last colon, so "[::1]:20000" splits into "[::1]" and port 20000. "host:" fails
  // because the port text is empty.
  auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0)
    return false;
  a.host = text.substr(0, colon);
  // Brackets are stripped only when something lies between them: "[::1]" becomes "::1", while "[]"
  // stays as it is.
  if (a.host.size() > 2 && a.host.front() == '[' && a.host.back() == ']')
    a.host = a.host.substr(1, a.host.size() - 2);
  return parse_number(text.c_str() + colon + 1, 1, 65535, a.port);
}

// Options may come before, between or after the positionals. The positionals are taken in the
// order endpoint, GROUP, START, STOP.
bool parse_args(int argc, char** argv, Args& a)
{
  struct Option
  {
    const char* name;
    unsigned long min, max;
    unsigned long Args::*field;
  };
  static const Option options[] = {
      {"--local", 0, max_link_address, &Args::local},
      {"--remote", 0, max_link_address, &Args::remote},
      {"--timeout", 1, 3600, &Args::timeout},
  };
  struct Positional
  {
    unsigned long min, max;
    unsigned long Args::*field;
  };
  static const Positional positionals[] = {
      {0, 255, &Args::group},
      {0, 65535, &Args::start},
      {0, 65535, &Args::stop},
  };

  int npos = 0;
  for (int i = 1; i < argc; ++i)
  {
    std::string arg = argv[i];
    // Any argument starting with "--" is treated as an option, so a name not in the table fails.
    // An argument like "-h" or "-5" goes to the positional branches and fails there.
    if (arg.compare(0, 2, "--") == 0)
    {
      const Option* opt = nullptr;
      for (const auto& o : options)
        if (arg == o.name)
          opt = &o;
      // The option's value is the next argument, consumed by ++i. A trailing option with no value
      // fails, and a repeated option overwrites its earlier value.
      if (!opt || i + 1 >= argc || !parse_number(argv[++i], opt->min, opt->max, a.*opt->field))
        return false;
    }
    else if (npos == 0)
    {
      if (!parse_endpoint(arg, a))
        return false;
      ++npos;
    }
    else if (npos <= 3)
    {
      // After the endpoint, npos 1 to 3 selects group, start and stop in turn.
      const Positional& p = positionals[npos - 1];
      if (!parse_number(argv[i], p.min, p.max, a.*p.field))
        return false;
      ++npos;
    }
    else
      return false;
  }
  // Fewer than four positionals fails, and so does START above STOP, as in "5 3".
  return npos == 4 && a.start <= a.stop;
}

// Splits ms into UTC seconds and a millisecond fraction: 1500 gives "1970-01-01T00:00:01.500Z". If
// conversion or formatting fails, the raw count is printed with "ms" appended.
std::string iso_time(uint64_t ms)
{
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm;
  char buf[64];
  if (!gmtime_r(&secs, &tm) || !std::strftime(buf, sizeof(buf), "%Y-%m-%dT%H:%M:%S", &tm))
    return std::to_string(ms) + "ms";
  char frac[8];
  std::snprintf(frac, sizeof(frac), ".%03uZ", static_cast<unsigned>(ms % 1000));
  return std::string(buf) + frac;
}

std::string time_text(const DNPTime& t)
{
  // With INVALID quality, no time text is printed at all.
  if (t.quality == TimestampQuality::INVALID)
    return "";
  return " time=" + iso_time(t.value) + (t.quality == TimestampQuality::UNSYNCHRONIZED ? "(unsynchronized)" : "");
}

std::string number_text(double v)
{
  char buf[32];
  // %.15g keeps up to 15 significant digits, so 0.1 prints as "0.1" and very large or small values
  // switch to exponent form.
  std::snprintf(buf, sizeof(buf), "%.15g", v);
  return buf;
}

std::string measurement_text(const std::string& value, const Measurement& m)
{
  char flags[16];
  std::snprintf(flags, sizeof(flags), " flags=0x%02x", m.flags.value);
  return "value=" + value + flags + time_text(m.time);
}

std::string describe(const Binary& m) { return measurement_text(m.value ? "1" : "0", m); }
std::string describe(const BinaryOutputStatus& m) { return measurement_text(m.value ? "1" : "0", m); }
std::string describe(const DoubleBitBinary& m) { return measurement_text(DoubleBitSpec::to_string(m.value), m); }
std::string describe(const Analog& m) { return measurement_text(number_text(m.value), m); }
std::string describe(const AnalogOutputStatus& m) { return measurement_text(number_text(m.value), m); }
std::string describe(const Counter& m) { return measurement_text(std::to_string(m.value), m); }
std::string describe(const FrozenCounter& m) { return measurement_text(std::to_string(m.value), m); }

// Prints two lowercase hex digits per byte with no separator, so an empty string prints just
// "value=". No flags or time are printed for this type.
std::string describe(const OctetString& s)
{
  std::string hex;
  auto b = s.ToBuffer();
  for (size_t i = 0; i < b.length; ++i)
  {
    char byte[4];
    std::snprintf(byte, sizeof(byte), "%02x", b.data[i]);
    hex += byte;
  }
  return "value=" + hex;
}

std::string describe(const TimeAndInterval& t)
{
  return "value=" + std::to_string(t.interval) + " units=" + IntervalUnitsSpec::to_string(t.GetUnitsEnum())
         + time_text(t.time);
}

std::string describe(const BinaryCommandEvent& e)
{
  return std::string("value=") + (e.value ? "1" : "0") + " status=" + CommandStatusSpec::to_string(e.status)
         + time_text(e.time);
}

std::string describe(const AnalogCommandEvent& e)
{
  return "value=" + number_text(e.value) + " status=" + CommandStatusSpec::to_string(e.status) + time_text(e.time);
}

// Prints each point as "TYPE INDEX value=... [flags=0x..] [time=...]".
class PointPrinter final : public ISOEHandler
{
public:
  size_t count() const { return points; }

  void BeginFragment(const ResponseInfo&) override {}
  void EndFragment(const ResponseInfo&) override {}

  void Process(const HeaderInfo&, const ICollection<Indexed<Binary>>& v) override { print("Binary", v); }
  void Process(const HeaderInfo&, const ICollection<Indexed<DoubleBitBinary>>& v) override
  {
    print("DoubleBitBinary", v);
  }
  void Process(const HeaderInfo&, const ICollection<Indexed<Analog>>& v) override { print("Analog", v); }
  void Process(const HeaderInfo&, const ICollection<Indexed<Counter>>& v) override { print("Counter", v); }
  void Process(const HeaderInfo&, const ICollection<Indexed<FrozenCounter>>& v) override
  {
    print("FrozenCounter", v);
  }
  void Process(const HeaderInfo&, const ICollection<Indexed<BinaryOutputStatus>>& v) override
  {
    print("BinaryOutputStatus", v);
  }
  void Process(const HeaderInfo&, const ICollection<Indexed<AnalogOutputStatus>>& v) override
  {
    print("AnalogOutputStatus", v);
  }
  void Process(const HeaderInfo&, const ICollection<Indexed<OctetString>>& v) override { print("OctetString", v); }
  void Process(const HeaderInfo&, const ICollection<Indexed<TimeAndInterval>>& v) override
  {
    print("TimeAndInterval", v);
  }
  void Process(const HeaderInfo&, const ICollection<Indexed<BinaryCommandEvent>>& v) override
  {
    print("BinaryCommandEvent", v);
  }
  void Process(const HeaderInfo&, const ICollection<Indexed<AnalogCommandEvent>>& v) override
  {
    print("AnalogCommandEvent", v);
  }
  // Times carry no index, and they print without their quality.
  void Process(const HeaderInfo&, const ICollection<DNPTime>& v) override
  {
    v.ForeachItem([this](const DNPTime& t) {
      std::printf("DNPTime - value=%s\n", iso_time(t.value).c_str());
      ++points;
    });
  }

private:
  // Prints and counts each item, so count() covers every header of every response handled.
  template<class T> void print(const char* type, const ICollection<Indexed<T>>& values)
  {
    values.ForeachItem([this, type](const Indexed<T>& p) {
      std::printf("%s %u %s\n", type, static_cast<unsigned>(p.index), describe(p.value).c_str());
      ++points;
    });
  }

  // Atomic because Process runs on the manager's thread while main reads count() after the scan
  // ends.
  std::atomic<size_t> points{0};
};

// IIN2 bits by which an outstation refuses (part of) a request.
const struct
{
  // The position of each entry is its bit in ReadApplication::seen, so this order fixes both the
  // bit meanings and the order of messages.
  IINBit bit;
  const char* text;
} refusals[] = {
    {IINBit::FUNC_NOT_SUPPORTED, "function not supported"},
    {IINBit::OBJECT_UNKNOWN, "object unknown"},
    {IINBit::PARAM_ERROR, "parameter error"},
};

// Remembers why the outstation refused (part of) a request, if it did.
class ReadApplication final : public IMasterApplication
{
public:
  // Joins the texts in table order. With bits 0 and 2 set, the result is "function not supported,
  // parameter error". It is empty when no bit was seen.
  std::string refusal() const
  {
    std::string text;
    for (size_t i = 0; i < sizeof(refusals) / sizeof(refusals[0]); ++i)
      if (seen & (1u << i))
        text += std::string(text.empty() ? "" : ", ") + refusals[i].text;
    return text;
  }

  // Bits are only ever ORed in, never cleared, so a refusal flagged in any response received
  // during the run is still reported at the end.
  void OnReceiveIIN(const IINField& iin) override
  {
    for (size_t i = 0; i < sizeof(refusals) / sizeof(refusals[0]); ++i)
      if (iin.IsSet(refusals[i].bit))
        seen |= 1u << i;
  }

  // Wall-clock milliseconds since the Unix epoch.
  UTCTimestamp Now() override
  {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return UTCTimestamp(static_cast<uint64_t>(ms.count()));
  }

private:
  std::atomic<unsigned> seen{0};
};

// A scan posted before the channel is open fails at once, so wait for OPEN.
class ChannelWatch final : public IChannelListener
{
public:
  // Called on the manager's thread. wait_open reads state under the same mutex.
  void OnStateChange(ChannelState s) override
  {
    std::lock_guard<std::mutex> lock(mutex);
    state = s;
    cond.notify_all();
  }

  // Stops waiting early on OPEN or SHUTDOWN. It returns true only for OPEN, so a shutdown or a
  // passed deadline both give false.
  bool wait_open(Clock::time_point deadline)
  {
    std::unique_lock<std::mutex> lock(mutex);
    cond.wait_until(lock, deadline,
                    [this] { return state == ChannelState::OPEN || state == ChannelState::SHUTDOWN; });
    return state == ChannelState::OPEN;
  }

private:
  std::mutex mutex;
  std::condition_variable cond;
  ChannelState state = ChannelState::CLOSED;
};

class ScanDone final : public ITaskCallback
{
public:
  void OnStart() override {}
  void OnDestroyed() override {}

  // Only the first completion's result is kept; later calls just set done again.
  void OnComplete(TaskCompletion r) override
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!done)
      result = r;
    done = true;
    cond.notify_all();
  }

  // Returns false if the deadline passes first; r is written only when it returns true.
  bool wait(Clock::time_point deadline, TaskCompletion& r)
  {
    std::unique_lock<std::mutex> lock(mutex);
    if (!cond.wait_until(lock, deadline, [this] { return done; }))
      return false;
    r = result;
    return true;
  }

private:
  std::mutex mutex;
  std::condition_variable cond;
  bool done = false;
  TaskCompletion result = TaskCompletion::FAILURE_NO_COMMS;
};

int read_points(DNP3Manager& manager, const Args& a)
{
  // One deadline covers both connecting and the read, so a slow connect leaves less time for the
  // answer.
  auto deadline = Clock::now() + std::chrono::seconds(a.timeout);
  auto watch = std::make_shared<ChannelWatch>();
  auto printer = std::make_shared<PointPrinter>();
  auto app = std::make_shared<ReadApplication>();
  auto done = std::make_shared<ScanDone>();

  // Retry often: the whole run has to fit in the time-out.
  ChannelRetry retry(TimeDuration::Milliseconds(200), TimeDuration::Seconds(1));
  // The cast cannot truncate, because parse_number limited the port to 1 to 65535.
  auto channel = manager.AddTCPClient("tcp", levels::NOTHING, retry, {IPEndpoint(a.host, uint16_t(a.port))},
                                      "0.0.0.0", watch);

  MasterStackConfig cfg;
  cfg.link.LocalAddr = uint16_t(a.local);
  cfg.link.RemoteAddr = uint16_t(a.remote);
  cfg.master.responseTimeout = TimeDuration::Seconds(int64_t(a.timeout));
  // The READ below is the only request this tool sends.
  cfg.master.startupIntegrityClassMask = ClassField::None();
  cfg.master.disableUnsolOnStartup = false;
  cfg.master.unsolClassMask = ClassField::None();
  cfg.master.ignoreRestartIIN = true;
  cfg.master.integrityOnEventOverflowIIN = false;

  // printer is the master's handler here and also the scan's handler below, so any point either
  // path delivers is printed and counted.
  auto master = channel->AddMaster("master", printer, app, cfg);
  if (!master || !master->Enable())
  {
    std::fprintf(stderr, "dnp3-read: cannot create the master\n");
    return 1;
  }
  if (!watch->wait_open(deadline))
  {
    std::fprintf(stderr, "dnp3-read: no connection to %s:%lu\n", a.host.c_str(), a.port);
    return 1;
  }

  // Uses variation 0 of the chosen group. The narrowing casts keep their values, because
  // parse_args limited them to 255 and 65535.
  master->ScanRange(GroupVariationID(uint8_t(a.group), 0), uint16_t(a.start), uint16_t(a.stop), printer,
                    TaskConfig::With(done));
  TaskCompletion result;
  if (!done->wait(deadline, result))
  {
    std::fprintf(stderr, "dnp3-read: no answer within %lu s\n", a.timeout);
    return 1;
  }
  // Nothing else is pending, so stopping here cannot cut off a point.
  channel->Shutdown();
  // The count is printed even when the read failed, before the failure message.
  std::printf("%zu points\n", printer->count());
  if (result != TaskCompletion::SUCCESS)
  {
    std::fprintf(stderr, "dnp3-read: read failed: %s\n", TaskCompletionSpec::to_string(result));
    return 1;
  }
  // A read that ended with SUCCESS can still carry refusal IIN bits. These also give exit status
  // 1.
  std::string refusal = app->refusal();
  if (!refusal.empty())
  {
    std::fprintf(stderr, "dnp3-read: outstation refused: %s\n", refusal.c_str());
    return 1;
  }
  return 0;
}

}

int main(int argc, char** argv)
{
  Args args;
  // Help is recognised only as the sole argument. Among other arguments, "-h" is parsed as a
  // positional and rejected.
  const bool help = argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
  if (help || !parse_args(argc, argv, args))
  {
    std::fprintf(help ? stdout : stderr,
                 "usage: dnp3-read HOST:PORT GROUP START STOP [--local N] [--remote N] [--timeout S]\n"
                 "  GROUP 0-255, START <= STOP 0-65535, link addresses 0-%u (default local 1, remote 10),\n"
                 "  time-out 1-3600 s (default 5)\n",
                 unsigned(max_link_address));
    // Exits with 0 after help on stdout, or with 2 after a usage error on stderr.
    return help ? 0 : 2;
  }
  try
  {
    // The manager's destructor shuts every channel and joins its thread.
    DNP3Manager manager(1);
    return read_points(manager, args);
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "dnp3-read: %s\n", e.what());
    return 1;
  }
}
