/*
 * Abstract request interface of a master. The Add* methods register scans that repeat every period
 * and return an IMasterScan handle, which can demand an early run. The Scan* methods run the same
 * kinds of reads once and return nothing. Each measurement read sends its values to the given
 * ISOEHandler. Every method takes a TaskConfig that defaults to TaskConfig::Default(), which has
 * an undefined TaskId and no callback.
 */
#ifndef OPENDNP3_IMASTEROPERATIONS_H
#define OPENDNP3_IMASTEROPERATIONS_H

#include "opendnp3/app/ClassField.h"
#include "opendnp3/app/MeasurementTypes.h"
#include "opendnp3/gen/FunctionCode.h"
#include "opendnp3/gen/RestartType.h"
#include "opendnp3/logging/LogLevels.h"
#include "opendnp3/master/HeaderTypes.h"
#include "opendnp3/master/IMasterScan.h"
#include "opendnp3/master/ISOEHandler.h"
#include "opendnp3/master/RestartOperationResult.h"
#include "opendnp3/master/TaskConfig.h"
#include "opendnp3/util/TimeDuration.h"

#include <memory>
#include <string>
#include <vector>

namespace opendnp3 {

// Requests a master can make; each returns once the work is posted to the channel.
class IMasterOperations
{
public:
  virtual ~IMasterOperations() {}

  // Sets which log levels this master emits, given as a LogLevels mask such as levels::NORMAL.
  virtual void SetLogFilters(const opendnp3::LogLevels& filters) = 0;

  // The most general scan: the caller supplies the full list of object headers.
  virtual std::shared_ptr<IMasterScan> AddScan(TimeDuration period,
                                               const std::vector<Header>& headers,
                                               std::shared_ptr<ISOEHandler> soe_handler,
                                               const TaskConfig& config = TaskConfig::Default())
      = 0;

  // Reads every object of one group/variation.
  virtual std::shared_ptr<IMasterScan> AddAllObjectsScan(GroupVariationID gvId,
                                                         TimeDuration period,
                                                         std::shared_ptr<ISOEHandler> soe_handler,
                                                         const TaskConfig& config = TaskConfig::Default())
      = 0;

  // Reads by the classes set in the ClassField.
  virtual std::shared_ptr<IMasterScan> AddClassScan(const ClassField& field,
                                                    TimeDuration period,
                                                    std::shared_ptr<ISOEHandler> soe_handler,
                                                    const TaskConfig& config = TaskConfig::Default())
      = 0;

  // Reads a start/stop index range of one group/variation; both bounds are 16-bit.
  virtual std::shared_ptr<IMasterScan> AddRangeScan(GroupVariationID gvId,
                                                    uint16_t start,
                                                    uint16_t stop,
                                                    TimeDuration period,
                                                    std::shared_ptr<ISOEHandler> soe_handler,
                                                    const TaskConfig& config = TaskConfig::Default())
      = 0;

  // One-shot counterpart of AddScan; the same pairing holds for the three methods that follow.
  virtual void Scan(const std::vector<Header>& headers,
                    std::shared_ptr<ISOEHandler> soe_handler,
                    const TaskConfig& config = TaskConfig::Default())
      = 0;

  virtual void ScanAllObjects(GroupVariationID gvId,
                              std::shared_ptr<ISOEHandler> soe_handler,
                              const TaskConfig& config = TaskConfig::Default())
      = 0;

  virtual void ScanClasses(const ClassField& field,
                           std::shared_ptr<ISOEHandler> soe_handler,
                           const TaskConfig& config = TaskConfig::Default())
      = 0;

  virtual void ScanRange(GroupVariationID gvId,
                         uint16_t start,
                         uint16_t stop,
                         std::shared_ptr<ISOEHandler> soe_handler,
                         const TaskConfig& config = TaskConfig::Default())
      = 0;

  // Writes one TimeAndInterval value to the given point index.
  virtual void Write(const TimeAndInterval& value, uint16_t index, const TaskConfig& config = TaskConfig::Default()) = 0;

  // The outcome arrives through the callback as a RestartOperationResult. Unlike the other
  // methods, this one takes the config by value.
  virtual void Restart(RestartType op,
                       const RestartOperationCallbackT& callback,
                       TaskConfig config = TaskConfig::Default())
      = 0;

  // Sends an arbitrary function code with the given headers. It takes no ISOEHandler and no result
  // callback parameter.
  virtual void PerformFunction(const std::string& name,
                               FunctionCode func,
                               const std::vector<Header>& headers,
                               const TaskConfig& config = TaskConfig::Default())
      = 0;
};

}

#endif
