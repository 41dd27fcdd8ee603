// Journals of in-place rewrites (fat_io.h): the new bytes of a file rewritten in place, kept in
// the state folder until the rewrite is done, so that a rewrite a kill cut short is finished at
// the next start instead of leaving a file that is half old, half new.
//
// A journal is trusted no more than it must be: it is read only from a state folder of the
// user's own, and it rewrites only a scene file directly inside the scene folder of the run, with
// bytes that pass the scene checks, and only while that file is still the one the rewrite cut
// short: each of its bytes the old one or the new one, and, when it holds the old bytes only,
// untouched since (a backup copied over it is left alone).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fat.h"
#include "fat_io.h"
#include "kel_host.h"
#include "kel_safewrite.h"

// A journal is "inplace-DEV-INO" in the state folder, named by the file it is for: "TSJ2", the
// lengths of the folder, the name, the new bytes and the old bytes (32 bits each), the file's
// device, inode, and modification time once its space was reserved (nanoseconds; 64 bits each),
// the writer's pid (32 bits), its start time (clock ticks since the boot, 64 bits) and the boot's
// id (36 bytes, zeros where unknown; all numbers little-endian), then the folder (absolute,
// ending in '/'), the name, the new bytes, the old bytes. It is written whole (a temporary file
// synced and renamed), so one that is there under its name is complete; one whose writer still
// runs is that copy's own business (another copy of the program, started meanwhile, leaves it
// alone).
static const char kJournalPrefix[] = "inplace-";
static const char kMagic[4] = {'T', 'S', 'J', '2'};
enum : size_t {
    BOOT_ID_LEN = 36,
    JOURNAL_HEAD = 4 + 4 * 4 + 3 * 8 + 4 + 8 + BOOT_ID_LEN,
};

// The state folder with a '/' at its end into out (FAT_PATH_LEN bytes); make as KEL_StateFolder.
static bool fat_statefolder(char* out, int make) {
    if (!KEL_StateFolder(out, FAT_PATH_LEN - 1, make)) return false;
    std::strcat(out, "/");
    return true;
}

// path made absolute (the next start may run in another working folder) into out.
static bool fat_absolute(const char* path, char* out, size_t outlen) {
    if (path[0] == '/') return kel_joinpath(out, outlen, path, "");
    char cwd[FAT_PATH_LEN];
    if (getcwd(cwd, sizeof cwd - 1) == nullptr) return false;
    std::strcat(cwd, "/");
    return kel_joinpath(out, outlen, cwd, path);
}

// The scene folder of this run, absolute and ending in '/'.
static bool fat_scenefolder(char* out, size_t outlen) {
    const char* folder = fat_folder();
    if (!fat_absolute(folder, out, outlen)) return false;
    const size_t n = std::strlen(out);
    return out[n - 1] == '/' || kel_joinpath(out + n, outlen - n, "/", "");
}

// ---------------------------------------------------------------------------------------------
// Who wrote a journal: a pid alone is not enough, since pids start again after a boot (a power
// cut is what a journal exists for) and are reused.

// This boot's id (/proc/sys/kernel/random/boot_id) into id; false where there is none.
static bool fat_bootid(uint8_t* id) {
    std::memset(id, 0, BOOT_ID_LEN);
    const int fd = open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t n = read(fd, id, BOOT_ID_LEN);
    close(fd);
    if (n != (ssize_t)BOOT_ID_LEN) std::memset(id, 0, BOOT_ID_LEN);
    return n == (ssize_t)BOOT_ID_LEN;
}

// When the process pid started (field 22 of /proc/PID/stat, after the name in parentheses,
// which may hold anything); 0 when unknown.
static uint64_t fat_starttime(long pid) {
    char path[64], text[1024];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return 0;
    text[n] = '\0';
    const char* p = std::strrchr(text, ')');
    for (int field = 2; p != nullptr && field < 22; field++) p = std::strchr(p + 1, ' ');
    return p != nullptr ? std::strtoull(p + 1, nullptr, 10) : 0;
}

// ---------------------------------------------------------------------------------------------
// Writing.

static void put_id(uint8_t* head, const struct stat& st) {
    put64(head + 20, (uint64_t)st.st_dev);
    put64(head + 28, (uint64_t)st.st_ino);
    put64(head + 36, (uint64_t)st.st_mtim.tv_sec * 1000000000u + (uint64_t)st.st_mtim.tv_nsec);
}

bool fat_journalbegin(int fd, const char* relpath, const uint8_t* bytes, size_t len, char* journal,
                      size_t journallen) {
    journal[0] = '\0';
    char path[FAT_PATH_LEN], scenes[FAT_PATH_LEN], state[FAT_PATH_LEN], name[64];
    struct stat st;
    if (len > FAT_MAX_SCENE_BYTES || fstat(fd, &st) != 0 || st.st_size > (off_t)FAT_MAX_SCENE_BYTES ||
        !fat_absolute(relpath, path, sizeof path) || !fat_scenefolder(scenes, sizeof scenes))
        return false;
    // Only a file directly inside the scene folder: that is where the next start looks.
    const size_t folderlen = std::strlen(scenes);
    if (std::strncmp(path, scenes, folderlen) != 0 || std::strchr(path + folderlen, '/') != nullptr ||
        path[folderlen] == '\0')
        return false;
    const size_t namelen = std::strlen(path) - folderlen, oldlen = (size_t)st.st_size;
    uint8_t* old = (uint8_t*)std::malloc(oldlen > 0 ? oldlen : 1);
    if (old == nullptr) return false;
    size_t got = 0;
    while (got < oldlen) {
        const ssize_t n = pread(fd, old + got, oldlen - got, (off_t)got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += (size_t)n;
    }
    bool ok = got == oldlen && fat_statefolder(state, 1);
    std::snprintf(name, sizeof name, "%s%llu-%llu", kJournalPrefix, (unsigned long long)st.st_dev,
                  (unsigned long long)st.st_ino);
    char target[FAT_PATH_LEN];
    ok = ok && kel_joinpath(target, sizeof target, state, name);
    if (ok) {
        uint8_t head[JOURNAL_HEAD];
        std::memcpy(head, kMagic, 4);
        put32(head + 4, (uint32_t)folderlen);
        put32(head + 8, (uint32_t)namelen);
        put32(head + 12, (uint32_t)len);
        put32(head + 16, (uint32_t)oldlen);
        put_id(head, st);
        put32(head + 44, (uint32_t)getpid());
        put64(head + 48, fat_starttime((long)getpid()));
        fat_bootid(head + 56);
        const FatChunk chunks[] = {{head, sizeof head}, {path, folderlen + namelen}, {bytes, len}, {old, oldlen}};
        ok = fat_writewhole(target, chunks, 4);
    }
    std::free(old);
    if (ok) std::snprintf(journal, journallen, "%s", target);
    return ok;
}

void fat_journalend(const char* journal) {
    if (journal[0] != '\0') (void)fat_remove(journal);
}

// ---------------------------------------------------------------------------------------------
// Finishing at the start.

// A journal read whole: the file it is for, the bytes that file is to hold and those it held.
struct fat_journalfile {
    uint8_t data[JOURNAL_HEAD + FAT_PATH_LEN + 2 * FAT_MAX_SCENE_BYTES];
    char folder[FAT_PATH_LEN], path[FAT_PATH_LEN];  // path: the folder and the name
    const char* name;
    uint64_t dev, ino, mtime, start;
    long writer;  // the pid of the copy that wrote it
    uint8_t boot[BOOT_ID_LEN];
    const uint8_t *bytes, *old;
    size_t len, oldlen;
};

// Reads and parses the journal at path; false for anything not made whole by fat_journalbegin
// (an earlier version's too).
static bool fat_readjournal(const char* path, fat_journalfile* j) {
    FILE* f = fat_openread(path, (long)JOURNAL_HEAD, (long)sizeof j->data);
    if (f == nullptr) return false;
    const long got = fat_fread(j->data, sizeof j->data, f);
    fat_fclose(f);
    if (got < (long)JOURNAL_HEAD || std::memcmp(j->data, kMagic, 4) != 0) return false;
    const size_t folderlen = get32(j->data + 4), namelen = get32(j->data + 8);
    j->len = get32(j->data + 12);
    j->oldlen = get32(j->data + 16);
    if (folderlen == 0 || namelen == 0 || folderlen + namelen >= sizeof j->path || j->len > FAT_MAX_SCENE_BYTES ||
        j->oldlen > FAT_MAX_SCENE_BYTES || (size_t)got != JOURNAL_HEAD + folderlen + namelen + j->len + j->oldlen)
        return false;
    std::memcpy(j->path, j->data + JOURNAL_HEAD, folderlen + namelen);
    j->path[folderlen + namelen] = '\0';
    std::memcpy(j->folder, j->path, folderlen);
    j->folder[folderlen] = '\0';
    j->name = j->path + folderlen;
    // A plain name in an absolute folder: nothing that leads elsewhere.
    if (std::memchr(j->path, '\0', folderlen + namelen) != nullptr || j->folder[0] != '/' ||
        j->folder[folderlen - 1] != '/' || std::strchr(j->name, '/') != nullptr || std::strcmp(j->name, ".") == 0 ||
        std::strcmp(j->name, "..") == 0)
        return false;
    j->dev = get64(j->data + 20);
    j->ino = get64(j->data + 28);
    j->mtime = get64(j->data + 36);
    j->writer = (long)get32(j->data + 44);
    j->start = get64(j->data + 48);
    std::memcpy(j->boot, j->data + 56, BOOT_ID_LEN);
    j->bytes = j->data + JOURNAL_HEAD + folderlen + namelen;
    j->old = j->bytes + j->len;
    return true;
}

// The journal's writer no longer runs: it ran before this boot, its pid is gone, or the process
// with its pid started at another time (the pid was reused). Our own pid counts as gone: at start
// this copy has written nothing.
static bool fat_journalwritergone(const fat_journalfile& j) {
    static const uint8_t unknown[BOOT_ID_LEN] = {};
    uint8_t boot[BOOT_ID_LEN];
    if (fat_bootid(boot) && std::memcmp(j.boot, unknown, BOOT_ID_LEN) != 0 &&
        std::memcmp(j.boot, boot, BOOT_ID_LEN) != 0)
        return true;
    if (j.writer <= 0 || j.writer > INT_MAX) return false;  // no pid of a writer: never finished
    if (kel_writergone(j.writer)) return true;
    const uint64_t start = fat_starttime(j.writer);
    return j.start != 0 && start != 0 && start != j.start;
}

// True when the file's n bytes at p are a state the rewrite can leave: each byte the old file's
// or the new one's at its place, the length between the two. Bytes of the old file only count
// while the file is untouched since the journal was written (its modification time): a copy of
// the old file put back over it later is the user's, not a rewrite cut short.
static bool fat_cutshort(const fat_journalfile& j, const uint8_t* p, size_t n, uint64_t mtime) {
    if (n < (j.len < j.oldlen ? j.len : j.oldlen) || n > (j.len > j.oldlen ? j.len : j.oldlen)) return false;
    bool anynew = false;
    for (size_t i = 0; i < n; i++) {
        const bool isnew = i < j.len && p[i] == j.bytes[i];
        if (!isnew && !(i < j.oldlen && p[i] == j.old[i])) return false;
        anynew = anynew || (isnew && !(i < j.oldlen && p[i] == j.old[i]));
    }
    return anynew || n != j.oldlen || mtime == j.mtime;
}

// What became of one journal, and why (for the line on stderr).
enum fat_finish { FINISH_DONE, FINISH_DROP, FINISH_KEEP, FINISH_KEEP_QUIET };
struct fat_outcome {
    fat_finish how;
    const char* why;  // null: the text of err
    int err;
};
static fat_outcome fat_kept() { return {FINISH_KEEP, nullptr, errno}; }

// Rewrites the journal's file with its bytes when it is still the file the rewrite cut short.
static fat_outcome fat_finishone(const fat_journalfile& j, const char* scenes) {
    if (!fat_journalwritergone(j)) return {FINISH_KEEP_QUIET, nullptr, 0};  // that copy finishes it
    if (std::strcmp(j.folder, scenes) != 0) return {FINISH_KEEP_QUIET, nullptr, 0};  // a run in that folder does
    if (!fat_scenebytes(j.bytes, j.len)) return {FINISH_DROP, "its bytes are no scene", 0};
    if (fat_injected()) return fat_kept();
    const int fd = open(j.path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // Out of reach (the card not mounted): kept for when it is back.
        if (errno != ELOOP && errno != ENXIO) return fat_kept();
        return {FINISH_DROP, "no regular file is there any more", 0};
    }
    fat_outcome out = {FINISH_DROP, "the file was replaced since", 0};
    struct stat st;
    if (fstat(fd, &st) != 0) {
        out = fat_kept();
    } else if (S_ISREG(st.st_mode) && (uint64_t)st.st_dev == j.dev && (uint64_t)st.st_ino == j.ino) {
        out = {FINISH_DROP, "the file changed since", 0};
        static uint8_t now[FAT_MAX_SCENE_BYTES];
        const size_t most = j.len > j.oldlen ? j.len : j.oldlen;
        ssize_t n = -1;
        if (st.st_size >= 0 && (uint64_t)st.st_size <= most && most <= sizeof now)
            while ((n = pread(fd, now, sizeof now, 0)) < 0 && errno == EINTR) {
            }
        const uint64_t mtime = (uint64_t)st.st_mtim.tv_sec * 1000000000u + (uint64_t)st.st_mtim.tv_nsec;
        if (n < 0 && (uint64_t)st.st_size <= most) {
            out = fat_kept();
        } else if (n >= 0 && fat_cutshort(j, now, (size_t)n, mtime)) {
            bool touched = false;
            out = fat_rewrite(fd, j.bytes, j.len, &touched) ? fat_outcome{FINISH_DONE, nullptr, 0} : fat_kept();
        }
    }
    if (close(fd) != 0 && out.how == FINISH_DONE) out = fat_kept();
    return out;
}

// One line on stderr about a journal finished, dropped or kept, its paths shown escaped.
static void fat_tell(const char* journal, const fat_journalfile* j, const fat_outcome& out) {
    char file[2 * FAT_PATH_LEN], line[3 * FAT_PATH_LEN + 200];
    KEL_Printable(j != nullptr ? j->path : journal, file, sizeof file);
    const char* why = out.why != nullptr ? out.why : std::strerror(out.err);
    if (out.how == FINISH_DONE)
        std::snprintf(line, sizeof line, "%s: an in-place save cut short was finished from its journal", file);
    else if (j == nullptr)
        std::snprintf(line, sizeof line, "%s: dropped: damaged, or no journal of this program's", file);
    else if (out.how == FINISH_DROP)
        std::snprintf(line, sizeof line, "%s: the journal of an in-place save cut short was dropped: %s", file, why);
    else
        std::snprintf(line, sizeof line, "%s: the journal of an in-place save cut short is kept for later: %s", file,
                      why);
    kel_errorline(line);
}

int FatFinishRewrites() {
    char own[FAT_PATH_LEN], folder[FAT_PATH_LEN], scenes[FAT_PATH_LEN];
    if (!KEL_StateFolder(own, sizeof own, 0) || !fat_statefolder(folder, 0) || !fat_scenefolder(scenes, sizeof scenes))
        return 0;
    struct stat st;
    if (lstat(own, &st) != 0) return 0;  // nothing kept yet
    if (!KEL_OwnFolder(own)) {           // the folder itself, not where a link to it leads
        char shown[2 * FAT_PATH_LEN], line[2 * FAT_PATH_LEN + 100];
        KEL_Printable(own, shown, sizeof shown);
        std::snprintf(line, sizeof line, "%s is not a folder of this user's own: its journals are left alone", shown);
        kel_errorline(line);
        return 0;
    }
    DIR* d = fat_opendir(folder);
    if (d == nullptr) return 0;
    static fat_journalfile j;  // about 35 KB: kept off the stack
    int finished = 0;
    char path[FAT_PATH_LEN];
    bool err = false;
    for (struct dirent* e; (e = fat_readdir(d, &err)) != nullptr;) {
        if (std::strncmp(e->d_name, kJournalPrefix, sizeof kJournalPrefix - 1) != 0) continue;
        if (!kel_joinpath(path, sizeof path, folder, e->d_name)) continue;
        if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) continue;  // none of ours
        const bool read = fat_readjournal(path, &j);
        const fat_outcome out = read ? fat_finishone(j, scenes) : fat_outcome{FINISH_DROP, nullptr, 0};
        if (out.how == FINISH_KEEP_QUIET) continue;
        if (out.how == FINISH_DONE) finished++;
        fat_tell(path, read ? &j : nullptr, out);
        if (out.how != FINISH_KEEP) (void)fat_remove(path);
    }
    closedir(d);
    (void)fat_removestale(folder);
    return finished;
}
