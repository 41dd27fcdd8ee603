// Files written whole or not at all (see kel_safewrite.h).
#include "kel_safewrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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

static const char kTempPrefix[] = ".tiltpicture-";

static int writefile(const char* path, int noreplace, bool sync, bool (*write)(FILE* f, void* ctx), void* ctx) {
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
        snprintf(temp, sizeof temp, "%s%s%ld-%u", folder, kTempPrefix, (long)getpid(), counter++);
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
    bool ok = write(f, ctx) && fflush(f) == 0 && (!sync || fsync(fileno(f)) == 0);
    int why = errno ? errno : EIO;
    if (fclose(f) != 0 && ok) ok = false, why = errno;
    if (ok && !kel_renamefile(temp, target, noreplace)) ok = false, why = errno;
    if (!ok) {
        unlink(temp);
        errno = why;
        return 0;
    }
    // Makes the rename itself durable; the new file is in place whatever happens here.
    const int dir = sync ? open(folder[0] ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (dir >= 0) {
        (void)fsync(dir);
        close(dir);
    }
    return 1;
}

int kel_writefile(const char* path, int noreplace, bool (*write)(FILE* f, void* ctx), void* ctx) {
    return writefile(path, noreplace, true, write, ctx);
}

int kel_writefileunsynced(const char* path, bool (*write)(FILE* f, void* ctx), void* ctx) {
    return writefile(path, 0, false, write, ctx);
}

// The writer's pid in a temporary file's name ".tiltpicture-PID-N"; -1 for any other name.
static long temppid(const char* name) {
    const size_t pre = sizeof kTempPrefix - 1;
    if (strncmp(name, kTempPrefix, pre) != 0) return -1;
    const char* p = name + pre;
    long pid = 0;
    for (; *p >= '0' && *p <= '9' && pid < INT_MAX; p++) pid = pid * 10 + (*p - '0');
    if (p == name + pre || *p != '-' || pid > INT_MAX || !p[1]) return -1;
    for (const char* q = p + 1; *q; q++)
        if (*q < '0' || *q > '9') return -1;
    return pid;
}

int kel_removestaletemps(const char* folder) {
    DIR* d = opendir(folder[0] ? folder : ".");
    if (!d) return 0;
    int removed = 0;
    char path[PATH_MAX + 256];
    const size_t len = strlen(folder);
    const char* sep = len && folder[len - 1] != '/' ? "/" : "";
    for (struct dirent* e; (e = readdir(d)) != nullptr;) {
        const long pid = temppid(e->d_name);
        // Our own pid counts as gone: at start this copy has written nothing.
        if (pid <= 0 || (pid != (long)getpid() && !(kill((pid_t)pid, 0) != 0 && errno == ESRCH))) continue;
        if (snprintf(path, sizeof path, "%s%s%s", folder, sep, e->d_name) >= (int)sizeof path) continue;
        struct stat st;
        if (lstat(path, &st) == 0 && S_ISREG(st.st_mode) && unlink(path) == 0) removed++;
    }
    closedir(d);
    return removed;
}
