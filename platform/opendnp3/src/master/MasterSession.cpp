// Protocol side of the master: everything here runs on the channel's strand.
#include "master/MasterStack.h"

#include "app/HeaderWriter.h"
#include "parsing/MeasurementHandler.h"
#include "parsing/decode.h"

#include <algorithm>

namespace opendnp3 {

namespace {

// Lower numbers run first: check starts the due task with the smallest value. Clear-restart
// therefore precedes disable unsolicited, integrity, time sync, enable unsolicited and event scan.
const int PRI_CLEAR_RESTART = 120;
const int PRI_DISABLE_UNSOL = 130;
const int PRI_INTEGRITY = 150;
const int PRI_TIME_SYNC = 160;
const int PRI_ENABLE_UNSOL = 170;
const int PRI_EVENT_SCAN = 180;

// Event classes come in 1, 2, 3 order, with class 0 last and only when with_class0 is set.
std::vector<Header> class_headers(const ClassField& f, bool with_class0)
{
  std::vector<Header> h;
  if (f.HasClass1())
    h.push_back(Header::From(PointClass::Class1));
  if (f.HasClass2())
    h.push_back(Header::From(PointClass::Class2));
  if (f.HasClass3())
    h.push_back(Header::From(PointClass::Class3));
  if (with_class0 && f.HasClass0())
    h.push_back(Header::From(PointClass::Class0));
  return h;
}

// Built-ins start disabled; reset_builtins, process_iin and complete switch them on when their
// trigger occurs.
std::shared_ptr<MasterTask> builtin(MasterTaskType type, int pri, FunctionCode func, std::vector<Header> headers)
{
  auto t = std::make_shared<MasterTask>(type, pri, func, TaskConfig::Default());
  t->headers = std::move(headers);
  t->enabled = false;
  return t;
}

}

MasterStack::MasterStack(std::shared_ptr<Channel> ch,
                         const Logger& logger,
                         std::shared_ptr<ISOEHandler> soe,
                         std::shared_ptr<IMasterApplication> app,
                         const MasterStackConfig& config)
    : channel(std::move(ch)),
      logger(logger),
      soe(std::move(soe)),
      app(std::move(app)),
      config(config),
      link(
          config.link, logger, [this](const uint8_t* d, size_t n) { channel->write(d, n); },
          [this](const uint8_t* d, size_t n) {
            // FIN is bit 7 of the transport header byte, FIR bit 6, and the sequence the low six
            // bits.
            DNP_LOG(this->logger, flags::TRANSPORT_RX, "segment FIR %d FIN %d seq %u len %zu", (d[0] >> 6) & 1, d[0] >> 7,
                    d[0] & 0x3F, n);
            ++stats.transport.rx.numTransportRx;
            // Segments accumulate in trx, and only a completed fragment reaches the application
            // layer.
            if (trx.process(d, n) == TransportResult::Complete)
              on_fragment(trx.fragment());
          }),
      trx(config.master.maxRxFragSize),
      response_timer(channel->io->ctx),
      schedule_timer(channel->io->ctx),
      keepalive_timer(channel->io->ctx),
      status_timer(channel->io->ctx)
{
  link.set_listener(this->app.get());
  const MasterParams& p = config.master;
  clear_restart = builtin(MasterTaskType::CLEAR_RESTART, PRI_CLEAR_RESTART, FunctionCode::WRITE, {});
  // Raw bytes in the Range8 layout: group 80 variation 1, qualifier 0x00, index 7 to 7, then one
  // zero value byte.
  clear_restart->objects = {80, 1, 0x00, 7, 7, 0x00};
  tasks.push_back(clear_restart);
  if (p.disableUnsolOnStartup)
  {
    disable_unsol = builtin(MasterTaskType::DISABLE_UNSOLICITED, PRI_DISABLE_UNSOL, FunctionCode::DISABLE_UNSOLICITED,
                            class_headers(ClassField::AllEventClasses(), false));
    tasks.push_back(disable_unsol);
  }
  if (p.startupIntegrityClassMask.HasAnyClass())
  {
    integrity = builtin(MasterTaskType::STARTUP_INTEGRITY_POLL, PRI_INTEGRITY, FunctionCode::READ,
                        class_headers(p.startupIntegrityClassMask, true));
    tasks.push_back(integrity);
  }
  if (p.timeSyncMode != TimeSyncMode::None)
  {
    // Non-LAN: measure the delay, then write g50v1 = now + delay.
    // LAN: record the current time, then write it back as g50v3.
    bool lan = p.timeSyncMode == TimeSyncMode::LAN;
    auto type = lan ? MasterTaskType::LAN_TIME_SYNC : MasterTaskType::NON_LAN_TIME_SYNC;
    time_measure = builtin(type, PRI_TIME_SYNC, lan ? FunctionCode::RECORD_CURRENT_TIME : FunctionCode::DELAY_MEASURE, {});
    // The send time is taken when the request is actually started, not when the task becomes due.
    time_measure->prepare = [this](MasterTask&) { sync_sent_ms = this->app->Now().msSinceEpoch; };
    time_write = builtin(type, PRI_TIME_SYNC, FunctionCode::WRITE, {});
    time_write->prepare = [this, lan](MasterTask& t) {
      // Non-LAN example: Now 1000 ms plus a measured delay of 40 ms writes 1040; LAN writes back
      // the time recorded by the measure step.
      uint64_t when = lan ? sync_sent_ms : this->app->Now().msSinceEpoch + sync_delay_ms;
      // Count8 layout with count 1, followed by the time as six bytes, low byte first.
      t.objects = {50, static_cast<uint8_t>(lan ? 3 : 1), 0x07, 1};
      for (int i = 0; i < 6; ++i)
        t.objects.push_back(static_cast<uint8_t>(when >> (8 * i)));
    };
    // Both tasks share a priority, and time_write stays disabled until complete sees time_measure
    // succeed.
    tasks.push_back(time_measure);
    tasks.push_back(time_write);
  }
  if (p.unsolClassMask.HasEventClass())
  {
    enable_unsol = builtin(MasterTaskType::ENABLE_UNSOLICITED, PRI_ENABLE_UNSOL, FunctionCode::ENABLE_UNSOLICITED,
                           class_headers(p.unsolClassMask, false));
    tasks.push_back(enable_unsol);
  }
  if (p.eventScanOnEventsAvailableClassMask.HasEventClass())
  {
    event_scan = builtin(MasterTaskType::AUTO_EVENT_SCAN, PRI_EVENT_SCAN, FunctionCode::READ,
                         class_headers(p.eventScanOnEventsAvailableClassMask, false));
    tasks.push_back(event_scan);
  }
}

MasterStack::~MasterStack() = default;

// Every task, user ones included, becomes due now with the base retry delay and no blocking. Only
// the startup chain is enabled: disable unsolicited, integrity and enable unsolicited. The rest
// wait for IIN bits or a completed task.
void MasterStack::reset_builtins()
{
  auto now = Clock::now();
  for (auto& t : tasks)
  {
    t->retry_delay = config.master.taskRetryPeriod;
    t->blocking = false;
    t->due = now;
  }
  for (auto* t : {&clear_restart, &event_scan, &time_measure, &time_write})
    if (*t)
      (*t)->enabled = false;
  for (auto* t : {&disable_unsol, &integrity, &enable_unsol})
    if (*t)
      (*t)->enabled = true;
}

void MasterStack::on_lower_up()
{
  // A repeated up event, or one after shutdown or while disabled, does not restart the startup
  // sequence.
  if (shut || !enabled || online)
    return;
  online = true;
  sol_seq = 0;
  trx.reset();
  ttx.reset();
  link.reset();
  DNP_LOG(logger, flags::INFO, "layer up");
  reset_builtins();
  app->OnStateChange(LinkStatus::UNRESET);
  app->OnOpen();
  arm_keepalive();
  check();
}

void MasterStack::on_lower_down()
{
  if (!online)
    return;
  // online is cleared first so that complete below posts no new check.
  online = false;
  DNP_LOG(logger, flags::INFO, "layer down");
  response_timer.cancel();
  schedule_timer.cancel();
  keepalive_timer.cancel();
  status_timer.cancel();
  link.reset();
  trx.reset();
  // The running task fails with FAILURE_NO_COMMS; built-ins keep their state until reset_builtins
  // on the next layer-up.
  if (active)
    complete(TaskCompletion::FAILURE_NO_COMMS);
  // The loop runs over a copy because finish erases one-shot tasks from tasks.
  auto pending = tasks;
  for (auto& t : pending)
    if (t->one_shot)
      finish(t, TaskCompletion::FAILURE_NO_COMMS);
  sol_seq = 0;
  if (!shut)
  {
    app->OnClose();
    app->OnStateChange(LinkStatus::UNRESET);
  }
}

void MasterStack::shutdown_on_strand()
{
  if (shut)
    return;
  // Clearing enabled first keeps on_lower_up from reviving the stack. on_lower_down runs while
  // shut is still false, so the close still reaches the callbacks.
  enabled = false;
  on_lower_down();
  shut = true;
  schedule_timer.cancel();
  response_timer.cancel();
  keepalive_timer.cancel();
  status_timer.cancel();
  active.reset();
  tasks.clear();
  clear_restart.reset();
  disable_unsol.reset();
  integrity.reset();
  enable_unsol.reset();
  event_scan.reset();
  time_measure.reset();
  time_write.reset();
  link.set_listener(nullptr);
}

void MasterStack::on_unknown_destination(uint16_t dest)
{
  ++stats.link.numUnknownDestination;
  app->OnUnknownDestinationAddress(dest);
}

void MasterStack::on_unknown_source(uint16_t src)
{
  ++stats.link.numUnknownSource;
  app->OnUnknownSourceAddress(src);
}

void MasterStack::on_frame(const LinkFrame& f)
{
  if (shut || !online)
    return;
  // Any received frame restarts the keep-alive idle period.
  arm_keepalive();
  link.on_frame(f);
}

void MasterStack::arm_keepalive()
{
  const TimeDuration& idle = config.link.KeepAliveTimeout;
  // A KeepAliveTimeout of TimeDuration::Max disables keep-alive.
  if (idle == TimeDuration::Max() || !online)
    return;
  auto self = shared_from_this();
  // Re-arming cancels the earlier wait, whose handler then sees an error code, so idle time counts
  // from the latest frame.
  keepalive_timer.expires_after(timer_duration(idle));
  keepalive_timer.async_wait(asio::bind_executor(channel->strand, [this, self](const std::error_code& ec) {
    if (ec || shut || !online || link.awaiting_status())
      return;
    link.request_status();
    status_timer.expires_after(timer_duration(config.link.Timeout));
    status_timer.async_wait(asio::bind_executor(channel->strand, [this, self](const std::error_code& e) {
      if (e || shut || !online)
        return;
      // Only an unanswered request re-arms here; an answer arrives as a frame, and on_frame has
      // already re-armed.
      if (link.status_timeout())
        arm_keepalive();
    }));
  }));
}

void MasterStack::send_apdu(const std::vector<uint8_t>& apdu)
{
  // Each transport segment goes out as one unconfirmed user-data frame.
  ttx.send(apdu.data(), apdu.size(), [this](const uint8_t* seg, size_t n) {
    DNP_LOG(logger, flags::TRANSPORT_TX, "segment FIR %d FIN %d seq %u len %zu", (seg[0] >> 6) & 1, seg[0] >> 7,
            seg[0] & 0x3F, n);
    ++stats.transport.tx.numTransportTx;
    link.send_unconfirmed(seg, n);
  });
}

void MasterStack::send_confirm(bool uns, uint8_t seq)
{
  DNP_LOG(logger, flags::APP_HEADER_TX, "CONFIRM seq %u%s", seq, uns ? " UNS" : "");
  // The arguments are FIR, FIN, CON, UNS and SEQ, as the log in start shows; the confirm echoes
  // the response's sequence.
  send_apdu({app_control_byte(true, true, false, uns, seq), static_cast<uint8_t>(FunctionCode::CONFIRM)});
}

void MasterStack::on_fragment(const std::vector<uint8_t>& frag)
{
  ResponseHeader rh;
  if (!response_header_parse(frag.data(), frag.size(), rh))
  {
    DNP_LOG(logger, flags::WARN, "fragment of %zu bytes is too short for a response", frag.size());
    return;
  }
  DNP_LOG(logger, flags::APP_HEADER_RX, "FIR %d FIN %d CON %d UNS %d SEQ %u %s IIN %02X %02X", rh.control.fir,
          rh.control.fin, rh.control.con, rh.control.uns, rh.control.seq, FunctionCodeSpec::to_string(rh.function),
          rh.iin.LSB, rh.iin.MSB);
  if (rh.function == FunctionCode::UNSOLICITED_RESPONSE)
    on_unsolicited(rh);
  else if (rh.function == FunctionCode::RESPONSE)
    on_response(rh);
  else
    DNP_LOG(logger, flags::WARN, "ignoring function %s from the outstation", FunctionCodeSpec::to_string(rh.function));
}

void MasterStack::on_unsolicited(const ResponseHeader& rh)
{
  if (!rh.control.uns)
  {
    DNP_LOG(logger, flags::WARN, "unsolicited response without UNS ignored");
    return;
  }
  app->OnReceiveIIN(rh.iin);
  ResponseInfo info(true, rh.control.fir, rh.control.fin);
  ParseError e = measurements_deliver(rh.body, rh.body_len, info, soe.get(), &logger);
  // Checked again after the measurement callbacks so nothing is sent once the stack has shut down
  // during them.
  if (shut)
    return;
  // A fragment that failed to parse is left unconfirmed.
  if (e == ParseError::None && rh.control.con)
    send_confirm(true, rh.control.seq);
  process_iin(rh.iin);
  check();
}

void MasterStack::on_response(const ResponseHeader& rh)
{
  if (!active)
  {
    DNP_LOG(logger, flags::WARN, "response with no request outstanding ignored");
    return;
  }
  // Mismatches are ignored while the response timer keeps running, so the task can still time out.
  if (rh.control.seq != sol_seq || rh.control.uns)
  {
    DNP_LOG(logger, flags::WARN, "response SEQ %u ignored, expecting %u", rh.control.seq, sol_seq);
    return;
  }
  // SEQ advances before the FIR and body checks, so the next request uses a new number even if
  // this task fails.
  sol_seq = app_seq_next(sol_seq);
  app->OnReceiveIIN(rh.iin);
  // The first fragment must carry FIR and later ones must not; start sets awaiting_fir.
  if (rh.control.fir != awaiting_fir)
  {
    DNP_LOG(logger, flags::WARN, "response fragment with unexpected FIR %d", rh.control.fir);
    complete(TaskCompletion::FAILURE_BAD_RESPONSE);
    return;
  }
  awaiting_fir = false;
  TaskPtr t = active;
  TaskCompletion bad = TaskCompletion::SUCCESS;
  // Reads and tasks with their own handler pass measurements to that handler or to the stack's
  // default one; other requests only have their headers parsed.
  if (t->handler || t->func == FunctionCode::READ)
  {
    ResponseInfo info(false, rh.control.fir, rh.control.fin);
    ISOEHandler* h = t->handler ? t->handler.get() : soe.get();
    if (measurements_deliver(rh.body, rh.body_len, info, h, &logger) != ParseError::None)
      bad = TaskCompletion::FAILURE_BAD_RESPONSE;
  }
  else
  {
    std::vector<ObjHeader> headers;
    if (objects_parse(rh.body, rh.body_len, headers) != ParseError::None)
      bad = TaskCompletion::FAILURE_BAD_RESPONSE;
    // restart_time comes from the first 16-bit group 52 object, in seconds for variation 1 and
    // milliseconds otherwise; time sync uses it as the outstation's turnaround.
    for (const ObjHeader& h : headers)
      if (h.group == 52 && h.count >= 1)
      {
        uint16_t v = rd_u16(h.object(0));
        t->restart_time = h.variation == 1 ? TimeDuration::Seconds(v) : TimeDuration::Milliseconds(v);
      }
    // Built-in requests the outstation rejects are not retried.
    if (t->builtin() && rh.iin.HasRequestError())
      bad = TaskCompletion::FAILURE_BAD_RESPONSE;
  }
  if (shut)
    return;
  // A failed response completes the task without a confirm or IIN processing.
  if (bad != TaskCompletion::SUCCESS)
  {
    complete(bad);
    return;
  }
  if (rh.control.con)
    send_confirm(false, rh.control.seq);
  process_iin(rh.iin);
  // With FIN clear, more fragments follow and the timer restarts for each.
  if (rh.control.fin)
    complete(TaskCompletion::SUCCESS);
  else
    arm_response_timer();
}

void MasterStack::process_iin(const IINField& iin)
{
  const MasterParams& p = config.master;
  auto now = Clock::now();
  // Only a disabled task is woken, so an enabled one keeps its due time and backoff.
  auto wake = [now](const TaskPtr& t) {
    if (t && !t->enabled)
    {
      t->enabled = true;
      t->due = now;
    }
  };
  if (iin.IsSet(IINBit::DEVICE_RESTART) && !p.ignoreRestartIIN)
    wake(clear_restart);
  // time_write exists whenever time_measure does; no new measurement starts while a write is
  // pending or running.
  if (iin.IsSet(IINBit::NEED_TIME) && time_measure && !time_write->enabled && active != time_write)
    wake(time_measure);
  if (iin.IsSet(IINBit::EVENT_BUFFER_OVERFLOW) && p.integrityOnEventOverflowIIN)
    wake(integrity);
  // Class 0 is passed as false, so only event-class bits trigger the scan.
  ClassField avail(false, iin.IsSet(IINBit::CLASS1_EVENTS), iin.IsSet(IINBit::CLASS2_EVENTS),
                   iin.IsSet(IINBit::CLASS3_EVENTS));
  if (avail.Intersects(p.eventScanOnEventsAvailableClassMask))
    wake(event_scan);
}

void MasterStack::arm_response_timer()
{
  auto self = shared_from_this();
  response_timer.expires_after(timer_duration(config.master.responseTimeout));
  // The captured task makes a timer left from an earlier task do nothing.
  auto task = active;
  response_timer.async_wait(asio::bind_executor(channel->strand, [this, self, task](const std::error_code& ec) {
    if (ec || shut || active != task)
      return;
    DNP_LOG(logger, flags::WARN, "response timeout");
    // Example: a request with SEQ 3 times out and sol_seq becomes 4, so a late SEQ 3 response
    // fails the check.
    sol_seq = app_seq_next(sol_seq);
    complete(TaskCompletion::FAILURE_RESPONSE_TIMEOUT);
  }));
}

void MasterStack::start(const TaskPtr& t)
{
  active = t;
  awaiting_fir = true;
  // prepare runs before encoding so time objects hold the current time.
  if (t->prepare)
    t->prepare(*t);
  std::vector<uint8_t> apdu = {app_control_byte(true, true, false, false, sol_seq), static_cast<uint8_t>(t->func)};
  // Raw objects bypass HeaderWriter, so their size is checked separately below.
  HeaderWriter w(apdu, config.master.maxTxFragSize);
  bool ok = true;
  for (const Header& h : t->headers)
    ok = ok && h.WriteTo(w);
  ok = ok && apdu.size() + t->objects.size() <= config.master.maxTxFragSize;
  // Start callbacks fire even when encoding then fails, so the failure still follows a start
  // notification.
  if (t->config.pCallback)
    t->config.pCallback->OnStart();
  app->OnTaskStart(t->type, t->config.taskId);
  if (!ok)
  {
    DNP_LOG(logger, flags::ERR, "request does not fit in %u bytes", config.master.maxTxFragSize);
    complete(TaskCompletion::FAILURE_MESSAGE_FORMAT_ERROR);
    return;
  }
  apdu.insert(apdu.end(), t->objects.begin(), t->objects.end());
  DNP_LOG(logger, flags::APP_HEADER_TX, "FIR 1 FIN 1 CON 0 UNS 0 SEQ %u %s", sol_seq,
          FunctionCodeSpec::to_string(t->func));
  send_apdu(apdu);
  arm_response_timer();
}

void MasterStack::complete(TaskCompletion result)
{
  TaskPtr t = active;
  if (!t)
    return;
  response_timer.cancel();
  active.reset();
  // Example with a 5 s retry period and a 60 s maximum: failures retry after 5, 10, 20, 40, 60 and
  // then 60 s; a success waits one period and resets the backoff.
  if (t->periodic)
  {
    if (result == TaskCompletion::SUCCESS)
    {
      t->due = Clock::now() + t->period.value;
      t->retry_delay = config.master.taskRetryPeriod;
    }
    else
    {
      t->due = Clock::now() + t->retry_delay.value;
      t->retry_delay = std::min(t->retry_delay.Double(), config.master.maxTaskRetryPeriod);
    }
  }
  else if (t->builtin())
  {
    // Success or rejection ends a built-in task, and timeouts make it a blocking retry.
    // FAILURE_NO_COMMS leaves it untouched.
    if (result == TaskCompletion::SUCCESS || result == TaskCompletion::FAILURE_BAD_RESPONSE
        || result == TaskCompletion::FAILURE_MESSAGE_FORMAT_ERROR)
    {
      t->enabled = false;
      t->blocking = false;
    }
    else if (result != TaskCompletion::FAILURE_NO_COMMS)
    {
      t->blocking = true;
      t->due = Clock::now() + t->retry_delay.value;
      t->retry_delay = std::min(t->retry_delay.Double(), config.master.maxTaskRetryPeriod);
    }
    if (t == time_measure && result == TaskCompletion::SUCCESS)
    {
      // One-way delay: half of the round trip less the outstation's turnaround.
      uint64_t now = app->Now().msSinceEpoch;
      uint64_t turnaround = static_cast<uint64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(t->restart_time.value).count());
      // Example: sent at 1000 ms, answered at 1100 ms, turnaround 20 ms gives a delay of (100 -
      // 20) / 2 = 40 ms; a negative result becomes 0.
      uint64_t round = now > sync_sent_ms ? now - sync_sent_ms : 0;
      sync_delay_ms = round > turnaround ? (round - turnaround) / 2 : 0;
      time_write->enabled = true;
      time_write->due = Clock::now();
    }
    if (t == clear_restart && result == TaskCompletion::SUCCESS)
    {
      // A restarted outstation lost its state: poll and enable reporting again.
      for (auto* again : {&integrity, &enable_unsol})
        if (*again)
        {
          (*again)->enabled = true;
          (*again)->due = Clock::now();
        }
    }
  }
  finish(t, result);
  if (!shut && online)
  {
    auto self = shared_from_this();
    // Posting rather than calling check lets the next request start only after the current handler
    // and its callbacks return.
    asio::post(channel->strand, [this, self]() { check(); });
  }
}

void MasterStack::finish(const TaskPtr& t, TaskCompletion result)
{
  // One-shot tasks leave the list before their callbacks run.
  if (t->one_shot)
    tasks.erase(std::remove(tasks.begin(), tasks.end(), t), tasks.end());
  DNP_LOG(logger, flags::DBG, "task %s complete: %s", MasterTaskTypeSpec::to_string(t->type),
          TaskCompletionSpec::to_string(result));
  if (shut)
    return;
  if (t->config.pCallback)
    t->config.pCallback->OnComplete(result);
  // restart_time comes from the response's group 52 object.
  if (t->restart_cb)
    t->restart_cb(RestartOperationResult(result, t->restart_time));
  app->OnTaskComplete(TaskInfo(t->type, result, t->config.taskId));
}

void MasterStack::check()
{
  if (shut || !online || active)
    return;
  auto now = Clock::now();
  auto pending = tasks;
  for (auto& t : pending)
    if (t->one_shot && now >= t->start_deadline)
      finish(t, TaskCompletion::FAILURE_START_TIMEOUT);
  // Checked again because the finish callbacks may have changed the stack's state.
  if (shut || !online || active)
    return;
  TaskPtr best;
  Clock::time_point next = Clock::time_point::max();
  for (auto& t : tasks)
  {
    if (!t->enabled)
      continue;
    // One-shot deadlines also bound next, so the timer wakes in time to expire them.
    if (t->one_shot)
      next = std::min(next, t->start_deadline);
    if (t->due > now)
    {
      next = std::min(next, t->due);
      continue;
    }
    // Ties go to the earlier due time, then to the earlier position in tasks.
    if (!best || t->priority < best->priority || (t->priority == best->priority && t->due < best->due))
      best = t;
  }
  // A built-in task waiting to retry after a time-out holds back everything below it.
  for (auto& t : tasks)
    if (best && t->enabled && t->blocking && t->due > now && t->priority < best->priority)
      best.reset();
  // Example: an integrity poll (150) waiting to retry stops a due event scan (180); next then
  // includes the poll's retry time.
  if (best)
    start(best);
  else if (next != Clock::time_point::max())
    arm_schedule(next);
}

void MasterStack::arm_schedule(Clock::time_point when)
{
  auto self = shared_from_this();
  // expires_at cancels any earlier wait, so only the latest schedule stands.
  schedule_timer.expires_at(when);
  schedule_timer.async_wait(asio::bind_executor(channel->strand, [this, self](const std::error_code& ec) {
    if (!ec)
      check();
  }));
}

}
