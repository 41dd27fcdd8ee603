// Two POSIX calls emscripten's libc leaves out without thread support. The sandbox asks for
// them only after a tilt sensor thread started, which never happens in the page (its sensor is
// the page's motion events), so they only report "not supported".
#include <pthread.h>
#include <sched.h>

#include <cerrno>

extern "C" int pthread_setschedparam(pthread_t, int, const struct sched_param*) { return ENOTSUP; }

extern "C" int sched_get_priority_max(int) {
    errno = ENOSYS;
    return -1;
}
