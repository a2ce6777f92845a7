/*
 * Declares the master stack that sits between a channel and the user's IMaster calls. Public
 * methods may be called from any thread and move their work onto the channel strand, while the
 * channel calls the lower-side hooks already on that strand. Each request is a MasterTask: user
 * tasks are kept in tasks, and the built-in ones in their own named pointers. The strand work in
 * the public methods checks shut first, so after shutdown it returns without effect.
 */
#ifndef OPENDNP3_MASTER_MASTERSTACK_H
#define OPENDNP3_MASTER_MASTERSTACK_H

#include "app/apdu.h"
#include "channel/Channel.h"
#include "link/LinkContext.h"
#include "master/Task.h"
#include "opendnp3/master/IMaster.h"
#include "transport/transport.h"

namespace opendnp3 {

// A DNP3 master on one channel: link rules, transport, application sequence
// numbers, confirms, and a priority scheduler of one outstanding request at a time.
// Everything except the public API entry points runs on the channel's strand.
class MasterStack final : public IMaster, public std::enable_shared_from_this<MasterStack>
{
public:
  // Holds the channel by shared pointer, so the channel lives at least as long as the stack.
  MasterStack(std::shared_ptr<Channel> channel,
              const Logger& logger,
              std::shared_ptr<ISOEHandler> soe,
              std::shared_ptr<IMasterApplication> app,
              const MasterStackConfig& config);
  ~MasterStack() override;

  bool Enable() override;
  bool Disable() override;
  StackStatistics GetStackStatistics() override;
  void Shutdown() override;

  void SetLogFilters(const LogLevels& filters) override;
  std::shared_ptr<IMasterScan> AddScan(TimeDuration period,
                                       const std::vector<Header>& headers,
                                       std::shared_ptr<ISOEHandler> soe_handler,
                                       const TaskConfig& config) override;
  std::shared_ptr<IMasterScan> AddAllObjectsScan(GroupVariationID gvId,
                                                 TimeDuration period,
                                                 std::shared_ptr<ISOEHandler> soe_handler,
                                                 const TaskConfig& config) override;
  std::shared_ptr<IMasterScan> AddClassScan(const ClassField& field,
                                            TimeDuration period,
                                            std::shared_ptr<ISOEHandler> soe_handler,
                                            const TaskConfig& config) override;
  std::shared_ptr<IMasterScan> AddRangeScan(GroupVariationID gvId,
                                            uint16_t start,
                                            uint16_t stop,
                                            TimeDuration period,
                                            std::shared_ptr<ISOEHandler> soe_handler,
                                            const TaskConfig& config) override;
  void Scan(const std::vector<Header>& headers,
            std::shared_ptr<ISOEHandler> soe_handler,
            const TaskConfig& config) override;
  void ScanAllObjects(GroupVariationID gvId, std::shared_ptr<ISOEHandler> soe_handler, const TaskConfig& config) override;
  void ScanClasses(const ClassField& field, std::shared_ptr<ISOEHandler> soe_handler, const TaskConfig& config) override;
  void ScanRange(GroupVariationID gvId,
                 uint16_t start,
                 uint16_t stop,
                 std::shared_ptr<ISOEHandler> soe_handler,
                 const TaskConfig& config) override;
  void Write(const TimeAndInterval& value, uint16_t index, const TaskConfig& config) override;
  void Restart(RestartType op, const RestartOperationCallbackT& callback, TaskConfig config) override;
  void PerformFunction(const std::string& name,
                       FunctionCode func,
                       const std::vector<Header>& headers,
                       const TaskConfig& config) override;

  // Channel side, on the strand.
  Addresses addresses() const { return config.link.GetAddresses(); }
  bool is_enabled() const { return enabled; }
  bool is_online() const { return online; }
  void on_lower_up();
  void on_lower_down();
  void on_frame(const LinkFrame& f);
  void on_unknown_destination(uint16_t dest);
  void on_unknown_source(uint16_t src);
  // Only counts; nothing else happens for a frame with the wrong master bit.
  void on_bad_master_bit() { ++stats.link.numBadMasterBit; }
  void shutdown_on_strand();

  // From any thread: runs a periodic scan as soon as possible.
  void demand(std::weak_ptr<MasterTask> task);

private:
  using Clock = MasterTask::Clock;
  using TaskPtr = std::shared_ptr<MasterTask>;

  // Asynchronous hop used by demand and one-shot submission. Enable, Disable, statistics, Shutdown
  // and periodic submission use run_sync instead and wait.
  template<class F> void post(F&& f);
  void submit_one_shot(TaskPtr t);
  std::shared_ptr<IMasterScan> submit_periodic(TaskPtr t);
  // Takes headers by value so they can be moved into the task.
  TaskPtr user_read(std::vector<Header> headers, std::shared_ptr<ISOEHandler> handler, const TaskConfig& cfg);

  void on_fragment(const std::vector<uint8_t>& frag);
  void on_response(const ResponseHeader& rh);
  void on_unsolicited(const ResponseHeader& rh);
  void process_iin(const IINField& iin);
  void send_confirm(bool uns, uint8_t seq);
  void send_apdu(const std::vector<uint8_t>& apdu);

  void check();
  void start(const TaskPtr& t);
  void complete(TaskCompletion result);
  void finish(const TaskPtr& t, TaskCompletion result);
  void arm_schedule(Clock::time_point when);
  void arm_response_timer();
  void arm_keepalive();
  void reset_builtins();

  // Supplies the strand and io context that every entry point uses.
  std::shared_ptr<Channel> channel;
  Logger logger;
  std::shared_ptr<ISOEHandler> soe;
  std::shared_ptr<IMasterApplication> app;
  // Copied at construction. taskRetryPeriod seeds each submitted task's retry_delay, and
  // taskStartTimeout sets one-shot start deadlines.
  MasterStackConfig config;

  LinkContext link;
  TransportRx trx;
  TransportTx ttx;

  asio::steady_timer response_timer;
  asio::steady_timer schedule_timer;
  asio::steady_timer keepalive_timer;
  asio::steady_timer status_timer;

  bool enabled = false;
  // Checked by submit_one_shot: one-shots whose work runs while offline fail with
  // FAILURE_NO_COMMS.
  bool online = false;
  // Once set, Enable and Disable return false, Shutdown and demand do nothing, periodic tasks are
  // not queued, and new one-shots fail at once.
  bool shut = false;
  uint8_t sol_seq = 0;
  TaskPtr active;
  bool awaiting_fir = false;
  // Queue that submit_one_shot and submit_periodic append to; scan handles refer to periodic
  // entries only through weak pointers.
  std::vector<TaskPtr> tasks;
  TaskPtr clear_restart, disable_unsol, integrity, enable_unsol, event_scan;
  TaskPtr time_measure, time_write;  // two steps of a time synchronisation
  uint64_t sync_sent_ms = 0;         // application clock when the first step went out
  uint64_t sync_delay_ms = 0;
  // Counters kept by the stack. GetStackStatistics overwrites the unexpected-frame and transport
  // receive fields with live values before returning a copy.
  StackStatistics stats;
};

}

#endif
