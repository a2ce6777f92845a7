#ifndef OPENDNP3_STACKSTATISTICS_H
#define OPENDNP3_STACKSTATISTICS_H

#include <cstddef>

namespace opendnp3 {

struct StackStatistics
{
  struct Link
  {
    size_t numUnexpectedFrame = 0;
    size_t numBadMasterBit = 0;
    size_t numUnknownDestination = 0;
    size_t numUnknownSource = 0;
  };

  struct Transport
  {
    struct Rx
    {
      size_t numTransportRx = 0;
      size_t numTransportErrorRx = 0;
      size_t numTransportBufferOverflow = 0;
      size_t numTransportDiscard = 0;
      size_t numTransportIgnore = 0;
    };

    struct Tx
    {
      size_t numTransportTx = 0;
    };

    Rx rx;
    Tx tx;
  };

  StackStatistics() = default;

  Link link;
  Transport transport;
};

}

#endif
