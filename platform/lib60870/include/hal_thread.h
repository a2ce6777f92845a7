/*
 * Declares a portable layer for threads and counting semaphores. A thread is created with an entry
 * function and its argument, then started. Sleep takes milliseconds, and semaphores are opaque
 * handles.
 */
#ifndef HAL_THREAD_H_
#define HAL_THREAD_H_

#include "hal_base.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sThread* Thread;
typedef void* Semaphore;
typedef void* (*ThreadExecutionFunction)(void*);

PAL_API Thread Thread_create(ThreadExecutionFunction function, void* parameter, bool autodestroy);
PAL_API void Thread_start(Thread thread);
/* Joins a started thread, then frees it. */
PAL_API void Thread_destroy(Thread thread);
PAL_API void Thread_sleep(int millies);

PAL_API Semaphore Semaphore_create(int initialValue);
PAL_API void Semaphore_wait(Semaphore self);
PAL_API void Semaphore_post(Semaphore self);
PAL_API void Semaphore_destroy(Semaphore self);

#ifdef __cplusplus
}
#endif
#endif
