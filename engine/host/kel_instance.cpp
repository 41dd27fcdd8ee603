// One copy at a time. The first copy holds an flock on the lock file and listens on a
// Unix-domain socket beside it; a second copy finds the lock taken, connects to the socket and
// asks for the window to come to the front, then ends once the first copy answers. No process id
// is read or signalled: the holder of a lock may be any process (a stale id in the file may even
// name an unrelated one), and a socket's listener is written to only when the kernel says it runs
// as our user.
//
// The answer comes once the holder has gone through a whole refresh after the one that took the
// request, so a copy that asked while the holder was ending (its window closed, its quit button
// pressed, its main loop left) gets none: a quit that came before the request, even one still
// unread in the window system's queue, is taken and acted on before that refresh ends. The
// connection then closes with the holder's process, after its locks are let go, and the asking
// copy takes the free lock and runs. Without that it would have ended too, and the launch would
// have been lost.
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

#include "kel_host.h"
#include "kel_platform.h"

static int lock_fd = -1;    // the held lock, -1 when none is held
static int listen_fd = -1;  // the lock holder's raise socket, -1 when there is none
static int folder_fd = -1;  // the scene folder's lock, -1 when none is held
static char listen_path[sizeof(sockaddr_un::sun_path)];
static char why[6000];      // what kel_singleinstance or kel_folderlock found, for the user
enum { MAX_ASKING = 8 };
static int asking[MAX_ASKING];          // connections of copies that asked, not yet answered
static unsigned askedat[MAX_ASKING];    // the refresh that took each
static int nasking = 0;
static unsigned refreshes = 0;          // kel_instance_answer calls: the holder's refreshes
// How long a second copy waits for the holder's answer. A running holder answers within a
// refresh or two; one that is ending closes the connection as it ends. Only a holder that neither
// answers nor ends (stopped in a debugger, say) makes this run out: the request then counts as
// taken, as it will be once that holder runs again.
static const int ANSWER_WAIT_MS = 5000;

// The places a lock and its socket may live, in the order they are tried: the runtime folder
// ($XDG_RUNTIME_DIR), TMPDIR (or /tmp) with the user's id in the names, and a folder of the
// user's own in TMPDIR for when the names there are taken by someone else.
enum { PLACE_RUNTIME, PLACE_TMP, PLACE_PRIVATE, PLACES };

static const char* tmpfolder() {
    const char* tmp = getenv("TMPDIR");
    return tmp && tmp[0] == '/' ? tmp : "/tmp";
}

// name's file at a place, NAME.EXT or NAME-UID.EXT; 0 when the place does not apply or the path
// does not fit.
static int placepath(int place, const char* name, const char* ext, char* out, unsigned long outlen) {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    const unsigned uid = (unsigned)getuid();
    int n = -1;
    if (place == PLACE_RUNTIME && runtime && runtime[0] == '/')
        n = snprintf(out, outlen, "%s/%s.%s", runtime, name, ext);
    else if (place == PLACE_TMP)
        n = snprintf(out, outlen, "%s/%s-%u.%s", tmpfolder(), name, uid, ext);
    else if (place == PLACE_PRIVATE)
        n = snprintf(out, outlen, "%s/%s-%u/%s.%s", tmpfolder(), name, uid, name, ext);
    return n > 0 && (unsigned long)n < outlen;
}

// The private folder exists as a folder of ours that no one else can enter (made when missing).
static int privatefolder(const char* name) {
    char folder[4096];
    const int n = snprintf(folder, sizeof folder, "%s/%s-%u", tmpfolder(), name, (unsigned)getuid());
    if (n <= 0 || (size_t)n >= sizeof folder) return 0;
    mkdir(folder, 0700);
    return KEL_OwnFolder(folder);
}

int kel_lockpath(const char* name, char* out, unsigned long outlen) {
    return placepath(getenv("XDG_RUNTIME_DIR") && getenv("XDG_RUNTIME_DIR")[0] == '/' ? PLACE_RUNTIME : PLACE_TMP,
                     name, "lock", out, outlen);
}

// The socket address at a place; 0 when the place does not apply or its path does not fit a
// socket address.
static int socketaddress(int place, const char* name, sockaddr_un* addr) {
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    return placepath(place, name, "sock", addr->sun_path, sizeof addr->sun_path);
}

// 1 when the process at the other end of fd runs as our user.
static int peerisours(int fd) {
    struct ucred cred;
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred && cred.uid == getuid();
}

// The lock holder's side: a socket only our user can reach (mode 0600), at the first place from
// the lock's own where one can be bound. Holding the lock makes any socket file already at our
// names a stale one of ours; anything else there (a folder, say) is left, and the next place
// tried. 0 when none could be bound.
static int listenforraise(const char* name, int from) {
    for (int place = from; place < PLACES; place++) {
        sockaddr_un addr;
        if (!socketaddress(place, name, &addr)) continue;
        if (place == PLACE_PRIVATE && !privatefolder(name)) continue;
        struct stat st;
        if (lstat(addr.sun_path, &st) == 0 && S_ISSOCK(st.st_mode)) unlink(addr.sun_path);
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return 0;
        const mode_t mask = umask(0077);
        const int bound = bind(fd, (const sockaddr*)&addr, sizeof addr);
        umask(mask);
        if (bound != 0 || listen(fd, 8) != 0) {
            close(fd);
            continue;
        }
        listen_fd = fd;
        memcpy(listen_path, addr.sun_path, sizeof listen_path);
        return 1;
    }
    return 0;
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
    // Nearly every pump finds no one asking: a look first spares accept4 the socket it would make
    // and drop again each frame.
    pollfd p = {listen_fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    // A bounded number a pump, and no more than wait for their answers: a stream of connections
    // can never hold the frame; the rest wait in the backlog for the next pumps. None is answered
    // here: the holder may be about to end (see kel_instance_answer).
    for (int taken = 0; taken < MAX_ASKING && nasking < MAX_ASKING; taken++) {
        int c = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c < 0) return;
        // A connection is the request; its bytes are not needed.
        if (!peerisours(c)) {
            close(c);
            continue;
        }
        kel_raiserequest = 1;
        askedat[nasking] = refreshes;
        asking[nasking++] = c;
    }
}

void kel_instance_answer() {
    refreshes++;
    // Only the requests taken before the last refresh: everything pumped in it (a closed window,
    // a press on the quit button) has been acted on, and the holder went on.
    int kept = 0;
    for (int i = 0; i < nasking; i++) {
        if (refreshes - askedat[i] >= 2) {
            answer(asking[i]);
        } else {
            askedat[kept] = askedat[i];
            asking[kept++] = asking[i];
        }
    }
    nasking = kept;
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

// Asks at every place in turn: the first copy of ours that takes the request decides (a listener
// of another user at a place is passed over); otherwise -2 when a holder closed the connection
// unanswered (it is ending), 0 when only another user's listener was found, else -1.
static int askanywhere(const char* name) {
    int result = -1;
    for (int place = 0; place < PLACES; place++) {
        sockaddr_un addr;
        if (!socketaddress(place, name, &addr)) continue;
        const int r = askfirst(addr);
        if (r == 1) return 1;
        if (r == -2 || (r == 0 && result == -1)) result = r;
    }
    return result;
}

// Why no copy answered though the lock at lock is held, for the user.
static void explainsilence(const char* name, const char* lock) {
    char sockets[600] = "";
    size_t used = 0;
    for (int place = 0; place < PLACES; place++) {
        sockaddr_un addr;
        char path[4096];
        if (!placepath(place, name, "sock", path, sizeof path)) continue;
        struct stat st;
        const char* what = !socketaddress(place, name, &addr) ? "too long for a socket"
                           : lstat(path, &st) != 0        ? nullptr
                           : !S_ISSOCK(st.st_mode)        ? "not a socket"
                                                          : "nothing listens";
        if (!what) continue;
        const int n = snprintf(sockets + used, sizeof sockets - used, "%s%s %s", used ? ", " : "", path, what);
        if (n > 0 && used + (size_t)n < sizeof sockets) used += (size_t)n;
    }
    snprintf(why, sizeof why,
             "another process of this user holds the one-copy lock %s but takes no raise requests%s%s%s: not starting",
             lock, used ? " (" : "", sockets, used ? ")" : "");
}

// Holds the lock from now on: the file is emptied and the socket opened.
static void becomeholder(const char* name, int fd, int place) {
    // The file holds nothing: a process id left in it is never read.
    const bool emptied = ftruncate(fd, 0) == 0;
    (void)emptied;
    kel_instance_release();  // a lock taken earlier under another name (tests do that)
    lock_fd = fd;            // stays open: the lock lasts as long as the process
    listenforraise(name, place);
}

// The lock file at a place, opened; -1 when the place cannot hold it. The temporary folder is
// shared: a lock file planted there by someone else (a symbolic link to another file, a file of
// another user) is not ours to truncate or lock.
static int openlock(int place, const char* name, char* path, size_t pathlen) {
    if (!placepath(place, name, "lock", path, pathlen)) return -1;
    if (place == PLACE_PRIVATE && !privatefolder(name)) return -1;
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

int kel_singleinstance(const char* name) {
    char path[4096];
    why[0] = 0;
    // The first place where the lock file can be opened holds it: a runtime folder that is
    // missing or not writable, or a planted file, moves the lock on to the next.
    int fd = -1, place = 0;
    for (; place < PLACES && fd < 0; place++) fd = openlock(place, name, path, sizeof path);
    if (fd < 0) return 0;  // nowhere: the scene folder's lock (kel_folderlock) still keeps copies apart
    place--;
    // For about a second: the holder may be starting (it listens moments after taking the lock)
    // or ending (it lets go of the lock as it ends: this copy then runs).
    int asked = -1;
    for (int attempt = 0; attempt < 20; attempt++) {
        // A holder that closed the connection unanswered let go of the lock just before: at once.
        if (attempt && asked != -2) usleep(50000);
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            becomeholder(name, fd, place);
            return 0;
        }
        asked = askanywhere(name);
        if (asked >= 0) {
            close(fd);
            if (asked == 0) snprintf(why, sizeof why, "a process of another user listens for this program's raise "
                                                      "requests: not starting");
            return asked ? 1 : 2;
        }
    }
    close(fd);
    explainsilence(name, path);
    return 2;
}

const char* kel_instance_why() { return why; }

int kel_folderlock(const char* folder) {
    why[0] = 0;
    int fd = open(folder[0] ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 1;  // no folder to keep a world in: nothing to keep apart
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        snprintf(why, sizeof why, "another copy keeps its world in %s: not starting", folder);
        return 0;
    }
    if (folder_fd >= 0) close(folder_fd);
    folder_fd = fd;
    return 1;
}

void kel_instance_release() {
    // The locks go before the connections, the scene folder's first: a copy that asked and sees
    // its connection close finds both free at once (it takes the folder's right after the
    // one-copy lock).
    if (folder_fd >= 0) close(folder_fd);
    if (listen_fd >= 0) unlink(listen_path);
    if (lock_fd >= 0) close(lock_fd);
    if (listen_fd >= 0) close(listen_fd);
    for (int i = 0; i < nasking; i++) close(asking[i]);
    nasking = 0;
    listen_fd = lock_fd = folder_fd = -1;
}
