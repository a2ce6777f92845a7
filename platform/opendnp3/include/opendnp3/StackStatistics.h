/*
 * Plain counters grouped by layer, all starting at zero. The constructors copy whole Link and
 * Transport blocks, so a snapshot is one value that GetStackStatistics can return.
 */
#ifndef OPENDNP3_STACKSTATISTICS_H
#define OPENDNP3_STACKSTATISTICS_H

#include <cstdint>

namespace opendnp3 {

// Counters of one stack's link and transport layers.
struct StackStatistics
{
  struct Link
  {
    uint64_t numUnexpectedFrame = 0;
    uint64_t numBadMasterBit = 0;
    uint64_t numUnknownDestination = 0;
    uint64_t numUnknownSource = 0;
  };

  struct Transport
  {
    struct Rx
    {
      uint64_t numTransportRx = 0;
      uint64_t numTransportErrorRx = 0;
      uint64_t numTransportBufferOverflow = 0;
      uint64_t numTransportDiscard = 0;
      uint64_t numTransportIgnore = 0;
    };

    struct Tx
    {
      uint64_t numTransportTx = 0;
    };

    // Defaulted so that Rx and Tx start from their zero member initializers.
    Transport() = default;
    Transport(const Rx& rx, const Tx& tx) : rx(rx), tx(tx) {}

    Rx rx;
    Tx tx;
  };

  StackStatistics() = default;
  StackStatistics(const Link& link, const Transport& transport) : link(link), transport(transport) {}

  Link link;
  Transport transport;
};

}

#endif
