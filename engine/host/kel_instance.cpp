// One copy at a time. The first copy holds an flock on the lock file and listens on a
// Unix-domain socket beside it; a second copy finds the lock taken, connects to the socket and
// asks for the window to come to the front, then ends once the first copy answers. No process id
// is read or signalled: the holder of a lock may be any process (a stale id in the file may even
// name an unrelated one), and a socket's listener is written to only when the kernel says it runs
// as our user.
//
// The answer comes at the holder's next refresh, so a copy that asked while the holder was ending
// (its main loop left, its window about to close) gets none: the connection closes with the
// holder's process, and the asking copy takes the lock that is then free and runs. Without the
// answer it would have ended too, and the launch would have been lost.
#include "kel_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kel_platform.h"

static int lock_fd = -1;    // the held lock, -1 when none is held
static int listen_fd = -1;  // the lock holder's raise socket, -1 when there is none
static char listen_path[sizeof(sockaddr_un::sun_path)];
enum { MAX_ASKING = 8 };
static int asking[MAX_ASKING];  // connections of copies that asked, not yet answered
static int nasking = 0;
// How long a second copy waits for the holder's answer. A running holder answers within a
// refresh or two; one that is ending closes the connection as it ends. Only a holder that neither
// answers nor ends (stopped in a debugger, say) makes this run out: the request then counts as
// taken, as it will be once that holder runs again.
static const int ANSWER_WAIT_MS = 5000;

// name's file in the runtime folder: $XDG_RUNTIME_DIR/NAME.EXT, else TMPDIR (or /tmp)/NAME-UID.EXT.
static int runtimepath(const char* name, const char* ext, char* out, unsigned long outlen) {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    int n;
    if (runtime && runtime[0] == '/') {
        n = snprintf(out, outlen, "%s/%s.%s", runtime, name, ext);
    } else {
        const char* tmp = getenv("TMPDIR");
        if (!tmp || tmp[0] != '/') tmp = "/tmp";
        n = snprintf(out, outlen, "%s/%s-%u.%s", tmp, name, (unsigned)getuid(), ext);
    }
    return n > 0 && (unsigned long)n < outlen;
}

int kel_lockpath(const char* name, char* out, unsigned long outlen) { return runtimepath(name, "lock", out, outlen); }

int kel_socketpath(const char* name, char* out, unsigned long outlen) {
    // A socket's path must fit sockaddr_un.
    return runtimepath(name, "sock", out, outlen < sizeof(sockaddr_un::sun_path) ? outlen : sizeof(sockaddr_un::sun_path));
}

static int socketaddress(const char* name, sockaddr_un* addr) {
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    return kel_socketpath(name, addr->sun_path, sizeof addr->sun_path);
}

// 1 when the process at the other end of fd runs as our user.
static int peerisours(int fd) {
    struct ucred cred;
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred && cred.uid == getuid();
}

// The lock holder's side: a socket only our user can reach (mode 0600 in the runtime folder).
// Holding the lock makes any socket file already there a stale one of ours.
static void listenforraise(const char* name) {
    sockaddr_un addr;
    if (!socketaddress(name, &addr)) return;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    unlink(addr.sun_path);
    const mode_t mask = umask(0077);
    const int bound = bind(fd, (const sockaddr*)&addr, sizeof addr);
    umask(mask);
    if (bound != 0 || listen(fd, 8) != 0) {
        close(fd);
        return;
    }
    listen_fd = fd;
    memcpy(listen_path, addr.sun_path, sizeof listen_path);
}

// Tells an asking copy that the window came to the front, and closes its connection.
static void answer(int fd) {
    static const char raised[] = "raised\n";
    ssize_t sent = send(fd, raised, sizeof raised - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)sent;  // a copy that stopped waiting has gone: nothing to tell
    close(fd);
}

void kel_instance_poll() {
    if (listen_fd < 0) return;
    for (;;) {
        int c = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c < 0) return;
        // A connection is the request; its bytes are not needed.
        if (!peerisours(c)) {
            close(c);
            continue;
        }
        kel_raiserequest = 1;
        if (nasking < MAX_ASKING)
            asking[nasking++] = c;
        else
            answer(c);  // more copies than one refresh expects: told at once
    }
}

void kel_instance_answer() {
    for (int i = 0; i < nasking; i++) answer(asking[i]);
    nasking = 0;
}

// The second copy's side, one attempt: 1 when the lock holder took the request, 0 when the
// listener is not of our user (nothing is sent), -1 when nothing listens, -2 when the holder
// closed the connection unanswered (it is ending: the lock comes free).
static int askfirst(const sockaddr_un& addr) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, (const sockaddr*)&addr, sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    if (!peerisours(fd)) {
        close(fd);
        return 0;
    }
    static const char request[] = "raise\n";
    ssize_t sent = send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
    (void)sent;  // the connection itself is the request; a failed send shows as a closed connection below
    int result = 1;  // no answer in time: taken (see ANSWER_WAIT_MS)
    pollfd p = {fd, POLLIN, 0};
    int waited;
    while ((waited = poll(&p, 1, ANSWER_WAIT_MS)) < 0 && errno == EINTR) {
    }
    if (waited > 0) {
        char c;
        ssize_t n;
        while ((n = recv(fd, &c, 1, 0)) < 0 && errno == EINTR) {
        }
        result = n == 1 ? 1 : -2;  // an answer, or the end of the connection (or its reset)
    }
    close(fd);
    return result;
}

// Holds the lock from now on: the file is emptied and the socket opened.
static void becomeholder(const char* name, int fd) {
    // The file holds nothing: a process id left in it is never read.
    const bool emptied = ftruncate(fd, 0) == 0;
    (void)emptied;
    kel_instance_release();  // a lock taken earlier under another name (tests do that)
    lock_fd = fd;            // stays open: the lock lasts as long as the process
    listenforraise(name);
}

int kel_singleinstance(const char* name) {
    char path[4096];
    if (!kel_lockpath(name, path, sizeof path)) return 0;
    // The temporary folder is shared: a lock file planted there by someone else (a symbolic link
    // to another file, a file of another user) is not ours to truncate or lock.
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        close(fd);
        return 0;
    }
    sockaddr_un addr;
    const int addressed = socketaddress(name, &addr);
    // For about a second: the holder may be starting (it listens moments after taking the lock)
    // or ending (it lets go of the lock as it ends: this copy then runs).
    int asked = -1;
    for (int attempt = 0; attempt < 20; attempt++) {
        // A holder that closed the connection unanswered let go of the lock just before: at once.
        if (attempt && asked != -2) usleep(50000);
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            becomeholder(name, fd);
            return 0;
        }
        asked = addressed ? askfirst(addr) : -1;
        if (asked >= 0) {
            close(fd);
            return asked ? 1 : 2;
        }
    }
    close(fd);
    return 2;
}

void kel_instance_release() {
    // The lock goes before the connections: a copy that asked and sees its connection close
    // finds the lock free at once.
    if (listen_fd >= 0) unlink(listen_path);
    if (lock_fd >= 0) close(lock_fd);
    if (listen_fd >= 0) close(listen_fd);
    for (int i = 0; i < nasking; i++) close(asking[i]);
    nasking = 0;
    listen_fd = lock_fd = -1;
}
