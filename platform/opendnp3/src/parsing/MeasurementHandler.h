#ifndef OPENDNP3_PARSING_MEASUREMENTHANDLER_H
#define OPENDNP3_PARSING_MEASUREMENTHANDLER_H

#include "logging/Logger.h"
#include "opendnp3/master/ISOEHandler.h"
#include "parsing/objects.h"

#include <vector>

namespace opendnp3 {

// Parses a response body and, only if every header is valid, hands its
// measurements to the handler between BeginFragment and EndFragment.
// Begin/End are called only when at least one Process call happens.
ParseError measurements_deliver(const uint8_t* body,
                                size_t len,
                                const ResponseInfo& info,
                                ISOEHandler* handler,
                                const Logger* logger);

// Delivers headers that objects_parse already accepted.
void measurements_deliver_parsed(const std::vector<ObjHeader>& headers,
                                 const ResponseInfo& info,
                                 ISOEHandler& handler,
                                 const Logger* logger);

}

#endif
