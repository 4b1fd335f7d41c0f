// Loaded into the real executable with LD_PRELOAD, so that a test can make one piece of the
// run's runtime impossible to build: REFUSE_THREADS refuses every new thread, REFUSE_HTTP_CLIENT
// every libcurl handle.
#include <cerrno>

#include <pthread.h>

extern "C" {

#ifdef REFUSE_THREADS
int pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }
#endif

#ifdef REFUSE_HTTP_CLIENT
void* curl_easy_init() { return nullptr; }
#endif
}
