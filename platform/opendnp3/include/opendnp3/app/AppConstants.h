/*
 * Library defaults: a 2048-byte maximum application fragment, the size the decode benchmark fills,
 * and a five-second application time-out.
 */
#ifndef OPENDNP3_APPCONSTANTS_H
#define OPENDNP3_APPCONSTANTS_H

#include "opendnp3/util/TimeDuration.h"

#include <cstdint>

namespace opendnp3 {

const uint32_t DEFAULT_MAX_APDU_SIZE = 2048;
const TimeDuration DEFAULT_APP_TIMEOUT = TimeDuration::Seconds(5);

}

#endif
