// Whether a path names a terminal, told without opening it: opening some
// character devices acts on the hardware (a watchdog arms on open).
#pragma once

namespace halyard {

// True for a character device of the tty class (serial ports, USB adapters,
// pseudo-terminals); false for anything else or a path that is not there.
bool serial_device_is_tty(const char *path);

} // namespace halyard
