/* libubox's headers, with the C linkage that they leave to their includer:
 * the plug-in reaches libubox only through this header. */
#ifndef HALYARD_UBOX_H
#define HALYARD_UBOX_H

#ifdef __cplusplus
extern "C" {
#endif

#include <libubox/blobmsg.h>
#include <libubox/uloop.h>
#include <libubox/utils.h>

#ifdef __cplusplus
}
#endif

#endif
