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

int kel_foldername(const char* path, char* out, size_t outlen) {
    const char* slash = strrchr(path, '/');
    const size_t n = slash ? (size_t)(slash - path) + 1 : 0;
    if (n >= outlen) {
        errno = ENAMETOOLONG;
        return 0;
    }
    memcpy(out, path, n);
    out[n] = 0;
    return 1;
}

int kel_joinpath(char* out, size_t outlen, const char* a, const char* b) {
    const size_t alen = strlen(a);
    if (alen > 0 && a[alen - 1] == '/' && b[0] == '/') b++;
    const int n = snprintf(out, outlen, "%s%s", a, b);
    return n >= 0 && (size_t)n < outlen;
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

// True when the caller's fault switch fails this step.
static bool faulted(const kel_replacement& how) { return how.fault && how.fault(); }

// A new temporary file in folder, never an existing file or a link (O_EXCL), its name into out;
// the descriptor, or -1 with errno set.
static int createtemp(const char* folder, const kel_replacement& how, char* out, size_t outlen) {
    static std::atomic<unsigned> counter{0};  // the clip encoder's thread writes too
    if (faulted(how)) return -1;
    for (int attempt = 0; attempt < 100; attempt++) {
        const int n = snprintf(out, outlen, "%s%s%ld-%u", folder, how.prefix, (long)getpid(), counter++);
        if (n < 0 || (size_t)n >= outlen) {
            errno = ENAMETOOLONG;
            return -1;
        }
        const int fd = open(out, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

kel_replaced kel_replacefile(const char* target, const kel_replacement& how, bool (*write)(FILE* f, void* ctx),
                             void* ctx) {
    char folder[PATH_MAX], temp[PATH_MAX];
    if (how.made) memset(how.made, 0, sizeof *how.made);
    if (!kel_foldername(target, folder, sizeof folder)) return KEL_NO_TEMPFILE;
    const int fd = createtemp(folder, how, temp, sizeof temp);
    if (fd < 0) return KEL_NO_TEMPFILE;
    // A new file starts from the user's default mode; a replaced one keeps the old file's mode.
    if (how.old) (void)fchmod(fd, how.old->st_mode & 07777);
    if (how.made && fstat(fd, how.made) != 0) memset(how.made, 0, sizeof *how.made);
    FILE* f = fdopen(fd, "wb");
    int why = errno;
    bool ok = f != nullptr;
    if (ok) {
        errno = 0;
        ok = write(f, ctx) && fflush(f) == 0 && (!how.sync || (!faulted(how) && fsync(fileno(f)) == 0));
        why = errno ? errno : EIO;
    }
    if (f) {
        const bool fault = faulted(how);
        if (fault && ok) ok = false, why = errno;
        if (fclose(f) != 0 && ok) ok = false, why = errno;
    } else {
        close(fd);
    }
    if (ok && (faulted(how) || !kel_renamefile(temp, target, how.noreplace))) ok = false, why = errno;
    if (!ok) {
        if (!faulted(how)) unlink(temp);
        errno = why;
        return KEL_NOT_REPLACED;
    }
    // Makes the rename itself durable; the new file is in place whatever happens here.
    const int dir = how.sync ? open(folder[0] ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (dir >= 0) {
        (void)fsync(dir);
        close(dir);
    }
    return KEL_REPLACED;
}

static const char kPicturePrefix[] = ".tiltpicture-";

static int writefile(const char* path, int noreplace, bool sync, bool (*write)(FILE* f, void* ctx), void* ctx) {
    char target[PATH_MAX];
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
    const kel_replacement how = {kPicturePrefix, noreplace, sync, exists ? &old : nullptr, nullptr, nullptr};
    return kel_replacefile(target, how, write, ctx) == KEL_REPLACED;
}

int kel_writefile(const char* path, int noreplace, bool (*write)(FILE* f, void* ctx), void* ctx) {
    return writefile(path, noreplace, true, write, ctx);
}

int kel_writefileunsynced(const char* path, bool (*write)(FILE* f, void* ctx), void* ctx) {
    return writefile(path, 0, false, write, ctx);
}

// True when [from, to) is a non-empty run of decimal digits.
static bool digits(const char* from, const char* to) {
    if (from >= to) return false;
    for (const char* p = from; p < to; p++)
        if (*p < '0' || *p > '9') return false;
    return true;
}

long kel_temppid(const char* name, const char* prefix) {
    const size_t pre = strlen(prefix);
    if (strncmp(name, prefix, pre) != 0) return -1;
    const char* dash = strchr(name + pre, '-');
    if (!dash || !digits(name + pre, dash) || !digits(dash + 1, name + strlen(name))) return -1;
    return strtol(name + pre, nullptr, 10);
}

bool kel_writergone(long pid) {
    if (pid <= 0 || pid > INT_MAX) return false;
    if (pid == (long)getpid()) return true;
    return kill((pid_t)pid, 0) != 0 && errno == ESRCH;
}

int kel_removestale(const char* folder, long (*writer)(const char* name)) {
    DIR* d = opendir(folder[0] ? folder : ".");
    if (!d) return 0;
    int removed = 0;
    char path[PATH_MAX + 256];
    const size_t len = strlen(folder);
    const char* sep = len && folder[len - 1] != '/' ? "/" : "";
    for (struct dirent* e; (e = readdir(d)) != nullptr;) {
        if (!kel_writergone(writer(e->d_name))) continue;
        if (snprintf(path, sizeof path, "%s%s%s", folder, sep, e->d_name) >= (int)sizeof path) continue;
        struct stat st;
        if (lstat(path, &st) == 0 && S_ISREG(st.st_mode) && unlink(path) == 0) removed++;
    }
    closedir(d);
    return removed;
}

static long picturewriter(const char* name) { return kel_temppid(name, kPicturePrefix); }

int kel_removestaletemps(const char* folder) { return kel_removestale(folder, picturewriter); }
