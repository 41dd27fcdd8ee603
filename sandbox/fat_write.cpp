// Crash-safe writing of scene files and journals: the file layer's checks and fault switch in
// front of the engine's whole-file writer (kel_replacefile); the in-place rewrite where only the
// file is writable; stale temporary files of killed saves.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fat.h"
#include "fat_io.h"
#include "kel_safewrite.h"

// Temporary files are ".tiltsave-PID-N" in the target's folder (kel_replacement).
static const char kTempPrefix[] = ".tiltsave-";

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
        if (link[0] != '/' && !kel_foldername(out, folder, sizeof folder)) return false;
        const int len = std::snprintf(out, outlen, "%s%s", folder, link);
        if (len < 0 || (size_t)len >= outlen) {
            errno = ENAMETOOLONG;
            return false;
        }
    }
    errno = ELOOP;
    return false;
}

struct fat_chunks {
    const FatChunk* chunks;
    int count;
};

// The chunks in order into f, each write and the flush through the fault switch.
static bool fat_writechunks(FILE* f, void* ctx) {
    const fat_chunks* c = (const fat_chunks*)ctx;
    for (int k = 0; k < c->count; k++)
        if (c->chunks[k].len > 0 && !fat_fwrite(c->chunks[k].data, c->chunks[k].len, f)) return false;
    return fat_fflush(f);
}

// Writes the chunks as target through the engine's writer, each of its steps counted by the
// fault switch; the new file's status into made when not null.
static kel_replaced fat_replace(const char* target, const FatChunk* chunks, int count, bool noreplace,
                                const struct stat* old, struct stat* made) {
    fat_chunks c = {chunks, count};
    const kel_replacement how = {kTempPrefix, noreplace, 1, old, fat_injected, made};
    return kel_replacefile(target, how, fat_writechunks, &c);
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
    char target[FAT_PATH_LEN];
    // The file to replace: the one the path names, or with own the name itself.
    const bool resolved = own != nullptr ? (size_t)std::snprintf(target, sizeof target, "%s", path) < sizeof target
                                         : fat_resolve(path, target, sizeof target);
    if (!resolved) {
        if (own != nullptr) errno = ENAMETOOLONG;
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
    struct stat made;
    const kel_replaced done = fat_replace(target, chunks, count, noreplace, exists ? &old : nullptr, &made);
    if (done == KEL_NO_TEMPFILE) {
        const int why = errno;
        if ((why == EACCES || why == EPERM) && exists && !noreplace) {
            if (fat_writeinplace(target, chunks, count, own)) return fat_result = FAT_IN_PLACE;
            if (fat_result == FAT_FAILED) return FAT_FAILED;
            errno = why;  // the file cannot be opened either: the folder's refusal is the reason
        }
    }
    if (done != KEL_REPLACED) {
        fat_fail(nullptr);
        return FAT_FAILED;
    }
    fat_lastid = {made.st_dev, made.st_ino};
    return FAT_OK;
}

FatFileId Fat_LastFileId() { return fat_lastid; }

bool fat_writewhole(const char* target, const FatChunk* chunks, int count) {
    return fat_replace(target, chunks, count, false, nullptr, nullptr) == KEL_REPLACED;
}

// ---------------------------------------------------------------------------------------------
// Stale temporary files.

// The writer's pid in the name of one of our temporary files: ".tiltsave-PID-N", or
// ".NAME.wld.PID.tmp" as earlier versions named them; -1 for any other name.
static long fat_temppid(const char* name) {
    if (std::strncmp(name, kTempPrefix, sizeof kTempPrefix - 1) == 0) return kel_temppid(name, kTempPrefix);
    const size_t len = std::strlen(name);
    if (name[0] != '.' || len < 10 || std::strcmp(name + len - 4, ".tmp") != 0) return -1;
    const char* end = name + len - 4;
    const char* dot = end;
    while (dot > name && dot[-1] != '.') dot--;
    if (dot - name < 6 || dot == end || std::strncmp(dot - 5, ".wld.", 5) != 0) return -1;
    for (const char* p = dot; p < end; p++)
        if (*p < '0' || *p > '9') return -1;
    return std::strtol(dot, nullptr, 10);
}

int fat_removestale(const char* folder) { return kel_removestale(folder, fat_temppid); }

int FatRemoveStaleFiles() { return fat_removestale(fat_folder()); }
