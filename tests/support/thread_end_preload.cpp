// Loaded into the real executable with LD_PRELOAD, so that a test sees whether every thread of
// the process had ended before the process did: each thread that is started says so on standard
// error, and says so again when its function returns. A thread still at work when the process
// ends never writes its second line.
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <string_view>

namespace {

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

struct Start {
    void* (*function)(void*);
    void* argument;
};

void say(std::string_view line) { (void)::write(STDERR_FILENO, line.data(), line.size()); }

void* run_and_tell(void* start_in) {
    const Start start = *static_cast<Start*>(start_in);
    delete static_cast<Start*>(start_in);
    void* result = start.function(start.argument);
    say("[thread ended]\n");
    return result;
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*function)(void*),
                              void* argument) {
    static const auto real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    auto* start = new Start{function, argument};
    const int failed = real(thread, attributes, &run_and_tell, start);
    if (failed != 0) {
        delete start;
        return failed;
    }
    say("[thread started]\n");
    return 0;
}
