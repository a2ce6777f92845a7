/*
 * Pairs a DNP3 object group number with a variation number; the default constructor sets both to
 * 0xFF rather than zero.
 */
#ifndef OPENDNP3_GROUPVARIATIONID_H
#define OPENDNP3_GROUPVARIATIONID_H

#include <cstdint>

namespace opendnp3 {

struct GroupVariationID
{
  GroupVariationID() : group(0xFF), variation(0xFF) {}
  GroupVariationID(uint8_t aGroup, uint8_t aVariation) : group(aGroup), variation(aVariation) {}

  uint8_t group;
  uint8_t variation;
};

}

#endif
