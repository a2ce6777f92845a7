/*
 * Base ISOEHandler whose callbacks all do nothing: the fragment begin and end hooks, and one
 * Process overload per point type. A benchmark then overrides only the types it measures.
 * Subclasses add `using NullSOEHandler::Process`, because overriding one overload would otherwise
 * hide the others from name lookup. Values<T> abbreviates the collection-of-indexed-points
 * parameter that most overloads share.
 */
#ifndef OPENDNP3_BENCH_NULL_SOE_HANDLER_H
#define OPENDNP3_BENCH_NULL_SOE_HANDLER_H

#include "opendnp3/master/ISOEHandler.h"

// Ignores everything; benchmarks override the overloads they measure.
class NullSOEHandler : public opendnp3::ISOEHandler
{
public:
  using ResponseInfo = opendnp3::ResponseInfo;
  using HeaderInfo = opendnp3::HeaderInfo;
  template<class T> using Values = opendnp3::ICollection<opendnp3::Indexed<T>>;

  void BeginFragment(const ResponseInfo&) override {}
  void EndFragment(const ResponseInfo&) override {}
  void Process(const HeaderInfo&, const Values<opendnp3::Binary>&) override {}
  void Process(const HeaderInfo&, const Values<opendnp3::DoubleBitBinary>&) override {}
  void Process(const HeaderInfo&, const Values<opendnp3::Analog>&) override {}
  void Process(const HeaderInfo&, const Values<opendnp3::Counter>&) override {}
  void Process(const HeaderInfo&, const Values<opendnp3::FrozenCounter>&) override {}
  void Process(const HeaderInfo&, const Values<opendnp3::BinaryOutputStatus>&) override {}
  void Process(const HeaderInfo&, const Values<opendnp3::AnalogOutputStatus>&) override {}
  void Process(const HeaderInfo&, const Values<opendnp3::OctetString>&) override {}
  void Process(const HeaderInfo&, const Values<opendnp3::TimeAndInterval>&) override {}
  void Process(const HeaderInfo&, const Values<opendnp3::BinaryCommandEvent>&) override {}
  void Process(const HeaderInfo&, const Values<opendnp3::AnalogCommandEvent>&) override {}
  // Times arrive as bare DNPTime values with no index, so this overload does not use Values.
  void Process(const HeaderInfo&, const opendnp3::ICollection<opendnp3::DNPTime>&) override {}
};

#endif
