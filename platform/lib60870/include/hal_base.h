/*
 * Shared base includes, plus PAL_API for default symbol visibility under GCC 4+.
 */
#ifndef HAL_BASE_H_
#define HAL_BASE_H_

#include <stdint.h>
#include <stdbool.h>
#include <stddef.h>

#if defined(__GNUC__) && (__GNUC__ >= 4)
#define PAL_API __attribute__((visibility("default")))
#else
#define PAL_API
#endif

#endif
