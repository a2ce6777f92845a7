/*
 * Sink for the measurement data a master parses from responses. BeginFragment and EndFragment
 * receive a ResponseInfo saying whether the fragment was unsolicited and whether it is the first
 * or final one. Values arrive through Process, with one overload per measurement type. As a
 * result, one fragment can produce several Process calls of different types.
 */
#ifndef OPENDNP3_ISOEHANDLER_H
#define OPENDNP3_ISOEHANDLER_H

#include "opendnp3/app/AnalogCommandEvent.h"
#include "opendnp3/app/BinaryCommandEvent.h"
#include "opendnp3/app/Indexed.h"
#include "opendnp3/app/MeasurementTypes.h"
#include "opendnp3/app/OctetString.h"
#include "opendnp3/app/parsing/ICollection.h"
#include "opendnp3/master/HeaderInfo.h"
#include "opendnp3/master/ResponseInfo.h"

namespace opendnp3 {

// Receives the measurements of each response fragment, one object header at a time.
class ISOEHandler
{
public:
  virtual ~ISOEHandler() = default;

  virtual void BeginFragment(const ResponseInfo& info) = 0;
  virtual void EndFragment(const ResponseInfo& info) = 0;

  // The HeaderInfo gives the group/variation, qualifier, time quality and header index the values
  // came with, and whether their flags are valid.
  virtual void Process(const HeaderInfo& info, const ICollection<Indexed<Binary>>& values) = 0;
  virtual void Process(const HeaderInfo& info, const ICollection<Indexed<DoubleBitBinary>>& values) = 0;
  virtual void Process(const HeaderInfo& info, const ICollection<Indexed<Analog>>& values) = 0;
  virtual void Process(const HeaderInfo& info, const ICollection<Indexed<Counter>>& values) = 0;
  virtual void Process(const HeaderInfo& info, const ICollection<Indexed<FrozenCounter>>& values) = 0;
  virtual void Process(const HeaderInfo& info, const ICollection<Indexed<BinaryOutputStatus>>& values) = 0;
  virtual void Process(const HeaderInfo& info, const ICollection<Indexed<AnalogOutputStatus>>& values) = 0;
  virtual void Process(const HeaderInfo& info, const ICollection<Indexed<OctetString>>& values) = 0;
  virtual void Process(const HeaderInfo& info, const ICollection<Indexed<TimeAndInterval>>& values) = 0;
  virtual void Process(const HeaderInfo& info, const ICollection<Indexed<BinaryCommandEvent>>& values) = 0;
  virtual void Process(const HeaderInfo& info, const ICollection<Indexed<AnalogCommandEvent>>& values) = 0;
  // This is the only overload whose values carry no point index.
  virtual void Process(const HeaderInfo& info, const ICollection<DNPTime>& values) = 0;
};

}

#endif
