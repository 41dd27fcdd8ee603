// Files written whole or not at all (see kel_safewrite.h).
#include "kel_safewrite.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// The folder part of path, up to and including its last '/' (empty for none).
static int foldername(const char* path, char* out, size_t outlen) {
    const char* slash = strrchr(path, '/');
    const size_t n = slash ? (size_t)(slash - path) + 1 : 0;
    if (n >= outlen) return 0;
    memcpy(out, path, n);
    out[n] = 0;
    return 1;
}

// With noreplace the rename fails when the target exists (errno EEXIST); file systems without that
// option (and the browser build, where this program alone writes its files) look first.
int kel_renamefile(const char* from, const char* to, int noreplace) {
    if (noreplace) {
#ifdef RENAME_NOREPLACE
        if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 1;
        if (errno != EINVAL && errno != ENOSYS) return 0;
#endif
        struct stat st;
        if (lstat(to, &st) == 0 || errno != ENOENT) {
            errno = EEXIST;
            return 0;
        }
    }
    return rename(from, to) == 0;
}

int kel_writefile(const char* path, int noreplace, bool (*write)(FILE* f, void* ctx), void* ctx) {
    char target[PATH_MAX], folder[PATH_MAX], temp[PATH_MAX + 64];
    struct stat old;
    const bool exists = stat(path, &old) == 0;
    if (exists && (noreplace || !S_ISREG(old.st_mode))) {
        errno = noreplace ? EEXIST : EINVAL;
        return 0;
    }
    // An existing file is replaced in its own folder (through a link, where the link leads).
    if (exists ? !realpath(path, target) : snprintf(target, sizeof target, "%s", path) >= (int)sizeof target) {
        if (!exists) errno = ENAMETOOLONG;
        return 0;
    }
    if (!foldername(target, folder, sizeof folder)) {
        errno = ENAMETOOLONG;
        return 0;
    }
    static std::atomic<unsigned> counter{0};  // the clip encoder's thread writes too
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
        snprintf(temp, sizeof temp, "%s.tiltpicture-%ld-%u", folder, (long)getpid(), counter++);
        fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST) return 0;
    }
    if (fd < 0) return 0;
    if (exists) (void)fchmod(fd, old.st_mode & 07777);
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        const int why = errno;
        close(fd);
        unlink(temp);
        errno = why;
        return 0;
    }
    errno = 0;
    bool ok = write(f, ctx) && fflush(f) == 0 && fsync(fileno(f)) == 0;
    int why = errno ? errno : EIO;
    if (fclose(f) != 0 && ok) ok = false, why = errno;
    if (ok && !kel_renamefile(temp, target, noreplace)) ok = false, why = errno;
    if (!ok) {
        unlink(temp);
        errno = why;
        return 0;
    }
    // Makes the rename itself durable; the new file is in place whatever happens here.
    const int dir = open(folder[0] ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)fsync(dir);
        close(dir);
    }
    return 1;
}
