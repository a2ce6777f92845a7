/*
 * Records which object header a set of received values came from.
 */
#ifndef OPENDNP3_HEADERINFO_H
#define OPENDNP3_HEADERINFO_H

#include "opendnp3/gen/Attributes.h"
#include "opendnp3/gen/GroupVariation.h"
#include "opendnp3/gen/QualifierCode.h"
#include "opendnp3/gen/TimestampQuality.h"

#include <cstdint>

namespace opendnp3 {

// Describes the object header a collection of values came from.
class HeaderInfo
{
public:
  // The default marks the header as unknown, with invalid time quality and flags not valid.
  HeaderInfo()
      : gv(GroupVariation::UNKNOWN),
        qualifier(QualifierCode::UNDEFINED),
        tsquality(TimestampQuality::INVALID),
        isEventVariation(false),
        flagsValid(false),
        headerIndex(0)
  {
  }

  // isEventVariation and flagsValid are derived from gv through IsEvent and HasFlags, so they
  // always agree with the group/variation passed in.
  HeaderInfo(GroupVariation gv_, QualifierCode qualifier_, TimestampQuality tsquality_, uint32_t headerIndex_)
      : gv(gv_),
        qualifier(qualifier_),
        tsquality(tsquality_),
        isEventVariation(IsEvent(gv_)),
        flagsValid(HasFlags(gv_)),
        headerIndex(headerIndex_)
  {
  }

  GroupVariation gv;
  QualifierCode qualifier;
  TimestampQuality tsquality;
  bool isEventVariation;
  bool flagsValid;
  uint32_t headerIndex;
};

}

#endif
