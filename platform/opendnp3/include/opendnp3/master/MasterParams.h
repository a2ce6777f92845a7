/*
 * Application-layer settings of a master, each field set to its default value.
 */
#ifndef OPENDNP3_MASTERPARAMS_H
#define OPENDNP3_MASTERPARAMS_H

#include "opendnp3/app/AppConstants.h"
#include "opendnp3/app/ClassField.h"
#include "opendnp3/gen/IndexQualifierMode.h"
#include "opendnp3/gen/TimeSyncMode.h"
#include "opendnp3/util/TimeDuration.h"

namespace opendnp3 {

struct MasterParams
{
  MasterParams() {}

  // Wait for each response fragment.
  TimeDuration responseTimeout = DEFAULT_APP_TIMEOUT;
  TimeSyncMode timeSyncMode = TimeSyncMode::None;
  bool disableUnsolOnStartup = true;
  bool ignoreRestartIIN = false;
  ClassField unsolClassMask = ClassField::AllEventClasses();
  // Covers all classes, class 0 included, while unsolClassMask above covers event classes only.
  ClassField startupIntegrityClassMask = ClassField::AllClasses();
  bool integrityOnEventOverflowIIN = true;
  // Empty by default, so no class is selected here unless the caller sets one.
  ClassField eventScanOnEventsAvailableClassMask = ClassField::None();
  TimeDuration taskRetryPeriod = TimeDuration::Seconds(5);
  TimeDuration maxTaskRetryPeriod = TimeDuration::Minutes(1);
  TimeDuration taskStartTimeout = TimeDuration::Seconds(10);
  // Both the transmit and receive fragment limits start at DEFAULT_MAX_APDU_SIZE.
  uint32_t maxTxFragSize = DEFAULT_MAX_APDU_SIZE;
  uint32_t maxRxFragSize = DEFAULT_MAX_APDU_SIZE;
  IndexQualifierMode controlQualifierMode = IndexQualifierMode::always_two_bytes;
};

}

#endif
