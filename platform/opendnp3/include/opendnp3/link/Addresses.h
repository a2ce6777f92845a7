/*
 * A link-layer source and destination address pair, compared member by member, with both members
 * defaulting to 0.
 */
#ifndef OPENDNP3_ADDRESSES_H
#define OPENDNP3_ADDRESSES_H

#include <cstdint>

namespace opendnp3 {

struct Addresses
{
  Addresses() = default;
  Addresses(uint16_t source, uint16_t destination) : source(source), destination(destination) {}

  /* Swaps the two addresses. For example, Addresses(1, 1024).Reverse() has source 1024 and
     destination 1. */
  Addresses Reverse() const { return Addresses(destination, source); }
  bool operator==(const Addresses& other) const
  {
    return source == other.source && destination == other.destination;
  }
  bool operator!=(const Addresses& other) const { return !(*this == other); }
  bool IsBroadcast() const;

  uint16_t source = 0;
  uint16_t destination = 0;
};

}

#endif
