/*
 * Wraps pthreads and POSIX semaphores behind Thread and Semaphore handles. A Thread is created
 * with its function and parameter, then started: an autodestroy thread is detached and frees its
 * own handle when the function returns, while any other is joined and freed by Thread_destroy.
 */
#include <pthread.h>
#include <semaphore.h>
#include <stdlib.h>
#include <unistd.h>
#include "hal_thread.h"

struct sThread {
    ThreadExecutionFunction function;
    void* parameter;
    pthread_t thread;
    bool started;
    bool autodestroy;
};

/* For autodestroy threads the handle is freed here, so it must not be used after the function
   returns. */
static void* thread_trampoline(void* arg)
{
    Thread t = arg;
    void* r = t->function(t->parameter);
    if (t->autodestroy)
        free(t);
    return r;
}

Thread Thread_create(ThreadExecutionFunction function, void* parameter, bool autodestroy)
{
    Thread t = calloc(1, sizeof(*t));
    if (t) {
        t->function = function;
        t->parameter = parameter;
        t->autodestroy = autodestroy;
    }
    return t;
}

void Thread_start(Thread thread)
{
    /* Read before pthread_create because an autodestroy thread may finish and free the handle
       before the call returns. */
    bool detach = thread->autodestroy;
    if (pthread_create(&thread->thread, NULL, thread_trampoline, thread) != 0)
        return;
    if (detach)
        pthread_detach(thread->thread);
    else
        thread->started = true;
}

/* Joins only a thread started without autodestroy; a failed start leaves started false. */
void Thread_destroy(Thread thread)
{
    if (!thread)
        return;
    if (thread->started)
        pthread_join(thread->thread, NULL);
    free(thread);
}

void Thread_sleep(int millies) { usleep((useconds_t)millies * 1000); }

Semaphore Semaphore_create(int initialValue)
{
    sem_t* s = malloc(sizeof(*s));
    if (s && sem_init(s, 0, (unsigned)initialValue) != 0) {
        free(s);
        return NULL;
    }
    return s;
}

/* Retries each failed wait, such as one interrupted by a signal. */
void Semaphore_wait(Semaphore self)
{
    while (sem_wait(self) != 0)
        ;
}
void Semaphore_post(Semaphore self) { sem_post(self); }
void Semaphore_destroy(Semaphore self)
{
    if (!self)
        return;
    sem_destroy(self);
    free(self);
}
