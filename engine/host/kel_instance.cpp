// One copy at a time. The first copy holds an flock on the lock file and writes its process id
// into it; a second copy finds the lock taken, sends that process SIGUSR1 (which raises its
// window) and ends.
#include "kel_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kel_platform.h"

int kel_lockpath(const char* name, char* out, unsigned long outlen) {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    int n;
    if (runtime && runtime[0] == '/') {
        n = snprintf(out, outlen, "%s/%s.lock", runtime, name);
    } else {
        const char* tmp = getenv("TMPDIR");
        if (!tmp || tmp[0] != '/') tmp = "/tmp";
        n = snprintf(out, outlen, "%s/%s-%u.lock", tmp, name, (unsigned)getuid());
    }
    return n > 0 && (unsigned long)n < outlen;
}

static void raisefirst(int fd) {
    char text[32] = "";
    ssize_t got = pread(fd, text, sizeof text - 1, 0);
    if (got <= 0) return;
    text[got] = 0;
    long pid = strtol(text, nullptr, 10);
    if (pid > 1) kill((pid_t)pid, SIGUSR1);
}

static void onraise(int) { kel_raiserequest = 1; }

// SIGUSR1 would end the process by default: the handler must be in place before the pid is
// published, or a second copy started moments after this one kills it.
static void catchraise() {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onraise;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, nullptr);
}

int kel_singleinstance(const char* name) {
    char path[4096];
    if (!kel_lockpath(name, path, sizeof path)) return 0;
    // The temporary folder is shared: a lock file planted there by someone else (a symbolic link
    // to another file, a file of another user) is not ours to truncate, lock or take a pid from.
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        close(fd);
        return 0;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        raisefirst(fd);
        close(fd);
        return 1;
    }
    catchraise();
    char text[32];
    int n = snprintf(text, sizeof text, "%ld\n", (long)getpid());
    // The id only serves the raise request: the lock holds whether or not it got written.
    const bool written = ftruncate(fd, 0) == 0 && pwrite(fd, text, (size_t)n, 0) == n;
    (void)written;
    return 0;  // fd stays open: the lock lasts as long as the process
}
