// Crash-safe writing: a temporary file beside the target, synced and renamed over it; the
// in-place rewrite where only the file is writable; stale temporary files of killed saves.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fat.h"
#include "fat_io.h"

// Temporary files are ".tiltsave-PID-N" in the target's folder: short whatever the scene's name
// (a 255-byte name leaves no room for a suffix), and the writer's pid tells a stale one (its
// writer no longer runs) from one another copy is writing right now.
static const char kTempPrefix[] = ".tiltsave-";

// The folder part of path, up to and including its last '/' (empty for none), into out.
static bool fat_dirname(const char* path, char* out, size_t outlen) {
    const char* slash = std::strrchr(path, '/');
    const size_t n = slash != nullptr ? (size_t)(slash - path) + 1 : 0;
    if (n >= outlen) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(out, path, n);
    out[n] = '\0';
    return true;
}

// The file path names once symbolic links are followed, into out. A missing file keeps the name
// that names it, so a dangling link is written through. false (errno set) for a loop or a path
// too long.
static bool fat_resolve(const char* path, char* out, size_t outlen) {
    if ((size_t)std::snprintf(out, outlen, "%s", path) >= outlen) {
        errno = ENAMETOOLONG;
        return false;
    }
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(out, &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char link[FAT_PATH_LEN], folder[FAT_PATH_LEN] = "";
        const ssize_t n = readlink(out, link, sizeof link);
        if (n < 0) return false;
        if ((size_t)n >= sizeof link) {
            errno = ENAMETOOLONG;
            return false;
        }
        link[n] = '\0';
        if (link[0] != '/' && !fat_dirname(out, folder, sizeof folder)) return false;
        const int len = std::snprintf(out, outlen, "%s%s", folder, link);
        if (len < 0 || (size_t)len >= outlen) {
            errno = ENAMETOOLONG;
            return false;
        }
    }
    errno = ELOOP;
    return false;
}

// A new temporary file in folder, never an existing file or a link (O_EXCL), its name into out;
// the descriptor, or -1 with errno set.
static int fat_createtemp(const char* folder, char* out, size_t outlen) {
    static unsigned counter;
    if (fat_injected()) return -1;
    for (int attempt = 0; attempt < 100; attempt++) {
        const int n = std::snprintf(out, outlen, "%s%s%ld-%u", folder, kTempPrefix, (long)getpid(), counter++);
        if (n < 0 || (size_t)n >= outlen) {
            errno = ENAMETOOLONG;
            return -1;
        }
        const int fd = open(out, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

static FILE* fat_stream(int fd) {
    FILE* f = fdopen(fd, "wb");
    if (f == nullptr) close(fd);
    return f;
}

static bool fat_writechunks(FILE* f, const FatChunk* chunks, int count) {
    for (int k = 0; k < count; k++)
        if (chunks[k].len > 0 && !fat_fwrite(chunks[k].data, chunks[k].len, f)) return false;
    return fat_fflush(f);
}

// Makes the rename itself durable. Best effort: the new file is in place whatever happens here.
static void fat_syncfolder(const char* folder) {
    const int fd = open(folder[0] != '\0' ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fsync(fd);
    close(fd);
}

// The space for a rewrite, reserved before the first byte of the old file changes (fat_io.h).
static bool fat_reserve(int fd, off_t len) {
    if (fat_injected()) return false;
    return fat_reserveblocks(fd, len);
}

static const char kNotRegular[] = "Not a regular file";
static const char kNotOwn[] = "Not the file this program wrote";

static bool fat_sameid(const struct stat& st, const FatFileId* id) {
    return id->dev == st.st_dev && id->ino == st.st_ino;
}

static FatFileId fat_lastid;

bool fat_rewrite(int fd, const uint8_t* bytes, size_t len, bool* touched) {
    *touched = fat_rewritereserve(fd, len);  // past it every step (a write, the cut) may change the file
    return *touched && fat_rewritebytes(fd, bytes, len);
}

bool fat_rewritereserve(int fd, size_t len) { return fat_reserve(fd, (off_t)len); }

bool fat_rewritebytes(int fd, const uint8_t* bytes, size_t len) {
    bool ok = true;
    for (size_t done = 0; ok && done < len;) {
        const ssize_t n = pwrite(fd, bytes + done, len - done, (off_t)done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (n == 0) errno = ENOSPC;
        if (ok) done += (size_t)n;
    }
    return ok && ftruncate(fd, (off_t)len) == 0 && !fat_injected() && fsync(fd) == 0;
}

// Rewrites an existing file through its own descriptor, for a folder that is not writable
// holding a file that is. Only a regular file is rewritten (with own, only that one, the name
// itself, no link followed), opened without waiting: a FIFO there would hold the open for ever.
// The space is reserved first, so a full disk shows before a byte changes; then the new bytes go
// into a journal (fat_journalbegin), which the next start finishes the rewrite from if a kill
// cuts it short; without a state folder (or with a file that cannot be read) the rewrite goes on
// without one. A rewrite that failed before changing a byte drops its journal and leaves the old
// file as it was; one that failed later keeps it, so the next start completes the file rather
// than leave it half old, half new.
static bool fat_writeinplace(const char* path, const FatChunk* chunks, int count, const FatFileId* own) {
    if (fat_injected()) return false;
    const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (own != nullptr ? O_NOFOLLOW : 0);
    int fd = open(path, O_RDWR | flags);  // read too: the journal keeps what the file holds now
    if (fd < 0 && errno == EACCES) fd = open(path, O_WRONLY | flags);
    if (fd < 0) return errno == ENXIO || errno == ELOOP ? fat_fail(own != nullptr ? kNotOwn : kNotRegular) : false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (own != nullptr && !fat_sameid(st, own))) {
        close(fd);
        return fat_fail(own != nullptr ? kNotOwn : kNotRegular);
    }
    size_t total = 0;
    for (int k = 0; k < count; k++) total += chunks[k].len;
    uint8_t* all = (uint8_t*)std::malloc(total > 0 ? total : 1);
    bool ok = all != nullptr;
    if (!ok) errno = ENOMEM;
    for (size_t k = 0, at = 0; ok && k < (size_t)count; at += chunks[k].len, k++) {
        ok = !fat_injected();
        if (ok && chunks[k].len > 0) std::memcpy(all + at, chunks[k].data, chunks[k].len);
    }
    char journal[FAT_PATH_LEN + 64] = "";
    const bool touched = ok && fat_rewritereserve(fd, total);
    if (touched) {
        const int why = errno;
        (void)fat_journalbegin(fd, path, all, total, journal, sizeof journal);
        errno = why;
    }
    ok = touched && fat_rewritebytes(fd, all, total);
    std::free(all);
    if (!ok) fat_fail(nullptr);  // before closing can change errno
    if (close(fd) != 0 && ok) ok = fat_fail(nullptr);
    if (ok || !touched) fat_journalend(journal);
    if (ok) fat_lastid = {st.st_dev, st.st_ino};
    return ok;
}

FatResult Fat_WriteFile(const char* path, const FatChunk* chunks, int count, bool noreplace, const FatFileId* own) {
    fat_begin(path);
    char target[FAT_PATH_LEN], folder[FAT_PATH_LEN], temp[FAT_PATH_LEN];
    // The file to replace: the one the path names, or with own the name itself.
    const bool resolved = own != nullptr ? (size_t)std::snprintf(target, sizeof target, "%s", path) < sizeof target
                                         : fat_resolve(path, target, sizeof target);
    if (!resolved || !fat_dirname(target, folder, sizeof folder)) {
        if (!resolved && own != nullptr) errno = ENAMETOOLONG;
        fat_fail(nullptr);
        return FAT_FAILED;
    }
    struct stat old;
    const bool exists = (own != nullptr ? lstat(target, &old) : stat(target, &old)) == 0;
    // Only a regular file is replaced: a FIFO, a device or a socket at a scene's name is no scene.
    if (exists && !S_ISREG(old.st_mode) && !S_ISDIR(old.st_mode)) {
        fat_fail(own != nullptr ? kNotOwn : kNotRegular);
        return FAT_FAILED;
    }
    if (exists && own != nullptr && !noreplace && (!S_ISREG(old.st_mode) || !fat_sameid(old, own))) {
        fat_fail(kNotOwn);
        return FAT_FAILED;
    }
    const int fd = fat_createtemp(folder, temp, sizeof temp);
    if (fd < 0) {
        const int why = errno;
        if ((why == EACCES || why == EPERM) && exists && !noreplace) {
            if (fat_writeinplace(target, chunks, count, own)) return fat_result = FAT_IN_PLACE;
            if (fat_result == FAT_FAILED) return FAT_FAILED;
            errno = why;  // the file cannot be opened either: the folder's refusal is the reason
        }
        fat_fail(nullptr);
        return FAT_FAILED;
    }
    // A new file starts from the user's default mode; a replaced one keeps the old file's mode.
    if (exists) (void)fchmod(fd, old.st_mode & 07777);
    struct stat made;
    const bool identified = fstat(fd, &made) == 0;
    FILE* f = fat_stream(fd);
    bool ok = f != nullptr && fat_writechunks(f, chunks, count) && fat_fsync(f);
    if (!ok) fat_fail(nullptr);
    if (f != nullptr && !fat_fclose(f)) ok = fat_fail(nullptr);
    if (ok && !fat_rename(temp, target, noreplace)) ok = fat_fail(nullptr);
    if (!ok) {
        fat_remove(temp);
        return FAT_FAILED;
    }
    fat_lastid = identified ? FatFileId{made.st_dev, made.st_ino} : FatFileId{};
    fat_syncfolder(folder);
    return FAT_OK;
}

FatFileId Fat_LastFileId() { return fat_lastid; }

bool fat_writewhole(const char* folder, const char* target, const FatChunk* chunks, int count) {
    char temp[FAT_PATH_LEN + 64];
    const int fd = fat_createtemp(folder, temp, sizeof temp);
    if (fd < 0) return false;
    FILE* f = fat_stream(fd);
    bool ok = f != nullptr && fat_writechunks(f, chunks, count) && fat_fsync(f);
    if (f != nullptr && !fat_fclose(f)) ok = false;
    ok = ok && fat_rename(temp, target, false);
    if (!ok) (void)fat_remove(temp);
    if (ok) fat_syncfolder(folder);  // the new name lasts, as the bytes do
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Stale temporary files.

// True when [from, to) is a non-empty run of decimal digits.
static bool fat_digits(const char* from, const char* to) {
    if (from >= to) return false;
    for (const char* p = from; p < to; p++)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// The writer's pid in the name of one of our temporary files: ".tiltsave-PID-N", or
// ".NAME.wld.PID.tmp" as earlier versions named them; -1 for any other name.
static long fat_temppid(const char* name) {
    const size_t len = std::strlen(name), pre = sizeof kTempPrefix - 1;
    if (std::strncmp(name, kTempPrefix, pre) == 0) {
        const char* dash = std::strchr(name + pre, '-');
        if (dash == nullptr || !fat_digits(name + pre, dash) || !fat_digits(dash + 1, name + len)) return -1;
        return std::strtol(name + pre, nullptr, 10);
    }
    if (name[0] != '.' || len < 10 || std::strcmp(name + len - 4, ".tmp") != 0) return -1;
    const char* end = name + len - 4;
    const char* dot = end;
    while (dot > name && dot[-1] != '.') dot--;
    if (dot - name < 6 || !fat_digits(dot, end) || std::strncmp(dot - 5, ".wld.", 5) != 0) return -1;
    return std::strtol(dot, nullptr, 10);
}

// A writer that no longer runs. Our own pid counts too: at start this copy has written nothing,
// so such a file was left by an earlier process that had the same pid.
bool fat_writergone(long pid) {
    if (pid <= 0 || pid > INT_MAX) return false;
    if (pid == (long)getpid()) return true;
    return kill((pid_t)pid, 0) != 0 && errno == ESRCH;
}

int fat_removestale(const char* folder) {
    DIR* d = opendir(folder[0] != '\0' ? folder : ".");
    if (d == nullptr) return 0;
    int removed = 0;
    char path[FAT_PATH_LEN];
    for (struct dirent* e; (e = readdir(d)) != nullptr;) {
        if (!fat_writergone(fat_temppid(e->d_name))) continue;
        const int n = std::snprintf(path, sizeof path, "%s%s", folder, e->d_name);
        if (n < 0 || (size_t)n >= sizeof path) continue;
        struct stat st;
        if (lstat(path, &st) == 0 && S_ISREG(st.st_mode) && unlink(path) == 0) removed++;
    }
    closedir(d);
    return removed;
}

int FatRemoveStaleFiles() { return fat_removestale(fat_folder()); }
