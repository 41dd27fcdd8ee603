// Journals of in-place rewrites (fat_io.h): the new bytes of a file rewritten in place, kept in
// the state folder until the rewrite is done, so that a rewrite a kill cut short is finished at
// the next start instead of leaving a file that is half old, half new.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fat.h"
#include "fat_io.h"
#include "kel_host.h"

// A journal is "inplace-DEV-INO" in the state folder, named by the file it is for: "TSJ1", the
// path's length and the bytes' length (32 bits each), the file's device and inode (64 bits each),
// the writer's pid (32 bits; all little-endian), the path, the bytes. It is written whole (a
// temporary file synced and renamed), so one that is there under its name is complete; one whose
// writer still runs is that copy's own business (another copy of the program, started meanwhile,
// leaves it alone).
static const char kJournalPrefix[] = "inplace-";
static const char kMagic[4] = {'T', 'S', 'J', '1'};
enum : size_t {
    JOURNAL_HEAD = 4 + 4 + 4 + 8 + 8 + 4,
    JOURNAL_MAX_BYTES = 1 << 20,  // larger rewrites go without a journal
};

// a followed by b into out; false when it does not fit.
static bool fat_join(char* out, size_t outlen, const char* a, const char* b) {
    const int n = std::snprintf(out, outlen, "%s%s", a, b);
    return n > 0 && (size_t)n < outlen;
}

// The state folder with a '/' at its end into out (FAT_PATH_LEN bytes); make as KEL_StateFolder.
static bool fat_statefolder(char* out, int make) {
    if (!KEL_StateFolder(out, FAT_PATH_LEN - 1, make)) return false;
    std::strcat(out, "/");
    return true;
}

// path made absolute (the next start may run in another working folder) into out.
static bool fat_absolute(const char* path, char* out, size_t outlen) {
    if (path[0] == '/') return fat_join(out, outlen, path, "");
    char cwd[FAT_PATH_LEN];
    if (getcwd(cwd, sizeof cwd - 1) == nullptr) return false;
    std::strcat(cwd, "/");
    return fat_join(out, outlen, cwd, path);
}

bool fat_journalbegin(const char* relpath, const struct stat& st, const uint8_t* bytes, size_t len, char* journal,
                      size_t journallen) {
    journal[0] = '\0';
    char path[FAT_PATH_LEN], folder[FAT_PATH_LEN], name[64];
    if (len > JOURNAL_MAX_BYTES || !fat_absolute(relpath, path, sizeof path) || !fat_statefolder(folder, 1))
        return false;
    const size_t pathlen = std::strlen(path);
    std::snprintf(name, sizeof name, "%s%llu-%llu", kJournalPrefix, (unsigned long long)st.st_dev,
                  (unsigned long long)st.st_ino);
    char target[FAT_PATH_LEN];
    if (!fat_join(target, sizeof target, folder, name)) return false;
    uint8_t head[JOURNAL_HEAD];
    std::memcpy(head, kMagic, 4);
    put32(head + 4, (uint32_t)pathlen);
    put32(head + 8, (uint32_t)len);
    put64(head + 12, (uint64_t)st.st_dev);
    put64(head + 20, (uint64_t)st.st_ino);
    put32(head + 28, (uint32_t)getpid());
    const FatChunk chunks[] = {{head, sizeof head}, {path, pathlen}, {bytes, len}};
    if (!fat_writewhole(folder, target, chunks, 3)) return false;
    std::snprintf(journal, journallen, "%s", target);
    return true;
}

void fat_journalend(const char* journal) {
    if (journal[0] != '\0') (void)fat_remove(journal);
}

// ---------------------------------------------------------------------------------------------
// Finishing at the start.

// A journal read whole: the file it is for and the bytes that file is to hold.
struct fat_journalfile {
    uint8_t data[JOURNAL_HEAD + FAT_PATH_LEN + JOURNAL_MAX_BYTES];
    char path[FAT_PATH_LEN];
    uint64_t dev, ino;
    long writer;  // the pid of the copy that wrote it
    const uint8_t* bytes;
    size_t len;
};

// Reads and parses the journal at path; false for anything not made whole by fat_journalbegin.
static bool fat_readjournal(const char* path, fat_journalfile* j) {
    FILE* f = fat_openread(path, (long)JOURNAL_HEAD, (long)sizeof j->data);
    if (f == nullptr) return false;
    const long got = fat_fread(j->data, sizeof j->data, f);
    fat_fclose(f);
    if (got < (long)JOURNAL_HEAD || std::memcmp(j->data, kMagic, 4) != 0) return false;
    const size_t pathlen = get32(j->data + 4), len = get32(j->data + 8);
    if (pathlen == 0 || pathlen >= sizeof j->path || len > JOURNAL_MAX_BYTES ||
        (size_t)got != JOURNAL_HEAD + pathlen + len)
        return false;
    std::memcpy(j->path, j->data + JOURNAL_HEAD, pathlen);
    j->path[pathlen] = '\0';
    if (std::memchr(j->path, '\0', pathlen) != nullptr) return false;
    j->dev = get64(j->data + 12);
    j->ino = get64(j->data + 20);
    j->writer = (long)get32(j->data + 28);
    j->bytes = j->data + JOURNAL_HEAD + pathlen;
    j->len = len;
    return true;
}

// What became of one journal's file.
enum fat_finish { FINISH_DONE, FINISH_GONE, FINISH_KEEP };

// Rewrites the journal's file with its bytes when it is still the file the journal is for.
static fat_finish fat_finishone(const fat_journalfile& j) {
    if (!fat_writergone(j.writer) || fat_injected()) return FINISH_KEEP;
    const int fd = open(j.path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    // Gone, or no regular file any more (a link: ELOOP; a FIFO: ENXIO).
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == ENXIO ? FINISH_GONE : FINISH_KEEP;
    struct stat st;
    fat_finish how = FINISH_GONE;  // replaced meanwhile: the journal is out of date
    if (fstat(fd, &st) != 0) {
        how = FINISH_KEEP;
    } else if (S_ISREG(st.st_mode) && (uint64_t)st.st_dev == j.dev && (uint64_t)st.st_ino == j.ino) {
        bool touched = false;
        how = fat_rewrite(fd, j.bytes, j.len, &touched) ? FINISH_DONE : FINISH_KEEP;
    }
    if (close(fd) != 0 && how == FINISH_DONE) how = FINISH_KEEP;
    return how;
}

int FatFinishRewrites() {
    char folder[FAT_PATH_LEN];
    if (!fat_statefolder(folder, 0)) return 0;
    DIR* d = fat_opendir(folder);
    if (d == nullptr) return 0;
    static fat_journalfile j;  // about 1 MB: kept off the stack
    int finished = 0;
    char path[FAT_PATH_LEN];
    bool err = false;
    for (struct dirent* e; (e = fat_readdir(d, &err)) != nullptr;) {
        if (std::strncmp(e->d_name, kJournalPrefix, sizeof kJournalPrefix - 1) != 0) continue;
        if (!fat_join(path, sizeof path, folder, e->d_name)) continue;
        const fat_finish how = fat_readjournal(path, &j) ? fat_finishone(j) : FINISH_GONE;
        if (how == FINISH_DONE) finished++;
        if (how != FINISH_KEEP) (void)fat_remove(path);
    }
    closedir(d);
    (void)fat_removestale(folder);
    return finished;
}
