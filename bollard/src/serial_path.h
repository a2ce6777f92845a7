/* Whether a path names a terminal device, told before it is opened: opening
 * some other character device (a watchdog, a disk) has effects of its own.
 */
#ifndef BOLLARD_SERIAL_PATH_H
#define BOLLARD_SERIAL_PATH_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A character device of the tty class (a pseudo-terminal slave, which has
 * no node of its own in sysfs, by its major's driver name "pts"). */
bool serial_path_is_tty(const char *path);

#ifdef __cplusplus
}
#endif

#endif
