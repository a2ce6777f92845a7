/*
 * Predicates that classify a GroupVariation by absolute time, relative time, flags, or being an
 * event.
 */
#ifndef OPENDNP3_ATTRIBUTES_H
#define OPENDNP3_ATTRIBUTES_H

#include "opendnp3/gen/GroupVariation.h"

namespace opendnp3 {

bool HasAbsoluteTime(GroupVariation gv);
bool HasRelativeTime(GroupVariation gv);
bool HasFlags(GroupVariation gv);
bool IsEvent(GroupVariation gv);

}

#endif
