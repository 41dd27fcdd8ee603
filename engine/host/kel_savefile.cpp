// Crash-safe writing of a new file: temporary file, fsync, rename into place.
#include "kel_savefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

// A temporary name beside path: ".tiltsave-PID-cN" in its folder (short, so that any name fits;
// the pid tells whose it is).
static int tempname(const char* path, char* out, size_t outlen) {
    static std::atomic<unsigned> counter{0};
    const char* slash = strrchr(path, '/');
    const int folder = slash ? (int)(slash - path) + 1 : 0;
    const int n = snprintf(out, outlen, "%.*s.tiltsave-%ld-c%u", folder, path, (long)getpid(), counter++);
    return n > 0 && (size_t)n < outlen;
}

static int writeall(int fd, const void* data, size_t len) {
    const char* p = (const char*)data;
    while (len > 0) {
        const ssize_t n = write(fd, p, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return 0;
        }
        p += n;
        len -= (size_t)n;
    }
    return 1;
}

// Moves from to to; with noreplace never over an existing name.
static int movefile(const char* from, const char* to, int noreplace) {
    if (!noreplace) return rename(from, to) == 0;
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 1;
    if (errno != EINVAL && errno != ENOSYS) return 0;
#endif
    // A file system without renameat2's flag: a hard link is as exclusive; where links are not
    // supported either (the browser's memory file system), this program alone writes the folder.
    if (link(from, to) == 0) {
        unlink(from);
        return 1;
    }
    if (errno == EEXIST) return 0;
    struct stat st;
    if (lstat(to, &st) == 0) {
        errno = EEXIST;
        return 0;
    }
    return rename(from, to) == 0;
}

int kel_savefile(const char* path, const KEL_FileChunk* chunks, int count, int noreplace, int* err) {
    char temp[4200];
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; attempt++) {
        if (!tempname(path, temp, sizeof temp)) {
            *err = ENAMETOOLONG;
            return 0;
        }
        fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        *err = errno;
        return 0;
    }
    int ok = 1;
    for (int k = 0; ok && k < count; k++) ok = writeall(fd, chunks[k].data, chunks[k].len);
    if (ok) ok = fsync(fd) == 0;
    int why = ok ? 0 : errno;
    if (close(fd) != 0 && ok) ok = 0, why = errno;
    if (ok && !movefile(temp, path, noreplace)) ok = 0, why = errno;
    if (!ok) {
        unlink(temp);
        *err = why ? why : EIO;
        return 0;
    }
    // The rename itself made durable (best effort: the file is in place whatever happens here).
    char folder[4200];
    const char* slash = strrchr(path, '/');
    snprintf(folder, sizeof folder, "%.*s", slash ? (int)(slash - path) + 1 : 1, slash ? path : ".");
    const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)fsync(dir);
        close(dir);
    }
    return 1;
}
