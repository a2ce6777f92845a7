#ifndef __TEST_OBJECT_H
#define __TEST_OBJECT_H

#include <libubus.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A fresh object "name" with the test methods (echo, multi, fail, forward, defer, nested, block, hang,
 * write_fd). */
struct ubus_object *test_object_create(const char *name);

#ifdef __cplusplus
}
#endif

#endif
