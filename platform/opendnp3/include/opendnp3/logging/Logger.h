#ifndef OPENDNP3_LOGGER_H
#define OPENDNP3_LOGGER_H

#include <cstddef>

namespace opendnp3 {

// Longest formatted log message, terminating NUL included.
const std::size_t max_log_entry_size = 120;

}

#endif
