/*
 * Bundles the master's application settings with its link settings; the link part is constructed
 * with the argument true.
 */
#ifndef OPENDNP3_MASTERSTACKCONFIG_H
#define OPENDNP3_MASTERSTACKCONFIG_H

#include "opendnp3/link/LinkConfig.h"
#include "opendnp3/master/MasterParams.h"

namespace opendnp3 {

struct MasterStackConfig
{
  MasterStackConfig() : link(true) {}

  MasterParams master;
  LinkConfig link;
};

}

#endif
