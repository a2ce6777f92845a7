// Public API of the master: each call hops onto the channel's strand.
#include "master/MasterStack.h"

#include "parsing/decode.h"

namespace opendnp3 {

namespace {

// Handle returned by the periodic-scan methods. Both pointers are weak, so a handle the caller
// keeps does not keep the stack or the task alive. Demand does nothing once the stack is gone, and
// demand ignores a task that has been destroyed.
class ScanHandle final : public IMasterScan
{
public:
  ScanHandle(std::weak_ptr<MasterStack> master, std::weak_ptr<MasterTask> task) : master(master), task(task) {}

  void Demand() override
  {
    if (auto m = master.lock())
      m->demand(task);
  }

private:
  std::weak_ptr<MasterStack> master;
  std::weak_ptr<MasterTask> task;
};

// Appends x little-endian: 0x1234 becomes the bytes 0x34 then 0x12.
void put_u16(std::vector<uint8_t>& v, uint16_t x)
{
  v.push_back(static_cast<uint8_t>(x & 0xFF));
  v.push_back(static_cast<uint8_t>(x >> 8));
}

// Appends the low `bytes` bytes of x, least significant first, and drops the higher bytes. With
// bytes = 4, the value 0x100000002 is written as 02 00 00 00.
void put_uint(std::vector<uint8_t>& v, uint64_t x, int bytes)
{
  for (int i = 0; i < bytes; ++i)
    v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

}

// Queues f on the channel strand without waiting, and drops it outright once the io context has
// stopped. The lambda copies self, so the stack stays alive until f has run. f must capture what
// it needs by value, because the caller may have returned before it runs.
template<class F> void MasterStack::post(F&& f)
{
  if (channel->io->stopped.load())
    return;
  auto self = shared_from_this();
  asio::post(channel->strand, [self, f]() { f(); });
}


// Runs on the strand and waits for the result. Returns false only after shutdown. Enabling an
// already enabled stack returns true without notifying the channel a second time.
bool MasterStack::Enable()
{
  return run_sync<bool>(channel->strand, *channel->io, false, [this]() {
    if (shut)
      return false;
    if (!enabled)
    {
      enabled = true;
      channel->stack_enabled(this);
    }
    return true;
  });
}

// Once shut it returns false. Otherwise it clears enabled and runs the same on_lower_down handling
// as a lost link before the channel is told.
bool MasterStack::Disable()
{
  return run_sync<bool>(channel->strand, *channel->io, false, [this]() {
    if (shut)
      return false;
    if (enabled)
    {
      enabled = false;
      on_lower_down();
      channel->stack_disabled(this);
    }
    return true;
  });
}

// Snapshot taken on the strand: the stack's own counters are copied, then the link and transport
// fields are overwritten with the live values held by link and trx.
StackStatistics MasterStack::GetStackStatistics()
{
  return run_sync<StackStatistics>(channel->strand, *channel->io, StackStatistics(), [this]() {
    StackStatistics s = stats;
    s.link.numUnexpectedFrame = link.unexpected_frames();
    const TransportRxStats& rx = trx.stats();
    // The transport's empty counter is what callers see as numTransportErrorRx.
    s.transport.rx.numTransportErrorRx = rx.empty;
    s.transport.rx.numTransportBufferOverflow = rx.overflow;
    s.transport.rx.numTransportDiscard = rx.discarded;
    s.transport.rx.numTransportIgnore = rx.ignored;
    return s;
  });
}

// self holds a reference across the synchronous call, so the stack outlives the lambda even if
// stack_removed releases the channel's reference. A second Shutdown finds shut set and does
// nothing.
void MasterStack::Shutdown()
{
  auto self = shared_from_this();
  run_sync_void(channel->strand, *channel->io, [this]() {
    if (shut)
      return;
    shutdown_on_strand();
    channel->stack_removed(this);
  });
}

void MasterStack::demand(std::weak_ptr<MasterTask> task)
{
  // Like every other entry point, the work runs on the strand; once the stack
  // or its channel is shut down, or the manager's threads are gone, nothing happens.
  post([this, task]() {
    // A destroyed task, or any task after shutdown, is ignored.
    auto t = task.lock();
    if (!t || shut)
      return;
    // Making the task due now, resetting its retry delay and re-enabling it lets check consider it
    // immediately.
    t->due = Clock::now();
    t->retry_delay = config.master.taskRetryPeriod;
    t->enabled = true;
    check();
  });
}

// Applied directly on the calling thread, not through the strand.
void MasterStack::SetLogFilters(const LogLevels& filters)
{
  logger.set_filters(filters);
}

// Builds, but does not schedule, a READ task with priority 190 that carries the headers and the
// handler for its results.
MasterStack::TaskPtr MasterStack::user_read(std::vector<Header> headers,
                                            std::shared_ptr<ISOEHandler> handler,
                                            const TaskConfig& cfg)
{
  auto t = std::make_shared<MasterTask>(MasterTaskType::USER_TASK, 190, FunctionCode::READ, cfg);
  t->headers = std::move(headers);
  t->handler = std::move(handler);
  return t;
}

// Fields are set on the caller's thread before the post, so they are in place before the strand
// sees the task. If the stack is shut or offline when the work runs, the task completes at once
// with FAILURE_NO_COMMS instead of being queued. Otherwise it gets a start deadline of now plus
// taskStartTimeout.
void MasterStack::submit_one_shot(TaskPtr t)
{
  t->one_shot = true;
  t->retry_delay = config.master.taskRetryPeriod;
  post([this, t]() {
    if (shut || !online)
    {
      finish(t, TaskCompletion::FAILURE_NO_COMMS);
      return;
    }
    t->due = Clock::now();
    t->start_deadline = t->due + config.master.taskStartTimeout.value;
    tasks.push_back(t);
    check();
  });
}

// Waits for the strand, so the task is queued before the handle is returned, which is also why t
// may be captured by reference. After shutdown nothing is queued, but a handle is still returned;
// its Demand has no effect because demand checks shut.
std::shared_ptr<IMasterScan> MasterStack::submit_periodic(TaskPtr t)
{
  t->periodic = true;
  t->retry_delay = config.master.taskRetryPeriod;
  run_sync_void(channel->strand, *channel->io, [this, &t]() {
    if (shut)
      return;
    t->due = Clock::now();
    tasks.push_back(t);
    check();
  });
  return std::make_shared<ScanHandle>(shared_from_this(), t);
}

std::shared_ptr<IMasterScan> MasterStack::AddScan(TimeDuration period,
                                                  const std::vector<Header>& headers,
                                                  std::shared_ptr<ISOEHandler> soe_handler,
                                                  const TaskConfig& cfg)
{
  auto t = user_read(headers, std::move(soe_handler), cfg);
  t->period = period;
  return submit_periodic(t);
}

std::shared_ptr<IMasterScan> MasterStack::AddAllObjectsScan(GroupVariationID gvId,
                                                            TimeDuration period,
                                                            std::shared_ptr<ISOEHandler> soe_handler,
                                                            const TaskConfig& cfg)
{
  return AddScan(period, {Header::AllObjects(gvId.group, gvId.variation)}, std::move(soe_handler), cfg);
}

// Builds one header per selected class, always in the order Class1, Class2, Class3, Class0. A
// field with Class0 and Class2 gives [Class2, Class0], and an empty field gives an empty header
// list that is still scheduled.
std::shared_ptr<IMasterScan> MasterStack::AddClassScan(const ClassField& field,
                                                       TimeDuration period,
                                                       std::shared_ptr<ISOEHandler> soe_handler,
                                                       const TaskConfig& cfg)
{
  std::vector<Header> h;
  for (PointClass pc : {PointClass::Class1, PointClass::Class2, PointClass::Class3, PointClass::Class0})
    if (field.Intersects(ClassField(pc)))
      h.push_back(Header::From(pc));
  return AddScan(period, h, std::move(soe_handler), cfg);
}

std::shared_ptr<IMasterScan> MasterStack::AddRangeScan(GroupVariationID gvId,
                                                       uint16_t start,
                                                       uint16_t stop,
                                                       TimeDuration period,
                                                       std::shared_ptr<ISOEHandler> soe_handler,
                                                       const TaskConfig& cfg)
{
  return AddScan(period, {Header::Range16(gvId.group, gvId.variation, start, stop)}, std::move(soe_handler), cfg);
}

void MasterStack::Scan(const std::vector<Header>& headers,
                       std::shared_ptr<ISOEHandler> soe_handler,
                       const TaskConfig& cfg)
{
  submit_one_shot(user_read(headers, std::move(soe_handler), cfg));
}

void MasterStack::ScanAllObjects(GroupVariationID gvId, std::shared_ptr<ISOEHandler> soe_handler, const TaskConfig& cfg)
{
  Scan({Header::AllObjects(gvId.group, gvId.variation)}, std::move(soe_handler), cfg);
}

// Same class-to-header expansion as AddClassScan, submitted once instead of periodically.
void MasterStack::ScanClasses(const ClassField& field, std::shared_ptr<ISOEHandler> soe_handler, const TaskConfig& cfg)
{
  std::vector<Header> h;
  for (PointClass pc : {PointClass::Class1, PointClass::Class2, PointClass::Class3, PointClass::Class0})
    if (field.Intersects(ClassField(pc)))
      h.push_back(Header::From(pc));
  Scan(h, std::move(soe_handler), cfg);
}

void MasterStack::ScanRange(GroupVariationID gvId,
                            uint16_t start,
                            uint16_t stop,
                            std::shared_ptr<ISOEHandler> soe_handler,
                            const TaskConfig& cfg)
{
  Scan({Header::Range16(gvId.group, gvId.variation, start, stop)}, std::move(soe_handler), cfg);
}

// Encodes the objects by hand: three fixed leading bytes, a 16-bit count of 1, the 16-bit index,
// the time in 6 bytes, the interval in 4 bytes and the units in one byte, with multi-byte values
// little-endian. Index 258 is written as 02 01.
void MasterStack::Write(const TimeAndInterval& value, uint16_t index, const TaskConfig& cfg)
{
  auto t = std::make_shared<MasterTask>(MasterTaskType::USER_TASK, 190, FunctionCode::WRITE, cfg);
  t->objects = {50, 4, 0x28};
  put_u16(t->objects, 1);
  put_u16(t->objects, index);
  put_uint(t->objects, value.time.value, 6);
  put_uint(t->objects, value.interval, 4);
  t->objects.push_back(value.units);
  submit_one_shot(t);
}

// Any value other than COLD yields WARM_RESTART. The callback is stored on the task to receive the
// restart result.
void MasterStack::Restart(RestartType op, const RestartOperationCallbackT& callback, TaskConfig cfg)
{
  auto t = std::make_shared<MasterTask>(MasterTaskType::USER_TASK, 190,
                                        op == RestartType::COLD ? FunctionCode::COLD_RESTART
                                                                : FunctionCode::WARM_RESTART,
                                        cfg);
  t->restart_cb = callback;
  submit_one_shot(t);
}

// name appears only in the debug log; the headers are copied into the task and sent with func.
void MasterStack::PerformFunction(const std::string& name,
                                  FunctionCode func,
                                  const std::vector<Header>& headers,
                                  const TaskConfig& cfg)
{
  auto t = std::make_shared<MasterTask>(MasterTaskType::USER_TASK, 190, func, cfg);
  t->headers = headers;
  DNP_LOG(logger, flags::DBG, "function %s requested: %s", FunctionCodeSpec::to_string(func), name.c_str());
  submit_one_shot(t);
}

}
